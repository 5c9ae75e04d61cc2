// The string-keyed dict lookup function, taken from a dict of our own.
#include "modkit/lookup.h"

namespace modkit {

namespace {

/// An empty dict made at import and kept for the process: a new dict starts
/// with the lookup function that every dict keeps while its keys are all strings.
class EmptyDict final : public Constant {
    PyObject* make() const override { return PyDict_New(); }
};

const EmptyDict emptyDict;

}  // namespace

PyDictEntry* (*stringKeysLookup())(PyDictObject*, PyObject*, long) {
    Borrowed d = emptyDict.get();
    return d ? reinterpret_cast<PyDictObject*>(d)->ma_lookup : nullptr;
}

}  // namespace modkit
