// Item access with a C index, as the interpreter's subscription does it,
// with direct paths for exact lists and tuples.
#pragma once

#include "modkit/ref.h"

namespace modkit {

/// o[i] for a small non-negative index: new reference, or null with the error set.
Ref getItem(Borrowed o, Py_ssize_t i);

/// o[i] = value; false with the error set.
bool setItem(Borrowed o, Py_ssize_t i, Borrowed value);

}  // namespace modkit
