// PNG reading and writing through libpng's simplified API (no setjmp in our code).
#include "host/panda3d/png_io.h"

#include <png.h>

#include <cstdint>
#include <new>
#include <vector>

namespace host::panda {
namespace {

/// Releases libpng's decoder state on every way out of readPng.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

std::string writePng(const Raster& raster, const char* path) {
    if (raster.xsize() == 0 || raster.ysize() == 0) return "an empty image cannot be written as PNG";
    PngImage png;
    png.image.width = static_cast<png_uint_32>(raster.xsize());
    png.image.height = static_cast<png_uint_32>(raster.ysize());
    static const png_uint_32 formats[] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
    png.image.format = formats[raster.channels() - 1];
    if (png_image_write_to_file(&png.image, path, 0, raster.data(), 0, nullptr)) return {};
    return png.image.message;
}

std::string readPng(Raster& raster, const char* path) {
    PngImage png;
    if (!png_image_begin_read_from_file(&png.image, path)) return png.image.message;
    long w = static_cast<long>(png.image.width), h = static_cast<long>(png.image.height);
    if (!Raster::validSize(w, h)) return "image too large";
    png.image.format = PNG_FORMAT_RGBA;  // straight (not premultiplied) 8-bit values
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> rgb;
    try {
        rgba.resize(PNG_IMAGE_SIZE(png.image));
        rgb.resize(std::size_t(w) * h * 3);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
    if (!png_image_finish_read(&png.image, nullptr, rgba.data(), 0, nullptr)) return png.image.message;
    for (std::size_t i = 0, n = rgb.size() / 3; i < n; ++i)
        for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = rgba[i * 4 + k];
    raster.assign(static_cast<int>(w), static_cast<int>(h), 3, std::move(rgb));
    return {};
}

}  // namespace host::panda

