// The engine's single-precision vector types: LVecBase2f/3f/4f, LVector2f/3f (Vec2), LPoint2f/3f.
#pragma once

#include "modkit/ref.h"

namespace host::panda {

/// Readies the vector types and binds them in the module; false with an error set on failure.
bool addVecTypes(modkit::Borrowed module);

/// A new LVecBase3f / LVecBase4f holding the values, or null with an error set.
modkit::Ref makeVecBase3(float x, float y, float z);
modkit::Ref makeVecBase4(float x, float y, float z, float w);

}  // namespace host::panda
