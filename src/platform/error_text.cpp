#include "platform/error_text.hpp"

#include <string.h>

namespace tavric::platform {
namespace {

// strerror_r returns int (POSIX) or char* (GNU); strerror_s returns an int
// like POSIX. Either form is accepted.
[[maybe_unused]] const char* message_of(int status, const char* buffer) { return status == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* message_of(const char* message, const char*) { return message; }

}  // namespace

runtime::Text error_text(int code)
{
    char buffer[256] = {};
#if defined(_WIN32)
    const char* message = message_of(strerror_s(buffer, sizeof buffer, code), buffer);
#else
    const char* message = message_of(strerror_r(code, buffer, sizeof buffer), buffer);
#endif
    if (message == nullptr) return runtime::Text("Unknown error");
    return runtime::Text(message);
}

}  // namespace tavric::platform
