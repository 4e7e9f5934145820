#include "boundary/error.hpp"

#include "boundary/entry.hpp"
#include "boundary/objects.hpp"
#include "boundary/once_cell.hpp"
#include "runtime/fault.hpp"
#include "runtime/pinned_texts.hpp"
#include "runtime/text.hpp"

namespace tavric::boundary {
namespace {

namespace pinned = runtime::pinned;

using runtime::Text;

OnceCell panic_type_cell;
constexpr const char* shared_panic_key = "tavric.PanicException";

// The creator's errors: not through fetch(), which would wait on this very
// cell.
Error take_pending()
{
    if (PyObject* pending = PyErr_GetRaisedException()) return Error::fetched(Ref::steal(pending));
    return Error::make(PyExc_SystemError, pinned::no_exception_set);
}

// The package has one PanicException class, so that `except` with the name
// either module exports catches what both raise. Whichever module needs it
// first makes it and leaves it in the interpreter's own dictionary, where no
// Python code looks; the other finds it there. The entry is an interpreter
// object, so nothing of either module's compiled layout is shared; set-default
// keeps the first class when both race, and the other one made is dropped.
Result<Ref> create_panic_type()
{
    PyObject* dictionary = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (dictionary == nullptr) {
        PyErr_NoMemory();  // the interpreter could not make its dictionary
        return take_pending();
    }
    Ref key = Ref::steal(PyUnicode_FromString(shared_panic_key));
    if (!key) return take_pending();
    Ref made = Ref::steal(PyErr_NewExceptionWithDoc(pinned::panic_exception_name, pinned::panic_exception_doc,
                                                    PyExc_BaseException, nullptr));
    if (!made) return take_pending();
    PyObject* kept = PyDict_SetDefault(dictionary, key.get(), made.get());  // borrowed: never removed
    if (kept == nullptr) return take_pending();
    return Ref::borrow(kept);
}

[[noreturn]] void resume_panic(Ref exception)
{
    Text message;
    if (auto text = str_text(exception.get())) {
        message = std::move(*text);
    } else {
        PyErr_Clear();
        message = runtime::to_text(pinned::unwrapped_panic);
    }
    runtime::write_stderr(pinned::resume_banner);
    runtime::write_stderr(pinned::resume_trace);
    PyErr_SetRaisedException(exception.take());
    PyErr_PrintEx(0);
    runtime::resume_fault(std::move(message));
}

}  // namespace

Error Error::make(PyObject* type, std::string_view static_message) noexcept
{
    Error error;
    error.type_ = type;
    error.static_message_ = static_message;
    return error;
}

Error Error::make(PyObject* type, Text message) noexcept
{
    Error error;
    error.type_ = type;
    error.owned_message_ = std::move(message);
    error.owns_message_ = true;
    return error;
}

Error Error::panic(Text message) noexcept
{
    Error error = make(nullptr, std::move(message));
    error.panic_ = true;
    return error;
}

Error Error::fetched(Ref exception) noexcept
{
    Error error;
    error.exception_ = std::move(exception);
    return error;
}

void Error::raise() &&
{
    if (exception_) {
        PyErr_SetRaisedException(exception_.take());
        return;
    }
    // Whatever cannot be made here leaves the interpreter's own error (a
    // MemoryError) to be raised instead: a passing shortage of memory must
    // not end the process.
    PyObject* type = type_;
    if (panic_) {
        Result<PyObject*> panic_type = panic_type_cell.get_or_create(create_panic_type);
        if (!panic_type) {
            std::move(panic_type.error()).raise();
            return;
        }
        type = panic_type.value();
    }
    const std::string_view message = owns_message_ ? std::string_view(owned_message_) : static_message_;
    Ref argument = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (!argument) return;
    PyErr_SetObject(type, argument.get());
}

PyObject* Error::materialise()
{
    if (exception_) return exception_.get();
    Error built = std::move(*this);
    std::move(built).raise();
    PyObject* raised = PyErr_GetRaisedException();
    if (raised == nullptr) runtime::fault(runtime::to_text(pinned::exception_missing));
    *this = fetched(Ref::steal(raised));
    return exception_.get();
}

std::optional<Error> fetch()
{
    PyObject* raised = PyErr_GetRaisedException();
    if (raised == nullptr) return std::nullopt;
    Ref exception = Ref::steal(raised);
    if (reinterpret_cast<PyObject*>(Py_TYPE(raised)) == panic_exception_type()) resume_panic(std::move(exception));
    return Error::fetched(std::move(exception));
}

Error fetch_or_fallback()
{
    if (auto error = fetch()) return std::move(*error);
    return Error::make(PyExc_SystemError, pinned::no_exception_set);
}

void fault_api_call_failed(runtime::SourceLocation where)
{
    PyErr_Print();
    runtime::fault(runtime::to_text(pinned::api_call_failed), where);
}

Text describe_exception(PyObject* exception)
{
    Text text = type_qualname(reinterpret_cast<PyObject*>(Py_TYPE(exception)));
    if (auto message = str_text(exception)) {
        text += ": ";
        text += *message;
    } else {
        PyErr_Clear();
    }
    return text;
}

Result<PyObject*> find_panic_exception_type() { return panic_type_cell.get_or_create(create_panic_type); }

PyObject* panic_exception_type()
{
    Result<PyObject*> type = find_panic_exception_type();
    if (type) return type.value();
    Text text = runtime::to_text(pinned::exception_type_failed);
    text += describe_exception(type.error().materialise());
    runtime::fault(std::move(text));
}

PyObject* deliver(Result<Ref> outcome)
{
    if (outcome) return outcome.value().take();
    std::move(outcome.error()).raise();
    return nullptr;
}

}  // namespace tavric::boundary
