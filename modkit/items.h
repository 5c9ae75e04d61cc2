// Item access with a C index, as the interpreter's subscription does it,
// with direct paths for exact lists and tuples.
#pragma once

#include "modkit/ref.h"

namespace modkit {

/// o[i] through subscription with an index object; the way any other kind of object goes.
Ref subscriptItem(Borrowed o, Py_ssize_t i);

/// o[i] for a small non-negative index: new reference, or null with the error set.
inline Ref getItem(Borrowed o, Py_ssize_t i) {
    if (PyList_CheckExact(o)) {
        return i < PyList_GET_SIZE(o) ? Ref::borrow(PyList_GET_ITEM(o, i)) : subscriptItem(o, i);
    }
    if (PyTuple_CheckExact(o)) {
        return i < PyTuple_GET_SIZE(o) ? Ref::borrow(PyTuple_GET_ITEM(o, i)) : subscriptItem(o, i);
    }
    PySequenceMethods* s = Py_TYPE(o)->tp_as_sequence;
    if (s && s->sq_item) return Ref::steal(s->sq_item(o, i));
    return subscriptItem(o, i);
}

/// o[i] for a small non-negative index, the type's sequence slot asked
/// first: the same item as getItem (a list's and a tuple's slots find
/// theirs), for objects seldom lists or tuples, such as points.
inline Ref getItemBySlot(Borrowed o, Py_ssize_t i) {
    PySequenceMethods* s = Py_TYPE(o)->tp_as_sequence;
    if (s && s->sq_item) return Ref::steal(s->sq_item(o, i));
    return getItem(o, i);
}

/// o[i] = value; false with the error set.
bool setItem(Borrowed o, Py_ssize_t i, Borrowed value);

}  // namespace modkit
