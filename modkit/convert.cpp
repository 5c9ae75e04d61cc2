// The integer and list conversions (the others are inline in the header).
#include "modkit/convert.h"

#include <climits>

namespace modkit {

namespace {

bool fromIntegral(Borrowed o, int& out) {
    long value;
    if (PyInt_Check(o)) {
        value = PyInt_AS_LONG(o);
    } else {
        value = PyLong_AsLong(o);
        if (value == -1 && PyErr_Occurred()) return false;
    }
    if (value < INT_MIN || value > INT_MAX) {
        PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

/// __int__, else __long__, whose result must be an int or a long.
Ref integralOf(Borrowed o) {
    PyNumberMethods* m = Py_TYPE(o)->tp_as_number;
    const char* method = nullptr;
    Ref result;
    if (m && m->nb_int) {
        method = "int";
        result = Ref::steal(m->nb_int(o));
    } else if (m && m->nb_long) {
        method = "long";
        result = Ref::steal(m->nb_long(o));
    }
    if (!method) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "an integer is required");
        return Ref();
    }
    if (result && !PyInt_Check(result.get()) && !PyLong_Check(result.get())) {
        PyErr_Format(PyExc_TypeError, "__%.4s__ returned non-%.4s (type %.200s)", method, method,
                     Py_TYPE(result.get())->tp_name);
        return Ref();
    }
    return result;
}

}  // namespace

bool toInt32(Borrowed o, int& out) {
    if (PyInt_Check(o) || PyLong_Check(o)) return fromIntegral(o, out);
    Ref integral = integralOf(o);
    return integral && fromIntegral(integral.get(), out);
}

bool isListOrNone(Borrowed o, const char* param) {
    if (o == Py_None || PyList_CheckExact(o)) return true;
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", param,
                 "list", Py_TYPE(o)->tp_name);
    return false;
}

}  // namespace modkit
