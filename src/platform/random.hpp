// The operating system's cryptographically secure random source.
#pragma once

#include <cstddef>
#include <sys/types.h>  // ssize_t; MinGW's headers have it too

namespace tavric::platform {

// One draw in getrandom's form: up to `length` bytes into `buffer`, returning
// how many were written, or -1 with errno set. `flags` reach getrandom only.
ssize_t random_bytes(void* buffer, std::size_t length, unsigned flags) noexcept;

}  // namespace tavric::platform
