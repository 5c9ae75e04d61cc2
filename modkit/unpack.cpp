// Fixed-length unpacking: exact tuples and lists directly, anything else by iteration.
#include "modkit/unpack.h"

#include "modkit/interp/errors.h"
#include "modkit/interp/message.h"

namespace modkit {

namespace {

void tooMany(std::size_t n) {
    interp::raiseMessage(PyExc_ValueError, {"too many values to unpack (expected ", n, ")"});
}

void needMore(std::size_t n, Py_ssize_t got) { interp::raiseNotEnoughToUnpack(static_cast<Py_ssize_t>(n), got); }

/// Next item, or null: at the end (no error set; a StopIteration raised by the
/// iterator counts as the end) or on error.
Ref next(Borrowed it) {
    Ref item = Ref::steal(PyIter_Next(it));
    if (!item && PyErr_ExceptionMatches(PyExc_StopIteration)) PyErr_Clear();
    return item;
}

bool unpackIterated(Borrowed iterable, Ref* out, std::size_t n) {
    Ref it = Ref::steal(PyObject_GetIter(iterable));
    if (!it) return false;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = next(it);
        if (out[i]) continue;
        if (!PyErr_Occurred()) needMore(n, static_cast<Py_ssize_t>(i));
        return false;
    }
    Ref extra = next(it);
    if (extra) tooMany(n);
    return !PyErr_Occurred();
}

}  // namespace

bool unpack(Borrowed iterable, Ref* out, std::size_t n) {
    if (!PyTuple_CheckExact(iterable) && !PyList_CheckExact(iterable)) return unpackIterated(iterable, out, n);
    Py_ssize_t size = Py_SIZE(iterable);
    if (size != static_cast<Py_ssize_t>(n)) {
        if (size > static_cast<Py_ssize_t>(n)) tooMany(n);
        else needMore(n, size);
        return false;
    }
    PyObject** items = PyTuple_CheckExact(iterable) ? reinterpret_cast<PyTupleObject*>(iterable)->ob_item
                                                    : reinterpret_cast<PyListObject*>(iterable)->ob_item;
    for (std::size_t i = 0; i < n; ++i) out[i] = Ref::borrow(items[i]);
    return true;
}

}  // namespace modkit
