// PNG files to and from a Raster, through libpng.
#pragma once

#include <string>

#include "host/panda3d/raster.h"

namespace host::panda {

/// Writes an 8-bit PNG with the image's own channels; returns an empty string or what went wrong.
std::string writePng(const Raster& image, const char* path);
/// Replaces the image with the PNG's pixels (alpha dropped); returns an empty string or what went wrong.
std::string readPng(Raster& image, const char* path);

}  // namespace host::panda
