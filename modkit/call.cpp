// Argument tuples built directly from borrowed pointers.
#include "modkit/call.h"

namespace modkit {

namespace {

Ref packed(Borrowed first, std::initializer_list<Borrowed> args) {
    const Py_ssize_t offset = first ? 1 : 0;
    Ref tuple = Ref::steal(PyTuple_New(offset + static_cast<Py_ssize_t>(args.size())));
    if (!tuple) return tuple;
    if (first) PyTuple_SET_ITEM(tuple.get(), 0, Ref::borrow(first).release());
    Py_ssize_t i = offset;
    for (Borrowed a : args) PyTuple_SET_ITEM(tuple.get(), i++, Ref::borrow(a).release());
    return tuple;
}

}  // namespace

Ref callWith(Borrowed f, std::initializer_list<Borrowed> args) {
    Ref tuple = packed(nullptr, args);
    return tuple ? Ref::steal(PyObject_Call(f, tuple.get(), nullptr)) : Ref();
}

Ref callMethod(Borrowed obj, const Name& name, std::initializer_list<Borrowed> args) {
    Ref attr = Ref::steal(PyObject_GetAttr(obj, name.get()));
    if (!attr) return attr;
    if (PyMethod_Check(attr.get()) && PyMethod_GET_SELF(attr.get())) {
        Ref tuple = packed(PyMethod_GET_SELF(attr.get()), args);
        return tuple ? Ref::steal(PyObject_Call(PyMethod_GET_FUNCTION(attr.get()), tuple.get(), nullptr)) : Ref();
    }
    return callWith(attr.get(), args);
}

}  // namespace modkit
