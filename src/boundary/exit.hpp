// Daemon threads at interpreter exit. A thread that attaches once the
// interpreter finalises does not come back: CPython 3.13 ends it with
// pthread_exit, unwinding its stack through the module's frames, 3.14 parks
// it for ever. The module parks such a thread itself, before it attaches, so
// no unwinding ever starts beneath a boundary entry (with a statically linked
// C++ runtime, a foreign unwinder passing through its frames aborts).
#pragma once

#include "boundary/error.hpp"

namespace tavric::boundary {

// Registers the exit callback that names the thread running finalisation,
// which must go on. Once per module: when it is made.
Status watch_exit();

// Whether attaching now would end this thread: the interpreter finalises
// and this is not the thread doing it. Safe while detached.
bool attaching_ends_thread() noexcept;

// Sleeps until the process ends; holds nothing of the module's.
[[noreturn]] void park_until_process_ends() noexcept;

}  // namespace tavric::boundary
