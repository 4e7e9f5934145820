// The one place that includes Python.h and knows which interpreter version
// and build the module is compiled for. The module is written against the
// 3.13 C API; below, for 3.11 and 3.12, the functions it uses that they lack,
// each with the behaviour 3.13 documents, so that the rest of the code and
// what callers see are the same on every version.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>

#if PY_VERSION_HEX < 0x030C0000
// The pending exception as one object (normalised, its traceback attached),
// or null; none is pending afterwards.
inline PyObject* PyErr_GetRaisedException()
{
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return nullptr;
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr) {
        PyException_SetTraceback(value, traceback);
        Py_DECREF(traceback);
    }
    Py_DECREF(type);
    return value;
}

// Raises the exception object, stealing it; null clears.
inline void PyErr_SetRaisedException(PyObject* exception)
{
    if (exception == nullptr) {
        PyErr_Clear();
        return;
    }
    PyObject* type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception)));
    PyErr_Restore(type, exception, PyException_GetTraceback(exception));
}
#endif

#if PY_VERSION_HEX < 0x030D0000
using PyCFunctionFastWithKeywords = _PyCFunctionFastWithKeywords;

inline int Py_IsFinalizing() { return _Py_IsFinalizing(); }

// Never raises: a string UTF-8 cannot encode (a lone surrogate) equals no
// bytes.
inline int PyUnicode_EqualToUTF8AndSize(PyObject* unicode, const char* string, Py_ssize_t size)
{
    Py_ssize_t length = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(unicode, &length);
    if (utf8 == nullptr) {
        PyErr_Clear();
        return 0;
    }
    return length == size && std::memcmp(utf8, string, static_cast<size_t>(size)) == 0;
}

// The type's __module__, through the same getter the attribute uses.
inline PyObject* PyType_GetModuleName(PyTypeObject* type)
{
    return PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__");
}

// 1 and a new reference when the key is there, 0 and null when not, -1 and
// null with an exception set on failure.
inline int PyDict_GetItemStringRef(PyObject* dict, const char* key, PyObject** result)
{
    *result = nullptr;
    PyObject* key_object = PyUnicode_FromString(key);
    if (key_object == nullptr) return -1;
    PyObject* item = PyDict_GetItemWithError(dict, key_object);
    Py_DECREF(key_object);
    if (item != nullptr) {
        *result = Py_NewRef(item);
        return 1;
    }
    return PyErr_Occurred() ? -1 : 0;
}
#endif

namespace tavric::boundary {

// Declares that the module needs no GIL; a no-op on builds that have one.
inline int declare_no_gil(PyObject* module) noexcept
{
#ifdef Py_GIL_DISABLED
    return PyUnstable_Module_SetGIL(module, Py_MOD_GIL_NOT_USED);
#else
    (void)module;
    return 0;
#endif
}

}  // namespace tavric::boundary
