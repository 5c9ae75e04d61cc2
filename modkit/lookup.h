// Attribute lookup on types and instances, as the generic attribute lookup
// does it, without its repeated work where the answer cannot have changed.
#pragma once

#include "modkit/names.h"

namespace modkit {

/// What _PyType_Lookup(type, name) returns (borrowed, may be null; no error
/// set). The last answer for each name is kept for its type while the type's
/// version tag stays valid: the interpreter drops the tag whenever the type,
/// its bases or its MRO change, just as its own method cache relies on.
inline Borrowed typeLookup(PyTypeObject* type, const Name& name) {
    TypeLookupMemo& memo = name.memo();
    const bool tagged = PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG);
    if (tagged && memo.type == type && memo.tag == type->tp_version_tag) return memo.value;
    Borrowed value = _PyType_Lookup(type, name.get());
    if (PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG)) {
        memo.type = type;
        memo.tag = type->tp_version_tag;
        memo.value = value;
    }
    return value;
}

/// The instance dict of `obj` (borrowed, may be null), as the generic lookup finds it.
inline Borrowed instanceDict(Borrowed obj) {
    if (!PyType_HasFeature(Py_TYPE(obj), Py_TPFLAGS_HAVE_CLASS)) return nullptr;
    const Py_ssize_t offset = Py_TYPE(obj)->tp_dictoffset;
    if (offset > 0) return *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj) + offset);
    if (offset == 0) return nullptr;
    PyObject** slot = _PyObject_GetDictPtr(obj);
    return slot ? *slot : nullptr;
}

/// obj.<name> as the generic attribute lookup finds it: when the object's type
/// takes that lookup and defines no attribute of this name, the lookup comes
/// down to the instance dict, which is read directly; anything else (a
/// descriptor, a custom __getattribute__, a missing name) goes the generic way.
inline Ref instanceAttribute(Borrowed obj, const Name& name) {
    PyTypeObject* type = Py_TYPE(obj);
    if (type->tp_getattro == PyObject_GenericGetAttr && type->tp_dict && !typeLookup(type, name)) {
        Ref dict = Ref::borrow(instanceDict(obj));  // held, as the generic lookup holds it
        Borrowed value = dict ? PyDict_GetItem(dict.get(), name.get()) : nullptr;
        if (value) return Ref::borrow(value);
    }
    return Ref::steal(PyObject_GetAttr(obj, name.get()));
}

}  // namespace modkit
