// Pens and how the painter lays them into a Raster: stamps, the step walk of a line, and the
// blending rules of each effect. Every number is float32, one rounding per operation; the few
// steps that mix in a double constant are done in double and narrowed once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/panda3d/raster.h"

namespace host::panda {

/// How a pen combines with what is already there; the numbers are the public constants.
enum class Effect : int { Set = 0, Blend = 1, Darken = 2, Lighten = 3, Add = 4 };

/// The n x n RGBA image of a round pen: one quadrant of cells, mirrored about the centre.
class SpotImage {
public:
    /// `n` = ceil(2 x radius) > 0; colours are RGBA and not yet clamped. Throws std::bad_alloc.
    SpotImage(int n, float radius, bool fuzzy, const float (&inside)[4], const float (&outside)[4]);
    int size() const noexcept { return n_; }
    /// The stored RGBA bytes of brush pixel (x, y), 0 <= x, y < size().
    void pixel(int x, int y, std::uint8_t (&out)[4]) const noexcept;

private:
    void computeCell(int i, int j, std::uint8_t* out) const noexcept;
    int n_, half_;  // half_ = ceil(n / 2): the quadrant's side
    float step_, inner_, outer_;
    float fg_[4], bg_[4];
    std::vector<std::uint8_t> cells_;  // half_ x half_ RGBA; empty for a brush too big to keep
};

/// A brush image pixel as a stamp reads it.
struct BrushPixel {
    float c[3];
    float a;  // 1 for a brush image without alpha
};

struct Brush {
    enum class Kind { Transparent, Pixel, Image };
    Kind kind = Kind::Transparent;
    int effect = int(Effect::Blend);  // any int: unknown effects paint nothing
    float colour[4] = {0, 0, 0, 1};   // pixel pens
    float xc = 0, yc = 0;             // the brush centre, in brush pixels
    std::shared_ptr<const SpotImage> spot;   // image pens: either a spot...
    std::shared_ptr<const Raster> image;     // ...or a copied image
    bool hasAlpha = true;                    // image pens: whether the brush image has alpha
    std::shared_ptr<const std::vector<BrushPixel>> pixels;  // image pens up to maxDecoded pixels, read
    int width() const noexcept;
    int height() const noexcept;
    /// Brush image pixel (x, y) as a stamp reads it.
    BrushPixel pixel(int x, int y) const noexcept;
    /// Reads every pixel of a brush image once, for stamps to take them as they are; throws
    /// std::bad_alloc. Bigger brushes are read as stamped.
    void decode();
    static constexpr long maxDecoded = 1L << 16;
};

/// Largest spot size (ceil(2 x radius)) accepted: the engine's own allocation fails above it.
constexpr int maxSpotSize = 46340;

/// The pen of makeSpot: false if its size does not fit (NaN, inf, above maxSpotSize);
/// throws std::bad_alloc.
bool makeSpotBrush(float radius, bool fuzzy, const float (&colour)[4], int effect, Brush& out);

/// Draws the pen from (xa, ya) to (xb, yb) as the engine does: the same stamps, in the same
/// order, with the same strengths. Steps whose stamp lies wholly outside are skipped, so a
/// walk of 2^32 steps costs no more than one across the image.
void drawLine(Raster& image, const Brush& pen, float xa, float ya, float xb, float yb) noexcept;

}  // namespace host::panda
