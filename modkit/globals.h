// Module-level names looked up when the statement that uses them runs.
#pragma once

#include "modkit/constants.h"
#include "modkit/interp/dicts.h"
#include "modkit/state.h"

namespace modkit {

/// The builtins' `name`, for a global the module namespace does not have;
/// else NameError "name '...' is not defined".
Ref lookupBuiltin(const Name& name);

/// The module namespace first, then the builtins; else NameError
/// "name '...' is not defined". New reference, or null with the error set.
inline Ref lookupGlobal(const Name& name) {
    if (Borrowed found = interp::dictItem(moduleDict(), name.get())) return Ref::borrow(found);
    return lookupBuiltin(name);
}

}  // namespace modkit
