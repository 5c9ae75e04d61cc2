// Holding a call's keyword values.
#include "modkit/keywords.h"

namespace modkit {

namespace {

/// Whether matching `kw`'s keys against parameter names runs no Python code.
bool plainKeys(PyObject* kw) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kw, &pos, &key, &value)) {
        if (!PyString_CheckExact(key) && !PyUnicode_CheckExact(key)) return false;
    }
    return true;
}

}  // namespace

PyObject* KeywordHold::take(PyObject* kw) {
    if (!kw || PyDict_Size(kw) == 0) return kw;
    if (plainKeys(kw)) {
        held_ = Ref::steal(PyDict_Values(kw));
        return held_ ? kw : nullptr;
    }
    held_ = Ref::steal(PyDict_Copy(kw));
    return held_.get();
}

}  // namespace modkit
