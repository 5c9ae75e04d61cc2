// Module-level names looked up when the statement that uses them runs.
#pragma once

#include "modkit/constants.h"

namespace modkit {

/// The module namespace first, then the builtins; else NameError
/// "name '...' is not defined". New reference, or null with the error set.
Ref lookupGlobal(const Name& name);

}  // namespace modkit
