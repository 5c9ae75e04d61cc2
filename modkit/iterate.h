// Walking an iterable the way a Python for loop does.
#pragma once

#include "modkit/ref.h"

namespace modkit {

/// Calls step(item) for each item of `iterable` (borrowed), in order, until it
/// returns false. Exact lists and tuples are walked by index up to their
/// current length, read before each item, so a list that grows or shrinks
/// while it is walked behaves as in Python; anything else goes through its
/// iterator. Each item is kept alive by a reference of its own while step
/// runs. False with the error set (by step, the iterator or GetIter).
template <class Step>
bool forEach(Borrowed iterable, Step&& step) {
    Ref held = Ref::borrow(iterable);  // a step may drop the caller's last reference
    if (PyList_CheckExact(iterable)) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(iterable); ++i) {
            Ref item = Ref::borrow(PyList_GET_ITEM(iterable, i));
            if (!step(item.get())) return false;
        }
        return true;
    }
    if (PyTuple_CheckExact(iterable)) {
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(iterable); ++i) {
            if (!step(PyTuple_GET_ITEM(iterable, i))) return false;  // the held tuple keeps its items
        }
        return true;
    }
    Ref it = Ref::steal(PyObject_GetIter(iterable));
    if (!it) return false;
    while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
        if (!step(item.get())) return false;
    }
    return !PyErr_Occurred();
}

}  // namespace modkit
