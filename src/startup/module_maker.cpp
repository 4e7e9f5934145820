/*
 * Builds an extension module once per process and hands it back on each import. make_module first
 * checks the interpreter: the first interpreter to import is recorded, and any other, or any
 * import after that interpreter was finalised, gets an ImportError. create_module then runs once
 * under module_cache. It creates the module, declares that it needs no GIL, and registers each
 * function and text attribute through add, which also appends the name to `__all__`. Only after
 * that does it install the exit, finalisation and fork hooks. The interned attribute names are
 * cached in their own cells.
 */
#include "startup/module_maker.hpp"

#include <atomic>
#include <new>

#include "binding/convert.hpp"
#include "boundary/exit.hpp"
#include "boundary/fork.hpp"
#include "boundary/once_cell.hpp"
#include "runtime/pinned_texts.hpp"
#include "runtime/text.hpp"

namespace tavric::startup {

using boundary::Error;
using boundary::Result;
using boundary::Status;
using boundary::Ref;
using boundary::success;
using boundary::fetch_or_fallback;
using boundary::fault_api_call_failed;
using boundary::describe_exception;
using boundary::OnceCell;
using runtime::to_text;
using runtime::fault;
using runtime::allocate;

namespace pinned = runtime::pinned;

namespace {

// The module-API version the interpreter checks at creation, from the header,
// pinned: 3.13 to 3.15 all carry 1013.
constexpr int module_api_version = PYTHON_API_VERSION;
// Fails the build if the header carries a different version, so the number passed to
// PyModule_Create2 cannot change unnoticed.
static_assert(module_api_version == 1013);

// -1 means no interpreter has imported the module yet; the interpreter API uses -1 only for
// failure, never as an id.
std::atomic<std::int64_t> recorded_interpreter{-1};
// Set when the interpreter that owns the cached objects is finalised; an
// embedding application may start a new one, which can carry the same id.
std::atomic<bool> owner_finalised{false};
OnceCell module_cache;
OnceCell name_attribute;
OnceCell all_attribute;

Ref make_str(std::string_view text)
{
    PyObject* str = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (str == nullptr) fault_api_call_failed();
    return Ref::steal(str);
}

PyObject* interned(OnceCell& cell, std::string_view text)
{
    Result<PyObject*> name = cell.get_or_create([&]() -> Result<Ref> {
        PyObject* str = make_str(text).take();
        // Interning may replace `str` with an already interned equal string; the reference held
        // afterwards is the one that is stolen.
        PyUnicode_InternInPlace(&str);
        return Ref::steal(str);
    });
    return name.value();  // the creator cannot return an error
}

Result<Ref> all_list(PyObject* module)
{
    PyObject* all_name = interned(all_attribute, "__all__");
    if (PyObject* found = PyObject_GetAttr(module, all_name)) {
        Ref list = Ref::steal(found);
        if (!PyList_Check(found)) return binding::cannot_convert(found, "PyList");
        return list;
    }
    Error error = fetch_or_fallback();
    // Only a missing attribute means `__all__` is absent and gets a fresh empty list; any other
    // error is passed on.
    if (!PyErr_GivenExceptionMatches(error.materialise(), PyExc_AttributeError)) return error;
    PyObject* fresh = PyList_New(0);
    if (fresh == nullptr) fault_api_call_failed();
    Ref list = Ref::steal(fresh);
    if (PyObject_SetAttr(module, all_name, fresh) < 0) return fetch_or_fallback();
    return list;
}

Status add(PyObject* module, PyObject* name, PyObject* value)
{
    TAVRIC_ASSIGN_OR_RETURN(const Ref list, all_list(module));
    // A failed append to a list the module owns is treated as impossible, so it faults rather than
    // returning an error.
    if (PyList_Append(list.get(), name) < 0) {
        Error error = fetch_or_fallback();
        fault(to_text(pinned::append_to_all_failed) + describe_exception(error.materialise()));
    }
    if (PyObject_SetAttr(module, name, value) < 0) return fetch_or_fallback();
    return success();
}

Status add_function(PyObject* module, Ref function)
{
    // On failure PyObject_GetAttr gives null, which leaves the Ref empty for the check below.
    Ref name = Ref::steal(PyObject_GetAttr(function.get(), interned(name_attribute, "__name__")));
    if (!name) return fetch_or_fallback();
    if (!PyUnicode_Check(name.get())) return binding::cannot_convert(name.get(), "PyString");
    return add(module, name.get(), function.get());
}

Result<Ref> make_function(PyObject* module, const Function& row)
{
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    if (!module_name) return fetch_or_fallback();
    // The function object refers to its definition for the life of the process.
    auto* method = new (allocate(sizeof(PyMethodDef)))
        PyMethodDef{row.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(row.entry)),
                    METH_FASTCALL | METH_KEYWORDS, row.doc};
    PyObject* function = PyCMethod_New(method, module, module_name.get(), nullptr);
    if (function == nullptr) return fetch_or_fallback();
    return Ref::steal(function);
}

Status register_contents(PyObject* module, const ModuleSpec& spec)
{
    for (const Function& row : spec.functions) {
        TAVRIC_ASSIGN_OR_RETURN(Ref function, make_function(module, row));
        TAVRIC_TRY(add_function(module, std::move(function)));
    }
    for (const Attribute& attribute : spec.attributes) {
        TAVRIC_TRY(add_text(module, attribute.name, attribute.value));
    }
    // The module's own final step runs last, after every function and attribute is in place.
    return spec.finish != nullptr ? spec.finish(module) : success();
}

void mark_owner_finalised() { owner_finalised.store(true); }

Result<Ref> create_module(const ModuleSpec& spec)
{
    Ref module = Ref::steal(PyModule_Create2(spec.definition, module_api_version));
    if (!module) return fetch_or_fallback();
    if (boundary::declare_no_gil(module.get()) < 0) return fetch_or_fallback();
    TAVRIC_TRY(register_contents(module.get(), spec));
    // These hooks are installed only once registration has succeeded, so a failed creation returns
    // without installing any of them.
    TAVRIC_TRY(boundary::watch_exit());
    Py_AtExit(mark_owner_finalised);
    boundary::keep_state_across_fork();
    return module;
}

}  // namespace

