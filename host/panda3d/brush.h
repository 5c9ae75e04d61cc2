// The PNMBrush type: immutable pens made by its static factory methods.
#pragma once

#include "host/panda3d/paint.h"
#include "modkit/ref.h"

namespace host::panda {

/// The pen held by `o` if it is a PNMBrush, else null (no error set).
const Brush* brushOf(modkit::Borrowed o) noexcept;
/// A new PNMBrush holding `pen`.
modkit::Ref makeBrush(const Brush& pen) noexcept;
/// Readies PNMBrush and binds it in the module; false with an error set on failure.
bool addBrushType(modkit::Borrowed module);

}  // namespace host::panda
