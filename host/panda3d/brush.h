// The PNMBrush type: pens made by its static factory methods, compared by identity of the pen.
#pragma once

#include <memory>

#include "host/panda3d/paint.h"
#include "modkit/ref.h"

namespace host::panda {

/// The pen held by `o` if it is a PNMBrush, else null (no error set).
const std::shared_ptr<const Brush>* brushOf(modkit::Borrowed o) noexcept;
/// A new PNMBrush wrapper of `pen`: wrappers of one pen compare equal.
modkit::Ref wrapBrush(std::shared_ptr<const Brush> pen) noexcept;
/// The painter's first pen and fill: makePixel((0, 0, 0, 1)) and makeTransparent().
std::shared_ptr<const Brush> defaultPen();
std::shared_ptr<const Brush> transparentPen();
/// Readies PNMBrush and binds it in the module; false with an error set on failure.
bool addBrushType(modkit::Borrowed module);

}  // namespace host::panda
