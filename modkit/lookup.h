// Attribute lookup on types and instances, as the generic attribute lookup
// does it, without its repeated work where the answer cannot have changed.
#pragma once

#include "modkit/constants.h"
#include "modkit/interp/attributes.h"
#include "modkit/interp/dicts.h"
#include "modkit/interp/objects.h"

namespace modkit {

/// What _PyType_Lookup(type, name) returns (borrowed, may be null; no error
/// set). The last answer for each name is kept for its type while the type's
/// version tag stays valid (interp::versionTagValid), as the interpreter's own
/// method cache relies on.
/// `remembered`, if given, tells whether the answer came from the memo: then
/// finding it ran no Python code.
inline Borrowed typeLookup(PyTypeObject* type, const Name& name, bool* remembered = nullptr) {
    TypeLookupMemo& memo = name.memo();
    const bool tagged = interp::versionTagValid(type);
    const bool hit = tagged && memo.type == type && memo.tag == type->tp_version_tag;
    if (remembered) *remembered = hit;
    if (hit) return memo.value;
    Borrowed value = _PyType_Lookup(type, name.get());
    if (interp::versionTagValid(type)) {
        memo.type = type;
        memo.tag = type->tp_version_tag;
        memo.value = value;
    }
    return value;
}

/// dict[name] or null, no error set, as PyDict_GetItem finds it.
inline Borrowed dictItem(Borrowed dict, const Name& name) { return interp::dictItem(dict, name.get()); }

/// The generic lookup's AttributeError for `name` on `obj`, of `type` when the lookup began.
[[gnu::cold]] inline Ref missingAttribute(PyTypeObject* type, Borrowed obj, const Name& name) {
    interp::raiseMissingAttribute(type, obj, name.get(), name.text());
    return Ref();
}

/// Whether the interpreter's generic lookup of `name` on an object of `type`
/// would miss without running any code: nothing of that name on the type,
/// and no instance dict to look in.
inline bool certainMiss(PyTypeObject* type, const Name& name) {
    // The instance dict first: most objects whose attributes are read have one.
    return !interp::mayHaveInstanceDict(type) && type->tp_getattro == PyObject_GenericGetAttr &&
           !typeLookup(type, name);
}

/// After the type's own read of `name` on `obj` failed: the context the
/// interpreter's read adds to the error (see interp::addAttributeContext).
[[gnu::cold]] void failedSlotRead(Borrowed obj, const Name& name);

/// obj.<name> by the type's own lookup called at once, as PyObject_GetAttr
/// calls it for an interned str name (where interp::kSlotAttributes).
inline Ref slotAttribute(Borrowed obj, const Name& name) {
    const getattrofunc get = Py_TYPE(obj)->tp_getattro;
    if (!get) return Ref::steal(PyObject_GetAttr(obj, name.get()));
    Ref value = Ref::steal(get(obj, name.get()));
    if (__builtin_expect(!value, 0)) failedSlotRead(obj, name);
    return value;
}

/// obj.<name> = value, by the type's own slot where interp::kSlotAttributes:
/// PyObject_SetAttr would intern the name, which was interned at import.
inline bool setAttribute(Borrowed obj, const Name& name, Borrowed value) {
    if (interp::kSlotAttributes) {
        if (const setattrofunc set = Py_TYPE(obj)->tp_setattro) return set(obj, name.get(), value) >= 0;
    }
    return PyObject_SetAttr(obj, name.get(), value) >= 0;
}

/// Whether the generic lookup of `name` on `obj` would run no Python code.
/// `own` is a class this module made, with `object` its only base: the dicts
/// of the two hold exact str keys alone, so that searching them compares
/// strings only. It holds for an object of exactly that class, its MRO still
/// the two, the lookup still the generic one, nothing of that name on the
/// class, and the object's attributes kept where a search compares strings
/// only.
inline bool readsQuietly(Borrowed obj, PyTypeObject* own, const Name& name) {
    PyTypeObject* type = Py_TYPE(obj);
    if (type != own) return false;
    TypeFact& typeQuiet = name.memo().readsQuietly;
    if (!typeQuiet.knownFor(type)) {
        PyObject* mro = type->tp_mro;
        if (type->tp_getattro != PyObject_GenericGetAttr || !mro || !PyTuple_CheckExact(mro) ||
            PyTuple_GET_SIZE(mro) != 2 || PyTuple_GET_ITEM(mro, 1) != reinterpret_cast<PyObject*>(&PyBaseObject_Type) ||
            typeLookup(type, name)) {
            return false;
        }
        typeQuiet.holdsFor(type);
    }
    return interp::instanceSearchIsQuiet(obj);
}

/// The part of attribute()'s own lookup past its common case: a data
/// descriptor of the type, else the instance dict, else a descriptor's
/// __get__, else the type's plain attribute (`onType`, found for `type`),
/// else AttributeError. Out of line: the common case stays small.
[[gnu::noinline]] Ref attributeThroughType(Borrowed obj, const Name& name, PyTypeObject* type, Borrowed onType);

/// obj.<name>. For a type that takes the generic attribute lookup this is
/// that lookup's own sequence, with the type's part remembered (typeLookup):
/// a data descriptor of the type, else the instance dict, else a descriptor's
/// __get__, else the type's plain attribute, else AttributeError. Any other
/// type's own lookup runs.
///
/// `quiet`, if given, tells whether the read ran no Python code and changed
/// nothing (the type's part remembered, the value found in a string-keyed
/// instance dict): reading again with nothing run in between finds the same.
/// Where the interpreter's own lookup is the faster one, it runs for every
/// type but where a miss is certain (certainMiss), and `quiet` is claimed
/// only for an object of `own` (see readsQuietly), told before the read.
[[gnu::always_inline]] inline Ref attribute(Borrowed obj, const Name& name, bool* quiet = nullptr,
                                          PyTypeObject* own = nullptr) {
    if (quiet) *quiet = false;
    PyTypeObject* type = Py_TYPE(obj);
    if (!interp::kOwnAttributeLookup) {
        if (quiet) *quiet = own && readsQuietly(obj, own, name);
        if (__builtin_expect(certainMiss(type, name), 0)) return missingAttribute(type, obj, name);
        if (interp::kSlotAttributes) return slotAttribute(obj, name);
        return Ref::steal(PyObject_GetAttr(obj, name.get()));
    }
    if (type->tp_getattro != PyObject_GenericGetAttr || !type->tp_dict) {
        return Ref::steal(PyObject_GetAttr(obj, name.get()));
    }
    bool remembered;
    Borrowed onType = typeLookup(type, name, &remembered);
    if (remembered && !onType) {
        // Nothing on the type, known without running code, and no instance
        // dict or one of string keys, whose search runs no code: the
        // instance dict alone answers, and nothing need be held meanwhile.
        Borrowed dict = interp::instanceDict(obj);
        if (!dict || interp::stringKeyed(dict)) {
            Borrowed value = dict ? dictItem(dict, name) : nullptr;
            if (!value) return missingAttribute(type, obj, name);
            if (quiet) *quiet = true;
            return Ref::borrow(value);
        }
    }
    return attributeThroughType(obj, name, type, onType);
}

}  // namespace modkit
