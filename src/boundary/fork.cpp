#include "boundary/fork.hpp"

#include "boundary/exit.hpp"
#include "boundary/once_cell.hpp"
#include "boundary/ref.hpp"
#include "platform/fork.hpp"

namespace tavric::boundary {

namespace {

bool register_fork_hooks() noexcept
{
    // The once-flags are not held across the fork: their holder runs
    // attached, and may be one of the threads the interpreter has stopped
    // for the fork, which would never let go.
    platform::run_around_fork({
        hold_deferred_drops_for_fork,
        release_deferred_drops_after_fork,
        []() noexcept {
            release_deferred_drops_after_fork();
            OnceCell::free_flags_in_child();
            forget_attaching_threads();
        },
    });
    return true;
}

}  // namespace

void keep_state_across_fork() noexcept
{
    // Once per process, wherever the module's creation calls it: hooks
    // registered twice would take the deferred drops' lock twice at a fork.
    [[maybe_unused]] static const bool registered = register_fork_hooks();
}

}  // namespace tavric::boundary
