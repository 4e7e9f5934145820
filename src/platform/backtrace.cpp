#include "platform/backtrace.hpp"

#include <cstdint>
#include <cstdio>

#include "platform/standard_error.hpp"

#if defined(_WIN32)
// The system walks the stack (RtlCaptureStackBackTrace, no debug-help
// library), and each frame is named by its module and the offset in it:
// symbol names need the debug-help library and symbol files, which a
// release module does not ship.
#include <windows.h>
#define TAVRIC_HAVE_CAPTURE 1
#else
// The unwinder linked into the module (libgcc's or LLVM's libunwind) walks
// the stack, and dladdr names the frames: unlike execinfo, neither needs a
// library beyond the C library (FreeBSD keeps execinfo in a library of its
// own, musl has none).
#include <dlfcn.h>
#include <unwind.h>
#define TAVRIC_HAVE_UNWIND 1
#endif

namespace tavric::platform {
namespace {

#if defined(TAVRIC_HAVE_UNWIND)
struct Walk {
    int frame = 0;
};

void write_frame(int number, std::uintptr_t address) noexcept
{
    char line[512];
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_sname != nullptr) {
        const auto offset = address - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
        std::snprintf(line, sizeof line, "%4d: %#jx %s+%#jx (%s)\n", number, static_cast<std::uintmax_t>(address),
                      info.dli_sname, static_cast<std::uintmax_t>(offset), info.dli_fname ? info.dli_fname : "?");
    } else {
        const char* object = info.dli_fname != nullptr ? info.dli_fname : "?";
        std::snprintf(line, sizeof line, "%4d: %#jx (%s)\n", number, static_cast<std::uintmax_t>(address), object);
    }
    write_stderr(line);
}

_Unwind_Reason_Code on_frame(_Unwind_Context* context, void* argument) noexcept
{
    auto& walk = *static_cast<Walk*>(argument);
    const std::uintptr_t address = _Unwind_GetIP(context);
    if (address != 0) write_frame(walk.frame++, address);
    return walk.frame < 64 ? _URC_NO_REASON : _URC_END_OF_STACK;
}
#endif

#if defined(TAVRIC_HAVE_CAPTURE)
void write_frame(int number, void* address) noexcept
{
    char line[512];
    char path[MAX_PATH] = {};
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &module) &&
        GetModuleFileNameA(module, path, sizeof path) != 0) {
        const auto offset = at - reinterpret_cast<std::uintptr_t>(module);
        std::snprintf(line, sizeof line, "%4d: %#jx %s+%#jx\n", number, static_cast<std::uintmax_t>(at), path,
                      static_cast<std::uintmax_t>(offset));
    } else {
        std::snprintf(line, sizeof line, "%4d: %#jx (?)\n", number, static_cast<std::uintmax_t>(at));
    }
    write_stderr(line);
}
#endif

}  // namespace

void write_backtrace() noexcept
{
#if defined(TAVRIC_HAVE_UNWIND)
    write_stderr("stack backtrace:\n");
    Walk walk;
    _Unwind_Backtrace(on_frame, &walk);
#elif defined(TAVRIC_HAVE_CAPTURE)
    write_stderr("stack backtrace:\n");
    void* frames[64];
    const USHORT count = RtlCaptureStackBackTrace(0, 64, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) write_frame(i, frames[i]);
#else
    write_stderr("stack backtrace: not available on this platform\n");
#endif
}

}  // namespace tavric::platform
