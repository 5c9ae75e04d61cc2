// Image files to and from packed pixels: PNG written with zlib, read through libpng; BMP, TGA, PNM and SGI written by
// hand. The format written is the one the file name's extension names; reading goes by content.
#pragma once

#include <cstdint>
#include <vector>

namespace host::panda {

/// Packed 8-bit pixels, `channels` (1..4: grey, grey+alpha, RGB, RGBA) per pixel, rows top down.
struct Pixels {
    int xsize = 0;
    int ysize = 0;
    int channels = 0;
    std::vector<std::uint8_t> data;
};

/// Writes the image in the format its extension names (.png, .bmp, .tga, .pnm, .ppm, .sgi, .rgb,
/// any case). False when the folder is missing, and when the extension names no format
/// (the file is then left behind empty).
bool writeImageFile(const Pixels& image, const char* path);
/// Reads a PNG, BMP, TGA or binary PNM file, whatever its name; false when it is none of these.
bool readImageFile(const char* path, Pixels& image);

}  // namespace host::panda
