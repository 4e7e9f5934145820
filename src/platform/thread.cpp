#include "platform/thread.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif
#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#elif defined(__FreeBSD__)
#include <pthread_np.h>
#endif

namespace tavric::platform {

std::uint64_t thread_id() noexcept
{
#if defined(__linux__)
    // glibc has gettid only from 2.30; the system call is there on every version.
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
#elif defined(__FreeBSD__)
    return static_cast<std::uint64_t>(pthread_getthreadid_np());
#elif defined(__APPLE__)
    std::uint64_t id = 0;
    pthread_threadid_np(nullptr, &id);
    return id;
#elif defined(_WIN32)
    return GetCurrentThreadId();
#else
    return reinterpret_cast<std::uintptr_t>(pthread_self());
#endif
}

#if defined(_WIN32)

namespace {

using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// Looked up when needed: Windows has it from Windows 10 1607 on, and the
// module must load on the older systems the interpreter supports.
GetThreadDescriptionFunction find_get_thread_description() noexcept
{
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<GetThreadDescriptionFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetThreadDescription")));
}

// The thread's description in UTF-8, or an empty text.
runtime::Text utf8_of(PCWSTR wide)
{
    char name[256] = {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, name, sizeof name, nullptr, nullptr);
    if (length <= 1) return {};
    return runtime::Text(name);
}

}  // namespace

runtime::Text thread_name()
{
    const auto get_description = find_get_thread_description();
    if (get_description == nullptr) return {};
    PWSTR description = nullptr;
    if (FAILED(get_description(GetCurrentThread(), &description))) return {};
    runtime::Text name = utf8_of(description);
    LocalFree(description);
    return name;
}

#else

runtime::Text thread_name()
{
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return runtime::Text(name);
}

#endif

}  // namespace tavric::platform
