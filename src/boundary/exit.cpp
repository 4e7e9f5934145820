#include "boundary/exit.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace tavric::boundary {
namespace {

// The thread that ran the interpreter's exit callbacks, which is the one that
// finalises it. Default (no thread) until then.
std::atomic<std::thread::id> finalising_thread{};

PyObject* note_finalising_thread(PyObject*, PyObject*)
{
    finalising_thread.store(std::this_thread::get_id());
    return Py_NewRef(Py_None);
}

// Never freed: the callback object keeps its address.
PyMethodDef exit_callback{"_tavric_exit", note_finalising_thread, METH_NOARGS, nullptr};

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

bool attaching_ends_thread() noexcept
{
    // Py_IsFinalizing reads one atomic of the runtime; it needs no thread
    // state. Set before the exit callbacks have run, it means an embedding
    // application finalises without them: nobody is exempt then.
    return Py_IsFinalizing() && finalising_thread.load() != std::this_thread::get_id();
}

void park_until_process_ends() noexcept
{
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace tavric::boundary
