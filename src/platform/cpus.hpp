// How many CPUs this process may run on.
#pragma once

#include <cstddef>

namespace tavric::platform {

// The CPUs of the process's affinity mask where the system has one, else all
// of the machine's; at least 1.
std::size_t usable_cpus() noexcept;

}  // namespace tavric::platform
