// Clearing secrets in a way the compiler may not drop as a dead store.
#pragma once

#include <cstddef>

namespace tavric::platform {

void wipe(void* memory, std::size_t size) noexcept;

}  // namespace tavric::platform
