#include "platform/random.hpp"

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#include <algorithm>
#include <limits>
#elif defined(__APPLE__)
#include <algorithm>
#include <sys/random.h>
#else
#include <sys/random.h>
#endif

namespace tavric::platform {

#if defined(_WIN32)

ssize_t random_bytes(void* buffer, std::size_t length, unsigned) noexcept
{
    const auto count = static_cast<ULONG>(std::min<std::size_t>(length, std::numeric_limits<ULONG>::max()));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), count, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (BCRYPT_SUCCESS(status)) return static_cast<ssize_t>(count);
    // The failure is an NTSTATUS, which has no errno; EIO stands for all of them.
    errno = EIO;
    return -1;
}

#elif defined(__APPLE__)

ssize_t random_bytes(void* buffer, std::size_t length, unsigned) noexcept
{
    // getentropy refuses more than 256 bytes at once; a shorter draw is one
    // the caller's loop continues after.
    const std::size_t count = std::min<std::size_t>(length, 256);
    return ::getentropy(buffer, count) == 0 ? static_cast<ssize_t>(count) : -1;
}

#else

ssize_t random_bytes(void* buffer, std::size_t length, unsigned flags) noexcept
{
    // Through the C library's symbol, not the system call, so that a
    // preloaded stand-in (the fault-injection tests') replaces it.
    return ::getrandom(buffer, length, flags);
}

#endif

}  // namespace tavric::platform
