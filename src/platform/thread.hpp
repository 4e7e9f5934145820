// The calling thread as the operating system knows it, for fault reports.
#pragma once

#include <cstdint>

#include "runtime/memory.hpp"

namespace tavric::platform {

std::uint64_t thread_id() noexcept;

// The thread's own name, or an empty text when it has none.
runtime::Text thread_name();

}  // namespace tavric::platform
