// The string-keyed dict lookup function, taken from a dict of our own.
#include "modkit/interp/dicts.h"

namespace modkit {
namespace interp {

#if PY_MAJOR_VERSION < 3
DictLookup stringKeysLookup = nullptr;
#endif

bool readDictLayout() {
#if PY_MAJOR_VERSION < 3
    // A new dict starts with the lookup function that every dict keeps while
    // its keys are all strings.
    Ref d = Ref::steal(PyDict_New());
    if (!d) return false;
    stringKeysLookup = reinterpret_cast<PyDictObject*>(d.get())->ma_lookup;
#endif
    return true;
}

}  // namespace interp
}  // namespace modkit
