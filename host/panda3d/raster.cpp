// The 8-bit pixel store behind PNMImage and its storage rules.
#include "host/panda3d/raster.h"

#include <algorithm>

namespace host::panda {
namespace {

constexpr float byteScale = 1.0f / 255.0f;

std::uint8_t clampTrunc(double t) noexcept {
    if (!(t > 0.0)) return 0;  // NaN too
    return t >= 255.0 ? 255 : static_cast<std::uint8_t>(t);
}

}  // namespace

float fromByte(std::uint8_t v) noexcept { return float(v) * byteScale; }

std::uint8_t colourByte(float c) noexcept { return clampTrunc(c * 255.0f + 0.5f); }  // the sum is float32

std::uint8_t alphaByte(float a) noexcept {
    // Truncated straight from the double: 0.49999997 + 0.5 stays below 1.
    const float scaled = a * 255.0f;
    return clampTrunc(double(scaled) + 0.5);
}

float unit(double v) noexcept {
    if (!(v > 0.0)) return 0.0f;  // NaN too
    return v < 1.0 ? static_cast<float>(v) : 1.0f;
}

bool Raster::validSize(long x, long y) noexcept {
    return x >= 0 && y >= 0 && x <= maxSide && y <= maxSide && x * y <= maxPixels;
}

void Raster::resize(int x, int y, int channels) {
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
    std::vector<std::uint8_t> wider(std::size_t(xsize_) * ysize_ * to, 0);
    for (std::size_t i = 0, n = std::size_t(xsize_) * ysize_; i < n; ++i)
        std::copy_n(&bytes_[i * from], from, &wider[i * to]);
    bytes_ = std::move(wider);
    channels_ = to;
}

Colour Raster::get(int x, int y) const noexcept {
    const std::uint8_t* p = &bytes_[offset(x, y)];
    if (isGrey()) return {fromByte(p[0]), fromByte(p[0]), fromByte(p[0])};
    return {fromByte(p[0]), fromByte(p[1]), fromByte(p[2])};
}

float Raster::alpha(int x, int y, float missing) const noexcept {
    return hasAlpha() ? fromByte(bytes_[offset(x, y) + channels_ - 1]) : missing;
}

void Raster::set(int x, int y, const Colour& c) noexcept {
    std::uint8_t* p = &bytes_[offset(x, y)];
    if (isGrey()) {
        p[0] = colourByte(c[2]);
        return;
    }
    for (int k = 0; k < 3; ++k) p[k] = colourByte(c[k]);
}

void Raster::setAlpha(int x, int y, float a) noexcept {
    if (hasAlpha()) bytes_[offset(x, y) + channels_ - 1] = alphaByte(a);
}

void Raster::fill(const Colour& c) noexcept {
    const std::uint8_t b[3] = {colourByte(c[0]), colourByte(c[1]), colourByte(c[2])};
    const int colours = isGrey() ? 1 : 3;
    const std::uint8_t* from = isGrey() ? b + 2 : b;
    for (std::size_t i = 0; i < bytes_.size(); i += channels_) std::copy_n(from, colours, &bytes_[i]);
}

void Raster::fillAlpha(float a) noexcept {
    if (!hasAlpha()) return;
    const std::uint8_t v = alphaByte(a);
    for (std::size_t i = channels_ - 1; i < bytes_.size(); i += channels_) bytes_[i] = v;
}

}  // namespace host::panda
