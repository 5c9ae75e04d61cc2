// Integers: Python 2's two types (int, long) and Python 3's one, seen as
// "a small exact int" where the fast paths take one and "an integer" where a
// conversion takes any.
#pragma once

#include "modkit/interp/version.h"
#include "modkit/ref.h"

namespace modkit {
namespace interp {

/// A new int.
inline PyObject* integer(long v) {
#if PY_MAJOR_VERSION >= 3
    return PyLong_FromLong(v);
#else
    return PyInt_FromLong(v);
#endif
}

/// A new int from a size or index.
inline PyObject* integer(Py_ssize_t v, int) {
#if PY_MAJOR_VERSION >= 3
    return PyLong_FromSsize_t(v);
#else
    return PyInt_FromSsize_t(v);
#endif
}

/// Whether `o` is exactly the machine-word int type and, if so, its value:
/// Python 2's int, or a Python 3 int that fits in a long. The float
/// operators convert such a value exactly as a C cast does.
inline bool smallInt(PyObject* o, long& value) noexcept {
#if PY_MAJOR_VERSION >= 3
    if (!PyLong_CheckExact(o)) return false;
#if PY_VERSION_HEX >= 0x030C0000
    // A one-digit int's value is read in place, without a call.
    PyLongObject* l = reinterpret_cast<PyLongObject*>(o);
    if (PyUnstable_Long_IsCompact(l)) {
        value = static_cast<long>(PyUnstable_Long_CompactValue(l));
        return true;
    }
#endif
    int overflow = 0;
    value = PyLong_AsLongAndOverflow(o, &overflow);
    return overflow == 0;  // an exact int cannot fail otherwise
#else
    if (!PyInt_CheckExact(o)) return false;
    value = PyInt_AS_LONG(o);
    return true;
#endif
}

/// Whether `o` is an int (on Python 2 an int or a long; bool included).
inline bool isInteger(PyObject* o) noexcept {
#if PY_MAJOR_VERSION >= 3
    return PyLong_Check(o);
#else
    return PyInt_Check(o) || PyLong_Check(o);
#endif
}

/// The value of an int (isInteger), or -1 with OverflowError set.
inline long integerValue(PyObject* o) {
#if PY_MAJOR_VERSION < 3
    if (PyInt_Check(o)) return PyInt_AS_LONG(o);
#endif
    return PyLong_AsLong(o);
}

/// An int for an object that is none (isInteger false), as the integer
/// conversion asks for it, or null with the error set. Python 3: __index__,
/// else __int__; Python 2: __int__, else __long__. Either result must be an
/// int; an object with neither gets the interpreter's own TypeError.
inline Ref integral(PyObject* o) {
    PyNumberMethods* m = Py_TYPE(o)->tp_as_number;
#if PY_MAJOR_VERSION >= 3
    if (!m || m->nb_index || !m->nb_int) return Ref::steal(PyNumber_Index(o));
    Ref result = Ref::steal(m->nb_int(o));
    const char* method = "int";
#else
    const char* method = m && m->nb_int ? "int" : m && m->nb_long ? "long" : nullptr;
    if (!method) {
        PyErr_SetString(PyExc_TypeError, "an integer is required");
        return Ref();
    }
    Ref result = Ref::steal(m->nb_int ? m->nb_int(o) : m->nb_long(o));
#endif
    if (result && !isInteger(result)) {
        PyErr_Format(PyExc_TypeError, "__%.4s__ returned non-%.4s (type %.200s)", method, method,
                     Py_TYPE(result.get())->tp_name);
        return Ref();
    }
    return result;
}

}  // namespace interp
}  // namespace modkit
