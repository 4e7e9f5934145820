// Running a computation with the thread detached from the interpreter.
#pragma once

#include <utility>

#include "boundary/exit.hpp"
#include "boundary/ref.hpp"
#include "runtime/fault.hpp"

namespace tavric::boundary {

// Detaches the thread for its lifetime and attaches it again however the
// scope is left, a fault included.
//
// A daemon thread that would attach while the interpreter finalises sleeps
// until the process ends instead (boundary/exit.hpp). Should the interpreter
// start finalising between that check and the attach, CPython 3.13 ends the
// thread by unwinding its stack (platform/thread_end.hpp): so attaching may
// throw, and the depth stays 0 until the thread is attached, which defers
// what the unwinding drops.
class Detached {
public:
    Detached() noexcept : saved_depth_(attach_depth())
    {
        attach_depth() = 0;
        state_ = PyEval_SaveThread();
    }
    Detached(const Detached&) = delete;
    Detached& operator=(const Detached&) = delete;
    ~Detached() noexcept(false) { reattach(); }

    void reattach()
    {
        PyThreadState* state = std::exchange(state_, nullptr);
        if (state == nullptr) return;
        if (attaching_ends_thread()) park_until_process_ends();
        PyEval_RestoreThread(state);
        attach_depth() = saved_depth_;
        drain_deferred_drops();
    }

private:
    int saved_depth_;
    PyThreadState* state_ = nullptr;
};

// The computation must not touch the interpreter: no calls, no reference
// counts, no objects. It may read immutable bytes arguments and write into a
// result object nobody else has seen yet.
template <class Computation>
auto run_detached(Computation&& computation)
{
    Detached detached;
    try {
        return computation();
    } catch (runtime::Fault&) {
        // Attached again here rather than while the fault unwinds: attaching
        // may start an unwinding of its own (see Detached).
        detached.reattach();
        throw;
    }
}

}  // namespace tavric::boundary
