// Registration of the PNMPainter type.
#pragma once

#include "modkit/ref.h"

namespace host::panda {

/// Readies PNMPainter and binds it in the module; false with an error set on failure.
bool addPainterType(modkit::Borrowed module);

}  // namespace host::panda
