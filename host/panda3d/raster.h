// The pixel store behind PNMImage: 8-bit RGB, row-major, origin at the top left.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::panda {

using Colour = std::array<float, 3>;

class Raster {
public:
    static constexpr long maxSide = 16384;
    static constexpr long maxPixels = 1L << 26;
    /// Whether x by y is a size an image may have (keeps allocations sane).
    static bool validSize(long x, long y) noexcept;

    int xsize() const noexcept { return xsize_; }
    int ysize() const noexcept { return ysize_; }
    bool contains(long x, long y) const noexcept { return x >= 0 && y >= 0 && x < xsize_ && y < ysize_; }

    /// Becomes an all-black image of a valid size; throws std::bad_alloc.
    void resize(int x, int y);
    /// Takes over packed RGB rows of a valid size.
    void assign(int x, int y, std::vector<std::uint8_t>&& rgb) noexcept;
    const std::uint8_t* data() const noexcept { return rgb_.data(); }

    Colour get(int x, int y) const noexcept;
    void set(int x, int y, const Colour& c) noexcept;
    void fill(const Colour& c) noexcept;
    /// Mixes `c` over the pixel with opacity `alpha` in 0..1.
    void blend(int x, int y, const Colour& c, float alpha) noexcept;
    std::size_t countPainted() const noexcept;

private:
    std::uint8_t* at(int x, int y) noexcept { return &rgb_[(std::size_t(y) * xsize_ + x) * 3]; }
    int xsize_ = 0;
    int ysize_ = 0;
    std::vector<std::uint8_t> rgb_;
};

/// Clamps to 0..1, NaN to 0: the range every stored channel and pen colour keeps.
float unit(double v) noexcept;

}  // namespace host::panda
