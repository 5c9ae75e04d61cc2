// Pens and how they are stamped into a Raster: points and clipped lines.
#pragma once

#include "host/panda3d/raster.h"

namespace host::panda {

struct Brush {
    enum class Kind { Transparent, Pixel, Spot };
    Kind kind = Kind::Transparent;
    Colour colour{};
    float alpha = 1.0f;   // 1 = opaque
    double radius = 0.0;  // spots only, in pixels
    bool fuzzy = false;   // spots only: opacity falls off towards the rim
};

/// Largest spot radius accepted; bigger pens would only cost time.
constexpr double maxSpotRadius = 1000.0;

/// Stamps the pen centred on (x, y); pixel (i, j) covers [i, i+1) x [j, j+1).
/// Whatever falls outside the image is skipped; non-finite points paint nothing.
void stamp(Raster& image, const Brush& pen, double x, double y) noexcept;
/// Stamps the pen at unit steps from (x1, y1) to (x2, y2), both ends included, after
/// clipping the segment to the image grown by the pen's reach. NaN draws nothing;
/// infinities are taken as the farthest finite coordinates.
void drawLine(Raster& image, const Brush& pen, double x1, double y1, double x2, double y2) noexcept;

}  // namespace host::panda
