// Registration of the single-precision vector types (Vec2, LPoint2f, LPoint3f).
#pragma once

#include "modkit/ref.h"

namespace host::panda {

/// Readies the vector types and binds them in the module; false with an error set on failure.
bool addVecTypes(modkit::Borrowed module);

}  // namespace host::panda
