// The signature a module-level function shows to inspect.signature() and
// help(), made from its declaration's parameters.
#pragma once

#include "modkit/args.h"
#include "modkit/ref.h"

namespace modkit {

/// "name(a, b, c=True)\n--\n\n" followed by `doc` (may be null): the docstring
/// from which the interpreter takes a built-in's signature and its __doc__.
/// `params` null: one positional-only parameter named `onlyParam`, or none
/// when that is null too. Defaults show as their repr; one the body sees as
/// null as its declared Shown text. A new str; null with the error set.
Ref signedDoc(const char* name, const Parameters* params, const char* onlyParam, const char* doc);

}  // namespace modkit
