#include "platform/cpus.hpp"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#elif defined(__FreeBSD__)
#include <sys/param.h>
#include <sys/cpuset.h>
#endif

namespace tavric::platform {
namespace {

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

}  // namespace

std::size_t usable_cpus() noexcept
{
    if (const std::size_t count = affinity_cpus(); count > 0) return count;
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

}  // namespace tavric::platform
