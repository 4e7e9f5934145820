// Asks for memset_s, which string.h declares only when this comes first.
#define __STDC_WANT_LIB_EXT1__ 1

#include "platform/wipe.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <string.h>
#include <strings.h>
#endif

namespace tavric::platform {

void wipe(void* memory, std::size_t size) noexcept
{
    // An empty buffer may have no address at all (a moved-from vector), and
    // the C library's functions take none.
    if (size == 0) return;
#if defined(_WIN32)
    SecureZeroMemory(memory, size);
#elif defined(__APPLE__)
    // macOS has no explicit_bzero; memset_s is its guaranteed-not-elided form.
    memset_s(memory, size, 0, size);
#else
    explicit_bzero(memory, size);
#endif
}

}  // namespace tavric::platform
