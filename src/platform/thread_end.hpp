// The unwinding of a thread that is being ended, as a C++ handler names it.
//
// CPython 3.13 ends a daemon thread that attaches during interpreter
// finalisation with pthread_exit. With glibc that unwinds the thread's stack
// like an exception (abi::__forced_unwind), which every C++ frame on the way
// must let pass: a handler that keeps it, or a noexcept frame, ends the
// process with std::terminate. (3.14 parks such a thread instead, for ever,
// so nothing unwinds there.) On Windows 3.13 ends it with _endthreadex,
// which unwinds nothing: its frames are abandoned as they are, so there is
// nothing for a handler to see.
#pragma once

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace tavric::platform {

// A handler of this type must rethrow. Where the C++ runtime has no name for
// the unwinding (or the C library ends threads without it), a type that is
// never thrown.
#if defined(__GLIBCXX__)
using ThreadEnd = abi::__forced_unwind;
#else
struct ThreadEnd {};
#endif

}  // namespace tavric::platform
