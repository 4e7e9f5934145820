// Daemon threads at interpreter exit. A thread that attaches once the
// interpreter finalises does not come back: CPython 3.13 ends it with
// pthread_exit, unwinding its stack through the module's frames (on Windows
// with _endthreadex, which abandons them as they are), 3.14 parks it for
// ever. With a statically linked C++ runtime a foreign unwinder passing
// through the module's frames aborts, and an abandoned frame keeps whatever
// it held, so no thread may be on its way to attaching when finalisation
// begins. The module's exit callback closes
// the way first: it waits (detached) for the threads already on it, and
// every later one parks before it attaches.
#pragma once

#include "boundary/error.hpp"

namespace tavric::boundary {

// Registers the exit callback that closes the way and names the thread
// running finalisation, which must go on, and a hook in the threading
// module's shutdown that registers the callback again if exit callbacks run
// by hand took it away. When the module is made; each is registered once.
Status watch_exit();

// Attaches the thread with `state`, or, once the way is closed and this is
// not the finalising thread, sleeps until the process ends holding nothing
// of the module's.
void attach_or_park(PyThreadState* state) noexcept;

// In a forked child: the parent's threads on their way to attaching are gone.
void forget_attaching_threads() noexcept;

}  // namespace tavric::boundary
