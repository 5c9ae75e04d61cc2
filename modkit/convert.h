// Declared conversions of arguments to C values, with their messages.
#pragma once

#include "modkit/ref.h"

namespace modkit {

/// Truth value: True/False/None answer without asking the object. -1 on error.
inline int truth(Borrowed o) {
    if (o == Py_True) return 1;
    if (o == Py_False || o == Py_None) return 0;
    return PyObject_IsTrue(o);
}

/// The float conversion, in double precision as the interpreter keeps it;
/// false with the error set.
inline bool toFloat64(Borrowed o, double& out) {
    const double d = PyFloat_CheckExact(o) ? PyFloat_AS_DOUBLE(o) : PyFloat_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred()) return false;
    out = d;
    return true;
}

/// The float conversion narrowed to single precision; false with the error set.
inline bool toFloat32(Borrowed o, float& out) {
    double d;
    if (!toFloat64(o, d)) return false;
    out = static_cast<float>(d);
    return true;
}

/// The 32-bit signed integer conversion (ints, longs, then __int__ / __long__).
bool toInt32(Borrowed o, int& out);

/// An exact list or None, else "Argument '<param>' has incorrect type ...".
bool isListOrNone(Borrowed o, const char* param);

}  // namespace modkit
