// The PNMImage type: an RGB image that painters draw into and PNG files round-trip through.
#pragma once

#include "host/panda3d/raster.h"
#include "modkit/ref.h"

namespace host::panda {

/// The pixels of `o` if it is a PNMImage, else null (no error set).
Raster* rasterOf(modkit::Borrowed o) noexcept;
/// Readies PNMImage and binds it in the module; false with an error set on failure.
bool addImageType(modkit::Borrowed module);

}  // namespace host::panda
