// Reading dicts and instance dicts the way the interpreter's own lookups do.
// Python 2's dict layout is read directly (a dict whose keys are all strings
// keeps a lookup function of its own, whose search cannot run Python code);
// Python 3 is asked through its API, whose attribute lookup already keeps a
// method cache and reads instance values in place.
#pragma once

#include <cstdint>

#include "modkit/interp/text.h"

namespace modkit {
namespace interp {

/// Whether our own generic attribute lookup (with its remembered type part)
/// beats the interpreter's: on Python 2 it does; on Python 3 the type's own
/// lookup is as fast and knows the instance layouts we would have to guess.
inline constexpr bool kOwnAttributeLookup = !kPython3;

#if PY_MAJOR_VERSION < 3
/// A dict's own lookup function.
using DictLookup = PyDictEntry* (*)(PyDictObject*, PyObject*, long);
extern DictLookup stringKeysLookup;  // set by readDictLayout()
#endif

/// Reads what stringKeyed() compares with, once at import; false with the error set.
bool readDictLayout();

/// Whether `dict` is an exact dict searched the way a dict whose keys are
/// all strings is: a search for a string then compares strings only. Never
/// claimed on Python 3.
inline bool stringKeyed(PyObject* dict) noexcept {
#if PY_MAJOR_VERSION >= 3
    static_cast<void>(dict);
    return false;
#else
    return PyDict_CheckExact(dict) && reinterpret_cast<PyDictObject*>(dict)->ma_lookup == stringKeysLookup;
#endif
}

/// dict[name] or null, no error set, as PyDict_GetItem finds it, for an
/// interned str `name`. On Python 2 a dict whose keys are all strings is
/// searched by its own lookup function at once: that search compares strings
/// only and cannot fail or run Python code.
inline PyObject* dictItem(PyObject* dict, PyObject* name) {
#if PY_MAJOR_VERSION < 3
    PyDictObject* d = reinterpret_cast<PyDictObject*>(dict);
    const long hash = cachedHash(name);
    if (stringKeyed(dict) && hash != -1) {
        // The search's first probe: an empty slot ends it (no such key), and
        // an interned name is usually found there by identity.
        const PyDictEntry* first = &d->ma_table[static_cast<size_t>(hash) & static_cast<size_t>(d->ma_mask)];
        if (!first->me_key || first->me_key == name) return first->me_value;
        return d->ma_lookup(d, name, hash)->me_value;
    }
    return PyDict_GetItem(dict, name);
#else
    // Without PyDict_GetItem's setting aside of a pending exception, which no caller has.
    PyObject* value = PyDict_GetItemWithError(dict, name);
    if (!value && PyErr_Occurred()) PyErr_Clear();
    return value;
#endif
}

/// Whether instances of `type` can have an instance dict at all.
inline bool mayHaveInstanceDict(PyTypeObject* type) noexcept {
#if PY_VERSION_HEX >= 0x030B0000
    if (PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT)) return true;
#endif
    return type->tp_dictoffset != 0;
}

/// Whether a search of `obj`'s instance attributes for an exact str runs no
/// Python code: they are kept where only exact str keys can be (the
/// interpreter's values in place, or a dict sharing its type's str keys), or
/// there are none. Python 3 only; read without making the dict the
/// interpreter would make for a caller that asks for it.
inline bool instanceSearchIsQuiet(PyObject* obj) noexcept {
#if PY_MAJOR_VERSION < 3
    static_cast<void>(obj);
    return false;
#else
    PyObject* dict;
#if PY_VERSION_HEX >= 0x030B0000
    if (PyType_HasFeature(Py_TYPE(obj), Py_TPFLAGS_MANAGED_DICT)) {
        // The word three before the object: its dict (3.11, 3.13), or on 3.12
        // its dict or, with the low bit set, its values in place.
        const std::uintptr_t word = reinterpret_cast<std::uintptr_t*>(obj)[-3];
        if (PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030D0000 && (word & 1)) return true;
        dict = reinterpret_cast<PyObject*>(word);
    } else
#endif
    {
        if (Py_TYPE(obj)->tp_dictoffset == 0) return true;
        PyObject** slot = _PyObject_GetDictPtr(obj);
        dict = slot ? *slot : nullptr;
    }
    // A dict that shares its keys keeps exact str keys alone: any other key
    // makes it a dict of its own.
    return !dict || (PyDict_CheckExact(dict) && reinterpret_cast<PyDictObject*>(dict)->ma_values);
#endif
}

/// The generic lookup's AttributeError for `name` (whose text is
/// `nameText`) missing on `obj`, of `type` when the lookup began, worded as
/// this interpreter words it and, where it does, with the name and the
/// object attached to it.
[[gnu::cold]] void raiseMissingAttribute(PyTypeObject* type, PyObject* obj, PyObject* name, const char* nameText);

/// The instance dict of `obj` (borrowed, may be null), as the generic lookup
/// finds it. Only our own lookup (kOwnAttributeLookup) asks for it.
inline PyObject* instanceDict(PyObject* obj) {
#if PY_MAJOR_VERSION < 3
    if (!PyType_HasFeature(Py_TYPE(obj), Py_TPFLAGS_HAVE_CLASS)) return nullptr;
#endif
    const Py_ssize_t offset = Py_TYPE(obj)->tp_dictoffset;
    if (offset > 0) return *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj) + offset);
    if (offset == 0) return nullptr;
    PyObject** slot = _PyObject_GetDictPtr(obj);
    return slot ? *slot : nullptr;
}

}  // namespace interp
}  // namespace modkit
