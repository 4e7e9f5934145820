/*
 * Fills a buffer from a getrandom-style source, looping over short reads and retrying interrupted
 * ones, and reports any other failure as a RandomError. describe turns that error into text,
 * filling a pinned template with the OS code, its category name and the platform's message.
 */
#include "crypto/random.hpp"

#include <cerrno>

#include "platform/error_text.hpp"
#include "runtime/pinned_texts.hpp"
#include "runtime/text.hpp"

namespace tavric::crypto {
namespace {

// EPERM and EACCES share one name; any code not listed here is "Uncategorized".
std::string_view kind_of_errno(int code)
{
    switch (code) {
    case EPERM:
    case EACCES: return "PermissionDenied";
    case ENOENT: return "NotFound";
    case EINTR: return "Interrupted";
    case EAGAIN: return "WouldBlock";
    case ENOMEM: return "OutOfMemory";
    case EINVAL: return "InvalidInput";
    case ENOSYS: return "Unsupported";
    default: return "Uncategorized";
    }
}

}  // namespace

std::optional<RandomError> fill_random(std::span<std::uint8_t> out, GetrandomFunction source) noexcept
{
    if (source == nullptr) source = platform::random_bytes;
    std::size_t filled = 0;
    while (filled < out.size()) {
        const std::size_t wanted = out.size() - filled;
        // Cleared first, so a -1 that leaves errno at zero or negative is caught as
        // errno_not_positive.
        errno = 0;
        const ssize_t got = source(out.data() + filled, wanted, 0);
        if (got == -1) {
            const int code = errno;
            if (code == EINTR) continue;
            if (code <= 0) return RandomError{RandomError::Kind::errno_not_positive};
            return RandomError{RandomError::Kind::os, code};
        }
        // A zero return would never advance filled, and more than asked would run past the buffer:
        // with 16 wanted, 20 got is unexpected.
        if (got <= 0 || static_cast<std::size_t>(got) > wanted) return RandomError{RandomError::Kind::unexpected};
        filled += static_cast<std::size_t>(got);
    }
    return std::nullopt;
}

runtime::Text describe(const RandomError& error)
{
    using runtime::Text;
    switch (error.kind) {
    case RandomError::Kind::unexpected: return runtime::to_text(runtime::pinned::random_unexpected);
    case RandomError::Kind::errno_not_positive: return runtime::to_text(runtime::pinned::random_errno_not_positive);
    case RandomError::Kind::os: break;
    }
    // The template takes the decimal code in two places.
    const Text code = runtime::decimal(error.os_code);
    return runtime::fill(runtime::pinned::random_os_error,
                         {code, code, kind_of_errno(error.os_code), platform::error_text(error.os_code)});
}

}  // namespace tavric::crypto
