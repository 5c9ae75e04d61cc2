// Lookup of module globals at call time.
#include "modkit/globals.h"

#include "modkit/lookup.h"
#include "modkit/module.h"

namespace modkit {

Ref lookupBuiltin(const Name& name) {
    Ref builtin = Ref::steal(PyObject_GetAttr(builtins(), name.get()));
    if (!builtin && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Format(PyExc_NameError, "name '%.200s' is not defined", name.text());
    }
    return builtin;
}

}  // namespace modkit
