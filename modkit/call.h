// Calls with positional arguments, and method calls that skip making the bound method.
#pragma once

#include <initializer_list>

#include "modkit/constants.h"
#include "modkit/interp/calls.h"

namespace modkit {

/// f(args...) with borrowed positional arguments: new reference or null.
Ref callWith(Borrowed f, std::initializer_list<Borrowed> args);

/// obj.<name>(args...) by our own lookup, where the interpreter has no call
/// by name: a bound method is called through its function with `obj` first,
/// as the interpreter would, without making the bound method's own argument
/// tuple.
Ref callMethodGenerically(Borrowed obj, const Name& name, std::initializer_list<Borrowed> args);

/// obj.<name>(args...): the attribute is looked up at the call.
inline Ref callMethod(Borrowed obj, const Name& name, std::initializer_list<Borrowed> args) {
    if (interp::kMethodCallsByName) return interp::callMethod(obj, name.get(), args);
    return callMethodGenerically(obj, name, args);
}

}  // namespace modkit
