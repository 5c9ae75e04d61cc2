// Lookup of module globals at call time.
#include "modkit/globals.h"

#include "modkit/lookup.h"
#include "modkit/interp/message.h"
#include "modkit/state.h"

namespace modkit {

Ref lookupBuiltin(const Name& name) {
    Ref builtin = Ref::steal(PyObject_GetAttr(builtins(), name.get()));
    if (!builtin && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        interp::raiseMessage(PyExc_NameError, {"name '", interp::cut(name.text(), 200), "' is not defined"});
    }
    return builtin;
}

}  // namespace modkit
