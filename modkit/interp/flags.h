// The interpreter's command-line flags that change what our functions do.
#pragma once

#include "modkit/interp/version.h"

namespace modkit {
namespace interp {

/// Whether assertions are skipped (python -O): sys.flags.optimize on Python 3,
/// read once by readFlags() at import; the interpreter's own flag on Python 2.
bool optimizing() noexcept;

/// Reads the flags optimizing() answers from; false with the error set.
bool readFlags();

}  // namespace interp
}  // namespace modkit
