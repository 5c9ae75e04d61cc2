// Holding a call's keyword values.
#include "modkit/keywords.h"

#include "modkit/interp/text.h"

namespace modkit {

namespace {

/// Whether matching `kw`'s keys against parameter names runs no Python code.
bool plainKeys(PyObject* kw) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kw, &pos, &key, &value)) {
        if (!interp::isPlainKeywordName(key)) return false;
    }
    return true;
}

/// A tuple of `kw`'s values, out of the collector's lists.
Ref valueTuple(PyObject* kw) {
    Ref held = Ref::steal(PyTuple_New(PyDict_Size(kw)));
    if (!held) return held;
    Py_ssize_t pos = 0, i = 0;
    PyObject *key, *value;
    while (PyDict_Next(kw, &pos, &key, &value)) PyTuple_SET_ITEM(held.get(), i++, Ref::borrow(value).release());
    PyObject_GC_UnTrack(held.get());
    return held;
}

}  // namespace

/// Holds every value of `kw`, whose keys are all plain: in place when they
/// are few, else in a tuple. False with the error set when that fails.
bool KeywordHold::holdValues(PyObject* kw) {
    if (PyDict_Size(kw) > kInline) {
        held_ = valueTuple(kw);
        return bool(held_);
    }
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kw, &pos, &key, &value)) values_[count_++] = Ref::borrow(value).release();
    return true;
}

PyObject* KeywordHold::takeDict(PyObject* kw) {
    if (PyDict_Size(kw) == 0) return kw;
    // Either holder is out of the collector's lists (gc.get_referrers,
    // gc.get_objects), so no Python code can find and empty it; nothing refers
    // back to it, so it needs no collecting.
    if (plainKeys(kw)) return holdValues(kw) ? kw : nullptr;
    // Copying may compare keys, and so run their code, but nothing is
    // borrowed from either dict yet.
    held_ = Ref::steal(PyDict_Copy(kw));
    if (held_) PyObject_GC_UnTrack(held_.get());
    return held_.get();
}

}  // namespace modkit
