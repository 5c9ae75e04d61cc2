// The 8-bit RGB pixel store behind PNMImage.
#include "host/panda3d/raster.h"

#include <algorithm>
#include <cmath>

namespace host::panda {
namespace {

std::uint8_t toByte(float v) noexcept { return static_cast<std::uint8_t>(std::lround(unit(v) * 255.0f)); }

}  // namespace

float unit(double v) noexcept {
    if (!(v > 0.0)) return 0.0f;  // NaN too
    return v < 1.0 ? static_cast<float>(v) : 1.0f;
}

bool Raster::validSize(long x, long y) noexcept {
    return x >= 0 && y >= 0 && x <= maxSide && y <= maxSide && x * y <= maxPixels;
}

void Raster::resize(int x, int y) {
    rgb_.assign(std::size_t(x) * y * 3, 0);
    xsize_ = x;
    ysize_ = y;
}

void Raster::assign(int x, int y, std::vector<std::uint8_t>&& rgb) noexcept {
    rgb_ = std::move(rgb);
    xsize_ = x;
    ysize_ = y;
}

Colour Raster::get(int x, int y) const noexcept {
    const std::uint8_t* p = &rgb_[(std::size_t(y) * xsize_ + x) * 3];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
}

void Raster::set(int x, int y, const Colour& c) noexcept {
    std::uint8_t* p = at(x, y);
    for (int k = 0; k < 3; ++k) p[k] = toByte(c[k]);
}

void Raster::fill(const Colour& c) noexcept {
    const std::uint8_t b[3] = {toByte(c[0]), toByte(c[1]), toByte(c[2])};
    for (std::size_t i = 0; i < rgb_.size(); i += 3) std::copy(b, b + 3, &rgb_[i]);
}

void Raster::blend(int x, int y, const Colour& c, float alpha) noexcept {
    std::uint8_t* p = at(x, y);
    for (int k = 0; k < 3; ++k) p[k] = toByte(p[k] / 255.0f + (c[k] - p[k] / 255.0f) * alpha);
}

std::size_t Raster::countPainted() const noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < rgb_.size(); i += 3) n += (rgb_[i] | rgb_[i + 1] | rgb_[i + 2]) != 0;
    return n;
}

}  // namespace host::panda
