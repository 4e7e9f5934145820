// Hooks run around fork(), so that state shared between threads can be
// brought to a clean start in a child that has only the forking thread.
#pragma once

namespace tavric::platform {

struct ForkHooks {
    void (*prepare)() noexcept;    // in the forking thread, before the fork
    void (*in_parent)() noexcept;  // in the parent, after it
    void (*in_child)() noexcept;   // in the child, after it
};

// Runs the hooks around every fork() of the process from now on, whichever
// thread forks. Registering cannot be undone, so call it once per set of
// state. Where there is no fork (Windows), no process ever inherits another's
// memory and this does nothing.
void run_around_fork(const ForkHooks& hooks) noexcept;

}  // namespace tavric::platform
