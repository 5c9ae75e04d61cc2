// The names a failed attribute read attaches to its error; the uncommon part
// of our own attribute lookup.
#include "modkit/lookup.h"

namespace modkit {

namespace {

const Name nNameField{"name"};
const Name nObjField{"obj"};

}  // namespace

void failedSlotRead(Borrowed obj, const Name& name) {
    interp::addAttributeContext(obj, name.get(), nNameField.get(), nObjField.get());
}

Ref attributeThroughType(Borrowed obj, const Name& name, PyTypeObject* type, Borrowed onType) {
    // Held while the instance dict is searched: a key's __eq__ may change the type.
    Ref descr = Ref::borrow(onType);
    descrgetfunc get = nullptr;
    if (descr && interp::hasClassSlots(Py_TYPE(descr.get()))) {
        get = Py_TYPE(descr.get())->tp_descr_get;
        if (get && PyDescr_IsData(descr.get())) {
            return Ref::steal(get(descr.get(), obj, reinterpret_cast<PyObject*>(type)));
        }
    }
    const Borrowed instance = interp::instanceDict(obj);
    if (Ref dict = Ref::borrow(instance)) {
        if (Borrowed value = dictItem(dict.get(), name)) return Ref::borrow(value);
    }
    if (get) return Ref::steal(get(descr.get(), obj, reinterpret_cast<PyObject*>(type)));
    if (descr) return descr;
    return missingAttribute(type, obj, name);
}

}  // namespace modkit
