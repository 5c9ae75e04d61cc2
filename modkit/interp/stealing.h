// The C API's item stores that steal the reference they are given, as
// functions on every version: where the interpreter's headers make them
// macros only, a macro would take an owner (a Ref) through its conversion to
// a pointer, with nothing to refuse it. modkit/steals.h refuses owners.
#pragma once

#include <Python.h>

#undef PyTuple_SET_ITEM
#undef PyList_SET_ITEM

#if PY_VERSION_HEX < 0x030B0000
// Python 3.11 and later declare these as inline functions of their own.
inline void PyTuple_SET_ITEM(PyObject* op, Py_ssize_t i, PyObject* v) noexcept {
    reinterpret_cast<PyTupleObject*>(op)->ob_item[i] = v;
}
inline void PyList_SET_ITEM(PyObject* op, Py_ssize_t i, PyObject* v) noexcept {
    reinterpret_cast<PyListObject*>(op)->ob_item[i] = v;
}
#endif
