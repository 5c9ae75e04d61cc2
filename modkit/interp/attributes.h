// Attribute reads and writes through the type's own slot, with what the
// interpreter's PyObject_GetAttr and PyObject_SetAttr add around that call.
#pragma once

#include "modkit/interp/version.h"
#include "modkit/ref.h"

namespace modkit {
namespace interp {

/// Whether reads and writes go straight to the type's slot: on Python 3 the
/// generic calls add only checks that an interned str name always passes
/// (and, after a failed read, the context below); Python 2 keeps them.
inline constexpr bool kSlotAttributes = kPython3;

/// After a failed read of `name` on `obj` through the type's slot: attaches
/// the name and the object to a pending AttributeError that has neither, as
/// PyObject_GetAttr does where the interpreter keeps them (3.10 on).
/// `nameKey` and `objKey` are the interned strs "name" and "obj".
[[gnu::cold]] void addAttributeContext(PyObject* obj, PyObject* name, PyObject* nameKey, PyObject* objKey);

}  // namespace interp
}  // namespace modkit
