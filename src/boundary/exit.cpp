#include "boundary/exit.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "boundary/detach.hpp"
#include "boundary/entry.hpp"

namespace tavric::boundary {
namespace {

// Closing and the count of threads between the check and the attach are
// sequentially consistent: a thread that counts itself and then finds the
// way open is seen by the callback, which closes and then reads the count.
std::atomic<bool> way_closed{false};
std::atomic<int> threads_attaching{0};

// The thread that ran the interpreter's exit callbacks, which is the one that
// finalises it. Default (no thread) until then.
std::atomic<std::thread::id> finalising_thread{};

[[noreturn]] void park_until_process_ends() noexcept
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void wait_for_threads_attaching()
{
    // Detached, so that a thread waiting for the GIL gets it.
    Detached detached;
    while (threads_attaching.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Exit callbacks run by hand (atexit._run_exitfuncs) are no exit: when the
// interpreter exits, it has shut the threading module down first. Where that
// cannot be told (the module was never imported, a lookup failed), it exits.
bool interpreter_exits()
{
    Ref name = Ref::steal(PyUnicode_FromString("threading"));
    Ref threading = Ref::steal(name ? PyImport_GetModule(name.get()) : nullptr);
    Ref shutting_down = Ref::steal(threading ? PyObject_GetAttrString(threading.get(), "_SHUTTING_DOWN") : nullptr);
    const int truth = shutting_down ? PyObject_IsTrue(shutting_down.get()) : -1;
    if (truth < 0) PyErr_Clear();
    return truth != 0;
}

// An entry like any other: the interpreter calls it, and the references it
// drops are dropped while it is attached, not left for a later interpreter.
PyObject* close_the_way(PyObject*, PyObject*)
{
    return boundary_entry([]() -> Result<Ref> {
        if (interpreter_exits()) {
            finalising_thread.store(std::this_thread::get_id());
            way_closed.store(true);
            wait_for_threads_attaching();
        }
        return Ref::borrow(Py_None);
    });
}

// Never freed: the callback object keeps its address.
PyMethodDef exit_callback{"_tavric_exit", close_the_way, METH_NOARGS, nullptr};

bool must_park() noexcept
{
    // Py_IsFinalizing reads one atomic of the runtime and needs no thread
    // state; true while the way is open, it means an embedding application
    // finalises without the exit callbacks, and nobody is exempt.
    bool closing = way_closed.load() || Py_IsFinalizing();
    return closing && finalising_thread.load() != std::this_thread::get_id();
}

}  // namespace

Status watch_exit()
{
    Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
    if (!atexit) return fetch_or_fallback();
    Ref callback = Ref::steal(PyCFunction_New(&exit_callback, nullptr));
    if (!callback) return fetch_or_fallback();
    Ref registered = Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", callback.get()));
    if (!registered) return fetch_or_fallback();
    return success();
}

void attach_or_park(PyThreadState* state) noexcept
{
    threads_attaching.fetch_add(1);
    if (must_park()) {
        threads_attaching.fetch_sub(1);
        park_until_process_ends();
    }
    PyEval_RestoreThread(state);
    threads_attaching.fetch_sub(1);
}

void forget_attaching_threads() noexcept { threads_attaching.store(0); }

}  // namespace tavric::boundary
