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

// The thread that finalises the interpreter, named by the threading module's
// shutdown and by the exit callbacks, which both run on it. Default (no
// thread) until then.
std::atomic<std::thread::id> finalising_thread{};

// Whether the exit callback is in atexit's list. Exit callbacks run by hand
// (atexit._run_exitfuncs) empty the list once they have run: the callback
// then knows it is gone, and the threading module's shutdown, which runs at
// the real exit only, just before the exit callbacks, puts it back.
std::atomic<bool> exit_callback_registered{false};
std::atomic<bool> shutdown_hook_registered{false};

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
        } else {
            exit_callback_registered.store(false);
        }
        return Ref::borrow(Py_None);
    });
}

// Never freed: the callback objects keep their addresses.
PyMethodDef exit_callback{"_tavric_exit", close_the_way, METH_NOARGS, nullptr};

Status call_registrar(const char* module_name, const char* function_name, PyMethodDef* definition)
{
    Ref module = Ref::steal(PyImport_ImportModule(module_name));
    if (!module) return fetch_or_fallback();
    Ref callback = Ref::steal(PyCFunction_New(definition, nullptr));
    if (!callback) return fetch_or_fallback();
    Ref registered = Ref::steal(PyObject_CallMethod(module.get(), function_name, "O", callback.get()));
    if (!registered) return fetch_or_fallback();
    return success();
}

Status register_exit_callback()
{
    TAVRIC_TRY(call_registrar("atexit", "register", &exit_callback));
    exit_callback_registered.store(true);
    return success();
}

// Called by the threading module's shutdown, before it joins the non-daemon
// threads, which may still call the module: so nothing closes here. An
// exception would end that shutdown half done, so none leaves.
PyObject* before_exit_callbacks(PyObject*, PyObject*)
{
    return boundary_entry([]() -> Result<Ref> {
        finalising_thread.store(std::this_thread::get_id());
        if (!exit_callback_registered.load()) {
            if (Status registered = register_exit_callback(); !registered) {
                std::move(registered.error()).raise();
                PyErr_WriteUnraisable(nullptr);
            }
        }
        return Ref::borrow(Py_None);
    });
}

PyMethodDef shutdown_hook{"_tavric_before_exit", before_exit_callbacks, METH_NOARGS, nullptr};

// threading._register_atexit is the interpreter's own (concurrent.futures
// uses it) but not a public one: where it is missing, exit callbacks run by
// hand leave the real exit to Py_IsFinalizing alone.
Status register_shutdown_hook()
{
    Ref threading = Ref::steal(PyImport_ImportModule("threading"));
    if (!threading) return fetch_or_fallback();
    if (!PyObject_HasAttrString(threading.get(), "_register_atexit") || interpreter_exits()) return success();
    TAVRIC_TRY(call_registrar("threading", "_register_atexit", &shutdown_hook));
    shutdown_hook_registered.store(true);
    return success();
}

bool must_park() noexcept
{
    // Py_IsFinalizing reads one atomic of the runtime and needs no thread
    // state; true while the way is open, it means an embedding application
    // finalises without the exit callbacks, and only the thread that shut
    // the threading module down, if any, is exempt.
    bool closing = way_closed.load() || Py_IsFinalizing();
    return closing && finalising_thread.load() != std::this_thread::get_id();
}

}  // namespace

Status watch_exit()
{
    // Each once per process, so that a creation that failed and is tried
    // again does not register them twice.
    if (!exit_callback_registered.load()) TAVRIC_TRY(register_exit_callback());
    if (!shutdown_hook_registered.load()) TAVRIC_TRY(register_shutdown_hook());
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
