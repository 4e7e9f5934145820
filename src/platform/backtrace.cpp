#include "platform/backtrace.hpp"

#include <cstdlib>  // brings in glibc's version macros

#include "platform/standard_error.hpp"

#if defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__)
#include <execinfo.h>
#include <unistd.h>
#define TAVRIC_HAVE_EXECINFO 1
#endif

namespace tavric::platform {

void write_backtrace() noexcept
{
#if defined(TAVRIC_HAVE_EXECINFO)
    void* frames[64];
    const int count = backtrace(frames, 64);
    write_stderr("stack backtrace:\n");
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
#else
    // musl and Windows have no execinfo interface.
    write_stderr("stack backtrace: not available on this platform\n");
#endif
}

}  // namespace tavric::platform
