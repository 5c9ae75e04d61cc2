// The pixel store behind PNMImage: 8 bits per channel, 1 (grey), 2 (grey, alpha), 3 (RGB) or
// 4 (RGBA) channels, row-major, origin at the top left.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::panda {

using Colour = std::array<float, 3>;

// Inline: the painter runs these for every pixel of every stamp.

/// A stored 8-bit value as it reads: v x float32(1/255).
inline float fromByte(std::uint8_t v) noexcept { return float(v) * (1.0f / 255.0f); }

/// Truncates a scaled channel to 0..255, NaN to 0.
template <class T>
inline std::uint8_t clampTrunc(T t) noexcept {
    if (!(t > T(0))) return 0;
    return t >= T(255) ? 255 : static_cast<std::uint8_t>(t);
}

/// A colour component as it is stored: trunc(c x 255 + 0.5), the sum in float32, clamped.
inline std::uint8_t colourByte(float c) noexcept { return clampTrunc(c * 255.0f + 0.5f); }

/// An alpha as it is stored: the half added in double and truncated from there, so that
/// 0.49999997 + 0.5 stays below 1.
inline std::uint8_t alphaByte(float a) noexcept {
    const float scaled = a * 255.0f;
    return clampTrunc(double(scaled) + 0.5);
}

class Raster {
public:
    static constexpr long maxSide = 16384;
    static constexpr long maxPixels = 1L << 26;
    /// Whether x by y is a size an image may have (keeps allocations sane).
    static bool validSize(long x, long y) noexcept;

    int xsize() const noexcept { return xsize_; }
    int ysize() const noexcept { return ysize_; }
    int channels() const noexcept { return channels_; }
    bool hasAlpha() const noexcept { return channels_ == 2 || channels_ == 4; }
    bool isGrey() const noexcept { return channels_ < 3; }
    bool contains(long x, long y) const noexcept { return x >= 0 && y >= 0 && x < xsize_ && y < ysize_; }

    /// Becomes an all-zero image (alpha included) of a valid size; throws std::bad_alloc.
    void resize(int x, int y, int channels = 3);
    /// Takes over packed rows of a valid size with `channels` bytes a pixel.
    void assign(int x, int y, int channels, std::vector<std::uint8_t>&& bytes) noexcept;
    /// Gains an alpha channel, all zero, if it has none; throws std::bad_alloc.
    void addAlpha();
    const std::uint8_t* data() const noexcept { return bytes_.data(); }

    /// Colour channels as (r, g, b); a grey pixel reads (v, v, v).
    Colour get(int x, int y) const noexcept {
        const std::uint8_t* p = &bytes_[offset(x, y)];
        if (isGrey()) return {fromByte(p[0]), fromByte(p[0]), fromByte(p[0])};
        return {fromByte(p[0]), fromByte(p[1]), fromByte(p[2])};
    }
    /// Alpha in 0..1; an image without alpha reads `missing`.
    float alpha(int x, int y, float missing) const noexcept {
        return hasAlpha() ? fromByte(bytes_[offset(x, y) + channels_ - 1]) : missing;
    }
    /// Stores a colour by the colour rule; a grey image keeps the third (blue) component.
    void set(int x, int y, const Colour& c) noexcept {
        std::uint8_t* p = &bytes_[offset(x, y)];
        if (isGrey()) {
            p[0] = colourByte(c[2]);
            return;
        }
        for (int k = 0; k < 3; ++k) p[k] = colourByte(c[k]);
    }
    /// Stores an alpha by the alpha rule; nothing if the image has none.
    void setAlpha(int x, int y, float a) noexcept {
        if (hasAlpha()) bytes_[offset(x, y) + channels_ - 1] = alphaByte(a);
    }
    void fill(const Colour& c) noexcept;
    void fillAlpha(float a) noexcept;

    /// Channel k (0..channels-1) of a pixel, as stored.
    std::uint8_t byte(int x, int y, int k) const noexcept { return bytes_[offset(x, y) + k]; }
    void setByte(int x, int y, int k, std::uint8_t v) noexcept { bytes_[offset(x, y) + k] = v; }

private:
    std::size_t offset(int x, int y) const noexcept { return (std::size_t(y) * xsize_ + x) * channels_; }
    int xsize_ = 0;
    int ysize_ = 0;
    int channels_ = 3;
    std::vector<std::uint8_t> bytes_;
};

/// Clamps to 0..1, NaN to 0: the range a stored channel keeps.
float unit(double v) noexcept;

}  // namespace host::panda
