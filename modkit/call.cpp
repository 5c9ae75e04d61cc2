// Calls with borrowed positional arguments, and method calls that skip making
// the bound method.
#include "modkit/call.h"

#include "modkit/interp/calls.h"
#include "modkit/lookup.h"

namespace modkit {

namespace {

/// The Python function that obj.<name> would bind to obj, or null: the type
/// takes the generic attribute lookup, its attribute is a Python function (a
/// non-data descriptor) and the instance dict, which comes first, has no such
/// name. Calling it with obj first is what calling the bound method does.
Ref methodFunction(Borrowed obj, const Name& name) {
    PyTypeObject* type = Py_TYPE(obj);
    if (type->tp_getattro != PyObject_GenericGetAttr || !type->tp_dict) return Ref();
    Borrowed function = typeLookup(type, name);
    if (!function || !PyFunction_Check(function)) return Ref();
    Borrowed own = interp::instanceDict(obj);
    if (!own || interp::stringKeyed(own)) {
        // Searching a dict of string keys runs no code: nothing to hold meanwhile.
        if (own && dictItem(own, name)) return Ref();
        return Ref::borrow(function);
    }
    Ref held = Ref::borrow(function);
    const Borrowed instance = interp::instanceDict(obj);
    Ref dict = Ref::borrow(instance);
    if (dict && dictItem(dict.get(), name)) return Ref();
    return held;
}

}  // namespace

Ref callWith(Borrowed f, std::initializer_list<Borrowed> args) { return interp::call(f, nullptr, args); }

Ref callMethodGenerically(Borrowed obj, const Name& name, std::initializer_list<Borrowed> args) {
    if (Ref function = methodFunction(obj, name)) return interp::call(function.get(), obj, args);
    Ref attr = attribute(obj, name);
    if (!attr) return attr;
    if (PyMethod_Check(attr.get()) && PyMethod_GET_SELF(attr.get())) {
        return interp::call(PyMethod_GET_FUNCTION(attr.get()), PyMethod_GET_SELF(attr.get()), args);
    }
    return callWith(attr.get(), args);
}

}  // namespace modkit