Status add_text(PyObject* module, const char* name, std::string_view value)
{
    Ref name_object = make_str(name);
    Ref value_object = make_str(value);
    return add(module, name_object.get(), value_object.get());
}

Status add_unlisted(PyObject* module, const char* name, Ref value)
{
    // A null `value` means its creation failed, so the interpreter's pending error is returned.
    if (!value || PyModule_AddObjectRef(module, name, value.get()) < 0) return fetch_or_fallback();
    return success();
}

Result<Ref> make_module(const ModuleSpec& spec)
{
    // PyInterpreterState_GetID returns -1 only with an exception set.
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) return fetch_or_fallback();
    std::int64_t expected = -1;
    // The first import records its id; a later import from the same interpreter finds its own id
    // and passes. For example, after interpreter 0 records 0, interpreter 1 finds 0 and is
    // refused.
    if (!recorded_interpreter.compare_exchange_strong(expected, id) && expected != id)
        return Error::make(PyExc_ImportError, pinned::subinterpreters);
    // The finalised interpreter's id could be reused by a new one, so this check is needed beyond
    // the id comparison.
    if (owner_finalised.load()) return Error::make(PyExc_ImportError, pinned::owner_finalised);
    // create_module runs only on the first successful call; later calls get the cached module. A
    // failed creation returns its error here.
    TAVRIC_ASSIGN_OR_RETURN(PyObject* const module, module_cache.get_or_create([&] { return create_module(spec); }));
    return Ref::borrow(module);
}

}  // namespace tavric::startup
