// Helpers the host stand-in modules share for declaring static types and methods.
#pragma once

#include "host/common/pycompat.h"
#include "modkit/ref.h"

namespace host {

using modkit::Borrowed;
using modkit::Ref;

/// Keyword tables take char* (and Python 2's getset tables), though they are never written to.
inline char* cname(const char* s) noexcept { return const_cast<char*>(s); }

/// Adapts a function taking keywords to the slot type of a method table entry.
inline PyCFunction withKeywords(PyCFunctionWithKeywords f) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

/// Fills the common fields of a zeroed static type; the rest is set by the caller.
inline void initType(PyTypeObject& t, const char* name, Py_ssize_t basicsize, TypeFlags flags,
                     const char* doc) noexcept {
    setStaticRefcount(t);
    t.tp_name = name;
    t.tp_basicsize = basicsize;
    t.tp_flags = flags;
    t.tp_doc = doc;
}

/// Readies a type and binds it in the module under `name`; false with an error set on failure.
inline bool addType(Borrowed module, PyTypeObject& t, const char* name) {
    if (PyType_Ready(&t) < 0) return false;
    Borrowed dict = PyModule_GetDict(module);
    return dict && PyDict_SetItemString(dict, name, reinterpret_cast<PyObject*>(&t)) == 0;
}

/// Python's bool for a C++ one, as an owned reference.
inline Ref boolRef(bool b) noexcept { return modkit::immortal(b ? Py_True : Py_False); }

/// The NotImplemented singleton, for binary slots that do not handle the operands.
inline Ref notImplemented() noexcept { return modkit::immortal(Py_NotImplemented); }

}  // namespace host
