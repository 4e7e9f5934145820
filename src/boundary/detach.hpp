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
// A daemon thread that would attach once the interpreter exits sleeps
// until the process ends instead (boundary/exit.hpp), so attaching here never
// ends the thread.
class Detached {
public:
    Detached() noexcept : saved_depth_(attach_depth())
    {
        attach_depth() = 0;
        state_ = PyEval_SaveThread();
    }
    Detached(const Detached&) = delete;
    Detached& operator=(const Detached&) = delete;
    ~Detached() { reattach(); }

    void reattach() noexcept
    {
        PyThreadState* state = std::exchange(state_, nullptr);
        if (state == nullptr) return;
        attach_or_park(state);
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
    return computation();
}

}  // namespace tavric::boundary
