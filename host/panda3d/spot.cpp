// The brush image of a round pen: four-corner coverage of each cell against a hard or soft edge.
#include <cmath>

#include "host/panda3d/paint.h"

namespace host::panda {
namespace {

/// Quadrants kept as bytes up to this many cells (4 MB); bigger brushes compute cells as stamped.
constexpr long keptCells = 1L << 20;

/// The colour of one cell corner at squared distance `d2` from the centre, channel k.
float cornerChannel(float d2, float inner, float outer, const float* fg, const float* bg, int k) noexcept {
    const float d = std::sqrt(d2);
    if (d > outer) return bg[k];
    if (!(d > inner)) return fg[k];
    const float u = (d - inner) / (outer - inner);
    const float u2 = u * u;
    const float t = (3.0f * u2) - ((2.0f * u) * u2);
    return fg[k] + t * (bg[k] - fg[k]);
}

}  // namespace

SpotImage::SpotImage(int n, float radius, bool fuzzy, const float (&inside)[4], const float (&outside)[4])
    : n_(n), half_((n + 1) / 2) {
    // Distances are in units of half the brush: one pixel is 2/n of them.
    step_ = static_cast<float>(2.0 / n);
    const float h = float(n) * 0.5f;
    outer_ = h / radius;
    inner_ = fuzzy ? 0.0f : outer_;
    for (int k = 0; k < 4; ++k) {
        fg_[k] = inside[k];
        bg_[k] = outside[k];
    }
    if (long(half_) * half_ > keptCells) return;
    cells_.resize(std::size_t(half_) * half_ * 4);
    for (int j = 0; j < half_; ++j)
        for (int i = 0; i < half_; ++i) computeCell(i, j, &cells_[(std::size_t(j) * half_ + i) * 4]);
}

void SpotImage::computeCell(int i, int j, std::uint8_t* out) const noexcept {
    const float x = float(i) * step_, y = float(j) * step_;
    const float x1 = x + step_, y1 = y + step_;
    const float d2[4] = {x1 * x1 + y1 * y1, x * x + y * y, x1 * x1 + y * y, x * x + y1 * y1};  // out, in, a, b
    const float in2 = inner_ * inner_, out2 = outer_ * outer_;
    bool allIn = true, allOut = true;
    for (float d : d2) {
        allIn = allIn && d <= in2;
        allOut = allOut && d > out2;
    }
    for (int k = 0; k < 4; ++k) {
        float v;
        if (allIn) {
            v = fg_[k];
        } else if (allOut) {
            v = bg_[k];
        } else {
            // (((out + in) + a) + b): the order the sum is rounded in.
            float sum = cornerChannel(d2[0], inner_, outer_, fg_, bg_, k);
            for (int c = 1; c < 4; ++c) sum = sum + cornerChannel(d2[c], inner_, outer_, fg_, bg_, k);
            v = sum * 0.25f;
        }
        out[k] = colourByte(v);
    }
}

void SpotImage::pixel(int x, int y, std::uint8_t (&out)[4]) const noexcept {
    // Pixels right of and below the middle mirror the quadrant outwards, the rest inwards.
    const int c0 = n_ / 2;
    const int i = x >= c0 ? x - c0 : half_ - 1 - x, j = y >= c0 ? y - c0 : half_ - 1 - y;
    if (cells_.empty()) {
        computeCell(i, j, out);
        return;
    }
    const std::uint8_t* c = &cells_[(std::size_t(j) * half_ + i) * 4];
    for (int k = 0; k < 4; ++k) out[k] = c[k];
}

bool makeSpotBrush(float radius, bool fuzzy, const float (&colour)[4], int effect, Brush& out) {
    const float size = std::ceil(2.0f * radius);
    if (!std::isfinite(size) || size > float(maxSpotSize)) return false;
    const int n = size > 0.0f ? static_cast<int>(size) : 0;
    out = Brush{};
    out.kind = Brush::Kind::Image;
    out.effect = effect;
    const float h = float(n) * 0.5f;
    out.xc = out.yc = h;
    if (n <= 0) return true;  // paints nothing
    float outside[4] = {0, 0, 0, 0};
    if (effect == int(Effect::Blend)) {
        for (int k = 0; k < 3; ++k) outside[k] = colour[k];
    } else if (effect == int(Effect::Darken)) {
        for (float& v : outside) v = 1.0f;
    }
    out.spot = std::make_shared<const SpotImage>(n, radius, fuzzy, colour, outside);
    out.decode();
    return true;
}

BrushPixel Brush::pixel(int x, int y) const noexcept {
    if (pixels) return (*pixels)[std::size_t(y) * width() + x];
    if (spot) {
        std::uint8_t b[4];
        spot->pixel(x, y, b);
        return {{fromByte(b[0]), fromByte(b[1]), fromByte(b[2])}, fromByte(b[3])};
    }
    const Colour c = image->get(x, y);
    return {{c[0], c[1], c[2]}, image->alpha(x, y, 1.0f)};
}

void Brush::decode() {
    hasAlpha = spot || (image && image->hasAlpha());
    const long w = width(), h = height();
    if (w * h > maxDecoded) return;
    auto all = std::make_shared<std::vector<BrushPixel>>();
    all->reserve(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) all->push_back(pixel(x, y));
    pixels = std::move(all);
}

int Brush::width() const noexcept {
    if (kind == Kind::Pixel) return 1;
    if (spot) return spot->size();
    return image ? image->xsize() : 0;
}

int Brush::height() const noexcept {
    if (kind == Kind::Pixel) return 1;
    if (spot) return spot->size();
    return image ? image->ysize() : 0;
}

}  // namespace host::panda
