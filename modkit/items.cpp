// Indexed item access through the sequence slots, falling back to subscription.
#include "modkit/items.h"

#include "modkit/interp/ints.h"

namespace modkit {

namespace {
Ref indexObject(Py_ssize_t i) { return Ref::steal(interp::integer(i, 0)); }
}  // namespace

Ref subscriptItem(Borrowed o, Py_ssize_t i) {
    Ref index = indexObject(i);
    return index ? Ref::steal(PyObject_GetItem(o, index.get())) : Ref();
}

bool setItem(Borrowed o, Py_ssize_t i, Borrowed value) {
    if (PyList_CheckExact(o) && i < PyList_GET_SIZE(o)) {
        replaceSlot(reinterpret_cast<PyListObject*>(o)->ob_item[i], Ref::borrow(value));
        return true;
    }
    PySequenceMethods* s = Py_TYPE(o)->tp_as_sequence;
    if (s && s->sq_ass_item) return s->sq_ass_item(o, i, value) == 0;
    Ref index = indexObject(i);
    return index && PyObject_SetItem(o, index.get(), value) == 0;
}

}  // namespace modkit
