// The string-keyed dict lookup function, taken from a dict of our own.
#include "modkit/lookup.h"

namespace modkit {

namespace detail {
DictLookup stringKeysLookup = nullptr;
}  // namespace detail

namespace {

/// An empty dict made at import and kept for the process: a new dict starts
/// with the lookup function that every dict keeps while its keys are all strings.
class EmptyDict final : public Constant {
    PyObject* make() const override {
        PyObject* d = PyDict_New();
        if (d) detail::stringKeysLookup = reinterpret_cast<PyDictObject*>(d)->ma_lookup;
        return d;
    }
};

const EmptyDict emptyDict;

}  // namespace

}  // namespace modkit
