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

runtime::Text thread_name()
{
#if defined(_WIN32)
    // GetThreadDescription is missing before Windows 10 1607; the report
    // names the thread by its id alone.
    return {};
#else
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return runtime::Text(name);
#endif
}

}  // namespace tavric::platform
