#include "platform/fork.hpp"

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "runtime/memory.hpp"

namespace tavric::platform {

void run_around_fork(const ForkHooks& hooks) noexcept
{
#if !defined(_WIN32)
    // Fails only when the C library cannot allocate the registration, which
    // the module treats as it treats its own allocations.
    if (pthread_atfork(hooks.prepare, hooks.in_parent, hooks.in_child) != 0) runtime::allocation_failed(sizeof hooks);
#else
    (void)hooks;
#endif
}

}  // namespace tavric::platform
