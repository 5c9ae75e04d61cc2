// Finding a keyword argument by its parameter's name.
#include "modkit/interp/arguments.h"

namespace modkit {
namespace interp {

#if PY_MAJOR_VERSION >= 3

namespace {

/// Whether `key`, a str subclass, names `param` as the caller's keyword dict
/// would find it: equal hashes, then the key's own comparison. That may run
/// the key's code, which cannot free a value: the caller owns its stack.
bool namesLikeDictKey(PyObject* key, PyObject* param) noexcept {
    const Py_hash_t hash = PyObject_Hash(key);
    if (hash == -1 || hash != PyObject_Hash(param)) {
        PyErr_Clear();
        return false;
    }
    const int same = PyObject_RichCompareBool(key, param, Py_EQ);
    if (same < 0) PyErr_Clear();
    return same > 0;
}

}  // namespace

PyObject* Arguments::keyword(PyObject* param) const noexcept {
    const Py_ssize_t n = keywordCount();
    PyObject* const* values = items_ + count_;
    // The names compiled into a call are interned: identity is tried on every name first.
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (PyTuple_GET_ITEM(names_, i) == param) return values[i];
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* key = PyTuple_GET_ITEM(names_, i);
        if (PyUnicode_CheckExact(key)) {
            if (PyUnicode_Compare(key, param) == 0) return values[i];
        } else if (namesLikeDictKey(key, param)) {
            return values[i];
        }
    }
    return nullptr;
}

#else

PyObject* Arguments::keyword(PyObject* param) const noexcept { return kw_ ? PyDict_GetItem(kw_, param) : nullptr; }

#endif

}  // namespace interp
}  // namespace modkit
