// Object and type machinery whose spelling or rules differ between
// interpreter versions: static types, binding a function to an instance,
// built-in functions, the collector's tracking, the class statement.
#pragma once

#include <cstddef>

#include "modkit/interp/version.h"
#include "modkit/ref.h"

namespace modkit {
namespace interp {

/// How many recursion levels the interpreter's init step counts while it
/// runs a class's Python-level __init__: Python 2 calls a bound method, which
/// calls the function; Python 3 calls the function with self put first.
inline constexpr int kInitCallLevels = kPython3 ? 1 : 2;

/// Whether functions have the func_* aliases of their attributes (Python 2 only).
inline constexpr bool kFunctionAliases = !kPython3;

/// Whether functions are pickled by their qualified name (Python 3) rather
/// than by their name.
inline constexpr bool kPickleByQualifiedName = kPython3;

/// Whether a built-in function's signature is read from the start of its
/// method-table docstring, "name(sig)\n--\n\n", which __doc__ then leaves
/// out (Python 3); Python 2 would show such a docstring as it is.
inline constexpr bool kSignaturesInDocs = kPython3;

/// Whether `type`'s version tag is valid: the interpreter drops it whenever
/// the type, its bases or its MRO change. From 3.12 on a dropped tag is 0
/// (3.13 no longer sets the flag); before, the flag tells.
inline bool versionTagValid(PyTypeObject* type) noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    return type->tp_version_tag != 0;
#else
    return PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG);
#endif
}

/// What writing a function's read-only attribute raises (with "readonly attribute").
inline PyObject* readonlyAttributeError() noexcept {
#if PY_MAJOR_VERSION >= 3
    return PyExc_AttributeError;
#else
    return PyExc_TypeError;
#endif
}

/// obj.__dict__ for an object whose dict is kept in `slot`: made on first use.
inline PyObject* dictAttribute(PyObject* obj, PyObject*& slot) {
#if PY_MAJOR_VERSION >= 3
    static_cast<void>(slot);
    return PyObject_GenericGetDict(obj, nullptr);
#else
    static_cast<void>(obj);
    if (!slot) slot = PyDict_New();
    return Ref::borrow(slot).release();
#endif
}

/// obj.__dict__ = value (null: del), with the interpreter's own checks and
/// messages for a function's dict.
inline int setDictAttribute(PyObject* obj, PyObject*& slot, PyObject* value) {
#if PY_MAJOR_VERSION >= 3
    static_cast<void>(slot);
    return PyObject_GenericSetDict(obj, value, nullptr);
#else
    static_cast<void>(obj);
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "function's dictionary may not be deleted");
        return -1;
    }
    if (!PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "setting function's dictionary to a non-dict");
        return -1;
    }
    Ref old = Ref::adopt(slot);  // released last: releasing it may run code that reads the slot
    slot = Ref::borrow(value).release();
    return 0;
#endif
}

/// Gives a static type object its one reference: it is never freed.
inline void holdStatic(PyTypeObject& type) noexcept {
#if PY_MAJOR_VERSION >= 3
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
#else
    type.ob_refcnt = 1;
#endif
}

/// Whether the type has the slots of a new-style class (tp_descr_get and
/// the rest): always on Python 3.
inline bool hasClassSlots(PyTypeObject* type) noexcept {
#if PY_MAJOR_VERSION >= 3
    static_cast<void>(type);
    return true;
#else
    return PyType_HasFeature(type, Py_TPFLAGS_HAVE_CLASS);
#endif
}

/// Whether the type's binary number slots take operands of other types as
/// they are (Python 2 asks for a flag; Python 3 always does).
inline bool takesMixedOperands(PyTypeObject* type) noexcept {
#if PY_MAJOR_VERSION >= 3
    static_cast<void>(type);
    return true;
#else
    return PyType_HasFeature(type, Py_TPFLAGS_CHECKTYPES);
#endif
}

/// A function `f` found on a class, bound as a Python function binds: to an
/// instance, a bound method; from the class itself (obj None or null) an
/// unbound method on Python 2 and the function itself on Python 3.
inline PyObject* bindFunction(PyObject* f, PyObject* obj, PyObject* type) {
    if (obj == Py_None) obj = nullptr;
#if PY_MAJOR_VERSION >= 3
    static_cast<void>(type);
    if (!obj) return Ref::borrow(f).release();
    return PyMethod_New(f, obj);
#else
    return PyMethod_New(f, obj, type);
#endif
}

/// Whether `f` is a built-in function made from `def` without a self.
inline bool isBuiltinOf(PyObject* f, const PyMethodDef* def) noexcept {
    return f && PyCFunction_Check(f) && reinterpret_cast<PyCFunctionObject*>(f)->m_ml == def &&
           !PyCFunction_GET_SELF(f);
}

/// Starts the collector's tracking of `o`, just made: inline where the
/// interpreter lets us, as its own types do it.
inline void track(PyObject* o) noexcept {
#if PY_MAJOR_VERSION >= 3
    PyObject_GC_Track(o);
#else
    _PyObject_GC_TRACK(o);
#endif
}

/// Stops tracking `o`, which its dealloc is about to free.
inline void untrack(PyObject* o) noexcept {
#if PY_MAJOR_VERSION >= 3
    PyObject_GC_UnTrack(o);
#else
    _PyObject_GC_UNTRACK(o);
#endif
}

/// The metaclass a class statement with the one base `base` and the
/// namespace `ns` picks: Python 2 takes the namespace's __metaclass__, else
/// the base's __class__ (its type if it has none); Python 3 takes the base's type.
Ref classStatementMetaclass(PyObject* ns, PyObject* base);

/// The interpreter's builtins module: __builtin__ on Python 2, builtins on 3 (borrowed).
inline PyObject* builtinsModule() {
#if PY_MAJOR_VERSION >= 3
    return PyImport_AddModule("builtins");
#else
    return PyImport_AddModule("__builtin__");
#endif
}

/// Gives `list`, an exact list with no storage yet (one that never held an
/// item), storage for `room` items: appending that many makes no
/// allocation. Does nothing, and sets no error, when the list has storage or
/// there is no memory for it: it then grows as lists do.
inline void makeRoom(PyObject* list, Py_ssize_t room) noexcept {
    PyListObject* l = reinterpret_cast<PyListObject*>(list);
    if (l->ob_item || room <= 0) return;
    // The allocator the list's own resizing and deallocation use.
    void* items = PyMem_Malloc(static_cast<std::size_t>(room) * sizeof(PyObject*));
    if (!items) return;
    l->ob_item = static_cast<PyObject**>(items);
    l->allocated = room;
}

/// list.append(item) on an exact list: stored in place while the list has
/// room, else through PyList_Append (which grows it); -1 with the error set
/// on failure.
inline int appendToList(PyObject* list, PyObject* item) noexcept {
    PyListObject* l = reinterpret_cast<PyListObject*>(list);
    const Py_ssize_t n = PyList_GET_SIZE(list);
    if (l->allocated > n) {
        Py_INCREF(item);
        PyList_SET_ITEM(list, n, item);
#if PY_MAJOR_VERSION >= 3
        Py_SET_SIZE(l, n + 1);
#else
        Py_SIZE(l) = n + 1;
#endif
        return 0;
    }
    return PyList_Append(list, item);
}

}  // namespace interp
}  // namespace modkit
