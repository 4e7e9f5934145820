/*
 * Converts Python argument objects into C++ values: bytes to a borrowed view, integers to bounded
 * unsigned types, lists or tuples to a tuple, and Python or numpy booleans to bool. A failing
 * conversion returns an Error, and any TypeError is rewrapped by name_argument so its message
 * names the parameter; other error types, such as the OverflowErrors from range checks, pass
 * through unchanged.
 */
#include "binding/convert.hpp"

#include <limits>

#include "binding/display.hpp"
#include "boundary/objects.hpp"
#include "runtime/pinned_texts.hpp"
#include "runtime/text.hpp"

namespace tavric::binding {

using boundary::Error;
using boundary::Result;
using boundary::Ref;
using boundary::fetch;
using boundary::fetch_or_fallback;
using boundary::type_qualname;
namespace pinned = runtime::pinned;

namespace {

// Values that fit in 64 signed bits but not in Unsigned, e.g. 70000 for a 16-bit target, or any
// negative value, give the out_of_range OverflowError.
template <class Unsigned>
Result<Unsigned> to_small_unsigned(PyObject* object, std::string_view parameter)
{
    // Signed 64 bits, as the interpreter's conversion to a C long gives them
    // where a long has 64: on Windows it has 32, and 2**31 would fail there
    // with the interpreter's error instead of ours.
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (overflow != 0) return Error::make(PyExc_OverflowError, pinned::too_large_for_long);
    // Minus one with an error pending means the conversion failed, e.g. on a non-integer; a
    // genuine -1 falls to the negative check below.
    if (value == -1 && PyErr_Occurred()) return name_argument(parameter, fetch_or_fallback());
    if (value < 0 || static_cast<unsigned long long>(value) > std::numeric_limits<Unsigned>::max())
        return Error::make(PyExc_OverflowError, pinned::out_of_range);
    return static_cast<Unsigned>(value);
}

bool name_equals(PyObject* name, std::string_view expected)
{
    // Null or non-str names compare unequal instead of reaching the UTF-8 comparison.
    return name != nullptr && PyUnicode_Check(name) &&
           PyUnicode_EqualToUTF8AndSize(name, expected.data(), static_cast<Py_ssize_t>(expected.size()));
}

// numpy.bool_ (numpy 1) or numpy.bool (numpy 2); lookup failures mean no.
bool is_numpy_bool(PyTypeObject* type)
{
    Ref module = Ref::steal(PyType_GetModuleName(type));
    if (!module) {
        PyErr_Clear();
        return false;
    }
    if (!name_equals(module.get(), "numpy")) return false;
    Ref name = Ref::steal(PyType_GetName(type));
    if (!name) {
        PyErr_Clear();
        return false;
    }
    return name_equals(name.get(), "bool_") || name_equals(name.get(), "bool");
}

Result<bool> numpy_truth(PyObject* object)
{
    PyTypeObject* type = Py_TYPE(object);
    // Reads the type's nb_bool slot directly; a type without one gives a TypeError naming the
    // type.
    auto truth = reinterpret_cast<inquiry>(PyType_GetSlot(type, Py_nb_bool));
    if (truth == nullptr) {
        PyErr_Clear();
        return Error::make(PyExc_TypeError,
                           runtime::fill(pinned::no_bool_conversion, {display(reinterpret_cast<PyObject*>(type))}));
    }
    const int result = truth(object);
    // The slot returns 0 or 1, or -1 with an exception raised, which is then fetched.
    if (result == 0 || result == 1) return result == 1;
    return fetch_or_fallback();
}

}  // namespace

Error cannot_convert(PyObject* object, std::string_view target)
{
    return Error::make(
        PyExc_TypeError,
        runtime::fill(pinned::cannot_convert, {type_qualname(reinterpret_cast<PyObject*>(Py_TYPE(object))), target}));
}

Error name_argument(std::string_view parameter, Error error)
{
    PyObject* original = error.materialise();
    // Only exact TypeError is renamed; subclasses and other types keep their original message.
    if (Py_TYPE(original) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) return error;
    Error named = Error::make(PyExc_TypeError, runtime::fill(pinned::named_argument, {parameter, display(original)}));
    PyObject* renamed = named.materialise();
    // The new error keeps the original's cause; GetCause returns a new reference, which SetCause
    // steals.
    PyException_SetCause(renamed, PyException_GetCause(original));
    return named;
}

Result<ByteView> to_bytes(PyObject* object, std::string_view parameter)
{
    if (!PyBytes_Check(object)) return name_argument(parameter, cannot_convert(object, "PyBytes"));
    // The view points into the bytes object's own buffer and stays valid only while the caller
    // holds the object.
    const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AsString(object));
    return ByteView(data, static_cast<std::size_t>(PyBytes_Size(object)));
}

Result<std::uint16_t> to_u16(PyObject* object, std::string_view parameter)
{
    return to_small_unsigned<std::uint16_t>(object, parameter);
}

Result<std::uint32_t> to_u32(PyObject* object, std::string_view parameter)
{
    return to_small_unsigned<std::uint32_t>(object, parameter);
}

Result<std::uint64_t> to_u64(PyObject* object, std::string_view parameter)
{
    Ref index;
    // Non-int objects go through __index__, and index keeps the converted int alive while it is
    // read.
    if (!PyLong_Check(object)) {
        index = Ref::steal(PyNumber_Index(object));
        if (!index) return name_argument(parameter, fetch_or_fallback());
        object = index.get();
    }
    const unsigned long long value = PyLong_AsUnsignedLongLong(object);
    // The maximum is also the failure value, so fetch() decides: no pending error means 2**64 - 1
    // was really given.
    if (value == std::numeric_limits<unsigned long long>::max()) {
        if (auto error = fetch()) return name_argument(parameter, std::move(*error));
    }
    return static_cast<std::uint64_t>(value);
}

Result<Ref> to_tuple(PyObject* object, std::string_view parameter)
{
    // Only lists and tuples are accepted, not other iterables, and the result is a tuple that
    // later mutation of a list cannot change.
    if (!PyList_Check(object) && !PyTuple_Check(object))
        return name_argument(parameter, cannot_convert(object, "Sequence"));
    Ref copy = Ref::steal(PySequence_Tuple(object));
    if (!copy) return fetch_or_fallback();
    return copy;
}

Result<bool> to_bool(PyObject* object, std::string_view parameter)
{
    // Only True and False themselves count; ints such as 0 or 1 are rejected.
    if (PyBool_Check(object)) return object == Py_True;
    if (is_numpy_bool(Py_TYPE(object))) {
        Result<bool> truth = numpy_truth(object);
        if (!truth) return name_argument(parameter, std::move(truth.error()));
        return truth;
    }
    return name_argument(parameter, cannot_convert(object, "PyBool"));
}

}  // namespace tavric::binding
