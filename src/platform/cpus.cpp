#include "platform/cpus.hpp"

#include <bit>
#include <cstdint>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#elif defined(__FreeBSD__)
#include <sys/param.h>
#include <sys/cpuset.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace tavric::platform {
namespace {

#if defined(_WIN32)

// The processors of every group the process may run in: a process spans
// several groups only on machines of more than 64 processors.
std::size_t processors_of_groups() noexcept
{
    USHORT groups[64] = {};
    USHORT count = sizeof groups / sizeof groups[0];
    if (!GetProcessGroupAffinity(GetCurrentProcess(), &count, groups) || count == 0)
        return GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    std::size_t total = 0;
    for (USHORT i = 0; i < count; ++i) total += GetActiveProcessorCount(groups[i]);
    return total;
}

// The affinity mask covers the process's one group; when the process spans
// several, Windows gives no mask (both are 0), and each group counts whole.
std::size_t affinity_cpus() noexcept
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process)));
    return processors_of_groups();
}

#else

// The affinity mask's CPU count, or 0 when the system gives none.
std::size_t affinity_cpus() noexcept
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
#elif defined(__FreeBSD__)
    cpuset_t set;
    if (cpuset_getaffinity(CPU_LEVEL_WHICH, CPU_WHICH_PID, -1, sizeof set, &set) == 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
#endif
    return 0;
}

#endif

}  // namespace

std::size_t usable_cpus() noexcept
{
    if (const std::size_t count = affinity_cpus(); count > 0) return count;
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

}  // namespace tavric::platform
