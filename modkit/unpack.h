// Unpacking a result into a fixed number of names, with the interpreter's messages.
#pragma once

#include <cstddef>

#include "modkit/ref.h"

namespace modkit {

/// Takes exactly `n` items of `iterable` into `out`; false with
/// "too many values to unpack (expected n)" or "need more than k value(s) to
/// unpack" (or the iteration's own error) set.
bool unpack(Borrowed iterable, Ref* out, std::size_t n);

}  // namespace modkit
