// The 8-bit pixel store behind PNMImage: sizes, channels and fills.
#include "host/panda3d/raster.h"

#include <algorithm>

namespace host::panda {

// Holds an image as one packed byte vector, row after row, with alpha as the last byte of a pixel
// that has it. resize, assign and addAlpha change the bytes together with the fields that describe
// them, and the fills step through by channels_, so the vector's length must match the sizes. unit
// clamps a number to 0..1.
float unit(double v) noexcept {
    if (!(v > 0.0)) return 0.0f;  // NaN too
    return v < 1.0 ? static_cast<float>(v) : 1.0f;
}

bool Raster::validSize(long x, long y) noexcept {
    return x >= 0 && y >= 0 && x <= maxSide && y <= maxSide && x * y <= maxPixels;
}

void Raster::resize(int x, int y, int channels) {
    // The allocation comes first, so if it throws the old sizes still stand.
    bytes_.assign(std::size_t(x) * y * channels, 0);
    xsize_ = x;
    ysize_ = y;
    channels_ = channels;
}

void Raster::assign(int x, int y, int channels, std::vector<std::uint8_t>&& bytes) noexcept {
    bytes_ = std::move(bytes);
    xsize_ = x;
    ysize_ = y;
    channels_ = channels;
}

void Raster::addAlpha() {
    if (hasAlpha()) return;
    const int from = channels_, to = channels_ + 1;
    // The new alpha bytes stay 0.
    std::vector<std::uint8_t> wider(std::size_t(xsize_) * ysize_ * to, 0);
    for (std::size_t i = 0, n = std::size_t(xsize_) * ysize_; i < n; ++i)
        std::copy_n(&bytes_[i * from], from, &wider[i * to]);
    bytes_ = std::move(wider);
    channels_ = to;
}

void Raster::fill(const Colour& c) noexcept {
    const std::uint8_t b[3] = {colourByte(c[0]), colourByte(c[1]), colourByte(c[2])};
    const int colours = isGrey() ? 1 : 3;
    // A grey image takes the third component of the colour.
    const std::uint8_t* from = isGrey() ? b + 2 : b;
    for (std::size_t i = 0; i < bytes_.size(); i += channels_) std::copy_n(from, colours, &bytes_[i]);
}

void Raster::fillAlpha(float a) noexcept {
    if (!hasAlpha()) return;
    const std::uint8_t v = alphaByte(a);
    // Starts at the first pixel's last byte, its alpha.
    for (std::size_t i = channels_ - 1; i < bytes_.size(); i += channels_) bytes_[i] = v;
}

}  // namespace host::panda
