// Image file writers and readers: PNG written with zlib and read through libpng's simplified API
// (no setjmp in our code); BMP, TGA, PNM and SGI by hand.
#include "host/panda3d/png_io.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace host::panda {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns packed Pixels into the bytes of an image file and back. To write, writeImageFile opens the
// target, picks an encoder by extension and writes the buffer it returns, an empty buffer meaning
// failure. To read, readImageFile lets libpng try the path first, then loads the whole file and
// offers it to the BMP, PNM and TGA decoders by content. The encoders build their output with the
// little- and big-endian put helpers. The readers fill a local image and hand it to the caller
// only on success, so a failed read leaves the caller's image untouched.
struct FileCloser {
    // unique_ptr calls this for non-null pointers only, so a failed fopen is not closed.
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/// The extension after the last dot of the file name, lower case ("" when none).
std::string extension(const char* path) {
    const char* slash = std::strrchr(path, '/');
    // Looking for the dot only after the last slash keeps a dotted folder out of it: "a.b/file"
    // gives "" and not "b/file".
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    std::string e = dot ? dot + 1 : "";
    // tolower is undefined for negative values, which a plain char above 127 may be, hence the
    // unsigned cast.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

/// The colour of pixel i as RGB (grey repeated), for formats without grey or alpha.
void rgbAt(const Pixels& im, std::size_t i, std::uint8_t* out) {
    // Grey is the first byte with 1 or 2 channels, and any alpha comes after the colour, so it is
    // simply not copied.
    const std::uint8_t* p = &im.data[i * im.channels];
    if (im.channels < 3) out[0] = out[1] = out[2] = p[0];
    else std::memcpy(out, p, 3);
}

// Only the low 16 bits are kept, low byte first: 0x1234 becomes 34 12.
void put16le(Bytes& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void put32le(Bytes& b, unsigned long v) {
    for (int k = 0; k < 4; ++k) b.push_back(std::uint8_t(v >> (8 * k)));
}
void put16be(Bytes& b, unsigned v) { b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void put32be(Bytes& b, unsigned long v) {
    // Counting down puts the top byte first: 13 becomes 00 00 00 0D.
    for (int k = 3; k >= 0; --k) b.push_back(std::uint8_t(v >> (8 * k)));
}

/// A PNG chunk: length, type, data and the CRC of type and data.
void putChunk(Bytes& out, const char* type, const Bytes& data) {
    // The length counts the data alone, without the four type bytes.
    put32be(out, data.size());
    // Marks where the type begins, since the CRC must leave out the length just written.
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32be(out, crc32(0, &out[start], static_cast<uInt>(out.size() - start)));
}

// PNG: 8 bits per channel, rows unfiltered, and no chunks beyond the three the image needs.
Bytes encodePng(const Pixels& im) {
    std::size_t stride = std::size_t(im.xsize) * im.channels;
    Bytes raw;
    for (int y = 0; y < im.ysize; ++y) {
        // Each row is led by its filter byte, and 0 means the row is stored as it is.
        raw.push_back(0);
        raw.insert(raw.end(), im.data.begin() + y * stride, im.data.begin() + (y + 1) * stride);
    }
    // compressBound gives the worst case, so compress2 has room enough. It then overwrites
    // `packed` with the real size, to which the buffer is cut.
    uLongf packed = compressBound(static_cast<uLong>(raw.size()));
    Bytes idat(packed);
    if (compress2(idat.data(), &packed, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    idat.resize(packed);
    // Indexed by channel count: 1 is grey (0), 2 grey with alpha (4), 3 RGB (2), 4 RGBA (6). Entry
    // 0 is filler.
    static const std::uint8_t colourTypes[] = {0, 0, 4, 2, 6};
    Bytes header;
    put32be(header, im.xsize);
    put32be(header, im.ysize);
    // Bit depth and colour type, then zeros for the standard compression, the standard filtering
    // and no interlacing.
    header.insert(header.end(), {8, colourTypes[im.channels], 0, 0, 0});
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", idat);
    putChunk(out, "IEND", {});
    return out;
}

// BMP: the smallest palette that holds the image's colours (1, 4 or 8 bits), else 24-bit.
Bytes encodeBmp(const Pixels& im) {
    std::size_t n = std::size_t(im.xsize) * im.ysize;
    std::map<std::uint32_t, int> palette;
    // The scan stops at the 257th distinct colour. The palette is then incomplete, but only its
    // size is used from there on, to choose 24 bits.
    for (std::size_t i = 0; i < n && palette.size() <= 256; ++i) {
        std::uint8_t c[3];
        rgbAt(im, i, c);
        palette.emplace((std::uint32_t(c[0]) << 16) | (c[1] << 8) | c[2], 0);
    }
    // Three colours already need 4 bits and seventeen need 8.
    int bits = palette.size() <= 2 ? 1 : palette.size() <= 16 ? 4 : palette.size() <= 256 ? 8 : 24;
    int index = 0;
    // The map is sorted by its 0xRRGGBB key, so indices follow colour order and not the order of
    // appearance.
    for (auto& entry : palette) entry.second = index++;
    // The table is written at its full 2^bits entries; those without a colour stay black.
    std::size_t colours = bits == 24 ? 0 : std::size_t(1) << bits;
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes.
    std::size_t stride = ((std::size_t(im.xsize) * bits + 31) / 32) * 4;
    // The pixels start after 14 bytes of file header, 40 of info header and 4 for each palette
    // entry.
    std::size_t offset = 54 + colours * 4, size = offset + stride * im.ysize;
    Bytes b{'B', 'M'};
    put32le(b, size);
    put32le(b, 0);
    put32le(b, offset);
    put32le(b, 40);
    put32le(b, im.xsize);
    // A positive height declares the rows bottom-up, which the descending loop below must match.
    put32le(b, im.ysize);
    put16le(b, 1);
    put16le(b, bits);
    put32le(b, 0);
    put32le(b, stride * im.ysize);
    put32le(b, 2835);
    put32le(b, 2835);
    put32le(b, colours);
    put32le(b, 0);
    std::vector<std::uint32_t> byIndex(colours, 0);
    // For 24 bits `byIndex` is empty, so the test inside the loop is what keeps the writes in
    // range.
    for (auto& entry : palette)
        if (bits != 24) byIndex[entry.second] = entry.first;
    for (std::uint32_t c : byIndex) b.insert(b.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), 0});
    for (int y = im.ysize - 1; y >= 0; --y) {
        // Starting from zeros supplies the padding and lets the packed pixels be OR-ed in.
        Bytes row(stride, 0);
        for (int x = 0; x < im.xsize; ++x) {
            std::uint8_t c[3];
            rgbAt(im, std::size_t(y) * im.xsize + x, c);
            if (bits == 24) {
                row[x * 3] = c[2], row[x * 3 + 1] = c[1], row[x * 3 + 2] = c[0];
                continue;
            }
            // This lookup adds no entry: with a palette in use, the scan above ran to the end and
            // met every colour.
            unsigned v = palette[(std::uint32_t(c[0]) << 16) | (c[1] << 8) | c[2]];
            std::size_t bit = std::size_t(x) * bits;
            // The leftmost pixel takes the highest bits: at 4 bits, pixel 0 is shifted by 4 and
            // pixel 1 by 0 within the same byte.
            row[bit / 8] |= std::uint8_t(v << (8 - bits - bit % 8));
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// TGA: uncompressed true colour (or grey), bottom-up, BGR(A).
Bytes encodeTga(const Pixels& im) {
    // An even channel count means alpha, but grey with alpha is written as plain 8-bit grey.
    bool grey = im.channels < 3, alpha = im.channels % 2 == 0;
    int depth = grey ? 8 : alpha ? 32 : 24;
    Bytes b{0, 0, std::uint8_t(grey ? 3 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16le(b, im.xsize);
    put16le(b, im.ysize);
    b.push_back(std::uint8_t(depth));
    // The low bits give the number of alpha bits; the origin bits stay 0 for bottom-left, which is
    // why rows are written from the last one up.
    b.push_back(std::uint8_t(alpha && !grey ? 8 : 0));
    for (int y = im.ysize - 1; y >= 0; --y)
        for (int x = 0; x < im.xsize; ++x) {
            const std::uint8_t* p = &im.data[(std::size_t(y) * im.xsize + x) * im.channels];
            if (grey) {
                b.push_back(p[0]);
                continue;
            }
            b.insert(b.end(), {p[2], p[1], p[0]});
            if (alpha) b.push_back(p[3]);
        }
    return b;
}

// PNM: binary grey (P5) or colour (P6); alpha is not kept.
Bytes encodePnm(const Pixels& im) {
    bool grey = im.channels < 3;
    // Exactly one newline follows the 255, and decodePnm skips exactly one character there.
    std::string head = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(im.xsize) + " " +
                       std::to_string(im.ysize) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (std::size_t i = 0, n = std::size_t(im.xsize) * im.ysize; i < n; ++i) {
        std::uint8_t c[3];
        rgbAt(im, i, c);
        if (grey) b.push_back(c[0]);
        else b.insert(b.end(), c, c + 3);
    }
    return b;
}

/// One SGI row of one channel, run-length encoded: repeats as (count, value), literals as
/// (0x80 | count, values...), ended by 0.
void sgiRun(const Bytes& values, Bytes& out) {
    std::size_t i = 0, n = values.size();
    while (i < n) {
        // A run stops at 127 because the top bit of the count marks a literal: 300 equal values
        // become runs of 127, 127 and 46.
        std::size_t run = 1;
        while (i + run < n && run < 127 && values[i + run] == values[i]) ++run;
        if (run >= 2) {
            out.insert(out.end(), {std::uint8_t(run), values[i]});
            i += run;
            continue;
        }
        // A literal ends just before two equal values, so they can start a run: 5 6 7 7 becomes
        // 0x82 5 6, then 2 7, then 0. It takes at least one value, since a run of 1 means the next
        // one differs, so the outer loop moves on each time.
        std::size_t start = i;
        while (i < n && i - start < 127 && !(i + 1 < n && values[i + 1] == values[i])) ++i;
        out.push_back(std::uint8_t(0x80 | (i - start)));
        out.insert(out.end(), values.begin() + start, values.begin() + i);
    }
    out.push_back(0);
}

// SGI: run-length encoded, one plane per channel, rows bottom-up.
Bytes encodeSgi(const Pixels& im) {
    int z = im.channels;
    Bytes b;
    put16be(b, 474);
    b.push_back(1);  // run-length encoded
    b.push_back(1);  // one byte per channel
    // Two dimensions for a single plane, three when there are several.
    put16be(b, z == 1 ? 2 : 3);
    put16be(b, im.xsize);
    put16be(b, im.ysize);
    put16be(b, z);
    put32be(b, 0);
    put32be(b, 255);
    // The header fills 512 bytes whatever its fields use, and the row offsets below count on that.
    b.resize(512, 0);
    std::size_t rows = std::size_t(im.ysize) * z;
    Bytes data;
    std::vector<unsigned long> starts, lengths;
    for (int c = 0; c < z; ++c)
        for (int y = im.ysize - 1; y >= 0; --y) {
            Bytes values(im.xsize);
            for (int x = 0; x < im.xsize; ++x) values[x] = im.data[(std::size_t(y) * im.xsize + x) * z + c];
            // Offsets count from the start of the file, past the header and two tables of 4 bytes
            // per row: 2 rows of RGB make 6 entries, so the first row's data is at 512 + 48 = 560.
            starts.push_back(512 + rows * 8 + data.size());
            std::size_t before = data.size();
            sgiRun(values, data);
            lengths.push_back(data.size() - before);
        }
    // The whole table of offsets comes first, then the whole table of lengths, both in the order
    // the rows were encoded.
    for (unsigned long s : starts) put32be(b, s);
    for (unsigned long l : lengths) put32be(b, l);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// ---- reading

bool readPng(const char* path, Pixels& im) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // This also fails for a file that is no PNG, which is how readImageFile learns to try the
    // other formats.
    if (!png_image_begin_read_from_file(&png, path)) return false;
    bool colour = png.format & PNG_FORMAT_FLAG_COLOR, alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
    // Asking for one of these four formats makes libpng convert palettes and 16-bit samples to 8
    // bits per channel, keeping only whether there is colour and alpha.
    png.format = colour ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB) : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
    Pixels out;
    out.xsize = static_cast<int>(png.width);
    out.ysize = static_cast<int>(png.height);
    out.channels = (colour ? 3 : 1) + (alpha ? 1 : 0);
    // Sides above 16384 are refused before the pixel buffer is allocated.
    bool ok = out.xsize <= 16384 && out.ysize <= 16384;
    if (ok) {
        try {
            out.data.resize(PNG_IMAGE_SIZE(png));
        } catch (...) {
            png_image_free(&png);  // the reader's own state goes either way
            throw;
        }
    }
    // A row stride of 0 asks for packed rows, as Pixels holds them.
    ok = ok && png_image_finish_read(&png, nullptr, out.data.data(), 0, nullptr);
    png_image_free(&png);
    if (ok) im = std::move(out);
    return ok;
}

// Neither this nor le32 checks bounds, so the caller must have made sure of the 2 or 4 bytes from
// `i`.
unsigned le16(const Bytes& b, std::size_t i) { return b[i] | (b[i + 1] << 8); }
unsigned long le32(const Bytes& b, std::size_t i) { return le16(b, i) | (static_cast<unsigned long>(le16(b, i + 2)) << 16); }

// With both sides at most 16384, an image has at most 2^28 pixels, which keeps the byte counts
// computed from it within 2^30.
bool sane(long x, long y) { return x > 0 && y > 0 && x <= 16384 && y <= 16384; }

bool decodeBmp(const Bytes& b, Pixels& im) {
    // The header fields read below all lie within these 54 bytes.
    if (b.size() < 54) return false;
    long x = static_cast<long>(le32(b, 18)), y = static_cast<long>(le32(b, 22));
    unsigned bits = le16(b, 28);
    std::size_t offset = le32(b, 10), stride = ((std::size_t(x) * bits + 31) / 32) * 4;
    // A negative height, which marks a top-down BMP, is refused by sane: it reads as negative or
    // as a huge number, depending on the width of long. Compressed files are refused too.
    if (!sane(x, y) || (bits != 1 && bits != 4 && bits != 8 && bits != 24) || le32(b, 30) != 0) return false;
    if (offset + stride * y > b.size()) return false;
    Pixels out{int(x), int(y), 3, Bytes(std::size_t(x) * y * 3)};
    for (long row = 0; row < y; ++row)
        for (long col = 0; col < x; ++col) {
            // Stored rows run bottom-up, so output row 0 comes from the last stored one.
            const std::uint8_t* src = &b[offset + (y - 1 - row) * stride];
            std::uint8_t* dst = &out.data[(std::size_t(row) * x + col) * 3];
            if (bits == 24) {
                dst[0] = src[col * 3 + 2], dst[1] = src[col * 3 + 1], dst[2] = src[col * 3];
                continue;
            }
            std::size_t bit = std::size_t(col) * bits;
            // The reverse of the packing in encodeBmp: at 4 bits, column 1 is shifted by 0 and
            // masked with 15.
            unsigned v = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            std::size_t entry = 54 + v * 4;
            // The entry must end before the pixels begin, so an index past the table fails the
            // file instead of taking pixel bytes for a colour.
            if (entry + 4 > offset) return false;
            dst[0] = b[entry + 2], dst[1] = b[entry + 1], dst[2] = b[entry];
        }
    im = std::move(out);
    return true;
}

bool decodeTga(const Bytes& b, Pixels& im) {
    // Only uncompressed true colour (2) and grey (3) without a colour map are taken.
    if (b.size() < 18 || b[1] != 0 || (b[2] != 2 && b[2] != 3)) return false;
    long x = le16(b, 12), y = le16(b, 14);
    unsigned depth = b[16];
    bool grey = b[2] == 3;
    bool knownDepth = grey ? depth == 8 : depth == 24 || depth == 32;
    if (!sane(x, y) || !knownDepth) return false;
    // `from` is the stored size of a pixel in bytes, which for these depths equals the channel
    // count.
    int from = static_cast<int>(depth / 8), channels = grey ? 1 : from;
    // b[0] is the length of an optional text between the 18-byte header and the pixels.
    std::size_t start = 18 + b[0];
    if (start + std::size_t(x) * y * from > b.size()) return false;
    Pixels out{int(x), int(y), channels, Bytes(std::size_t(x) * y * channels)};
    for (long row = 0; row < y; ++row)
        for (long col = 0; col < x; ++col) {
            const std::uint8_t* src = &b[start + (std::size_t(y - 1 - row) * x + col) * from];
            std::uint8_t* dst = &out.data[(std::size_t(row) * x + col) * channels];
            if (grey) dst[0] = src[0];
            else dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
            if (channels == 4) dst[3] = src[3];
        }
    im = std::move(out);
    return true;
}

bool decodePnm(const Bytes& b, Pixels& im) {
    if (b.size() < 3 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return false;
    std::size_t i = 2;
    long fields[3];
    // Width, height and maximum value, in that order.
    for (long& field : fields) {
        while (i < b.size() && std::isspace(b[i])) ++i;
        if (i >= b.size() || !std::isdigit(b[i])) return false;
        // Reading digits stops once the value reaches 100000, so it cannot overflow; such a value
        // fails the checks below anyway.
        field = 0;
        while (i < b.size() && std::isdigit(b[i]) && field < 100000) field = field * 10 + (b[i++] - '0');
    }
    ++i;  // the one white-space character before the pixels
    int channels = b[1] == '5' ? 1 : 3;
    // A maximum of 255 means one byte per sample, which can be copied unchanged.
    if (!sane(fields[0], fields[1]) || fields[2] != 255) return false;
    std::size_t n = std::size_t(fields[0]) * fields[1] * channels;
    if (i + n > b.size()) return false;
    im = Pixels{int(fields[0]), int(fields[1]), channels, Bytes(b.begin() + i, b.begin() + i + n)};
    return true;
}

}  // namespace

bool writeImageFile(const Pixels& image, const char* path) {
    // The file is opened before the format is chosen, so one that already exists is emptied even
    // if encoding then fails.
    File f(std::fopen(path, "wb"));
    if (!f) return false;
    std::string e = extension(path);
    Bytes b;
    if (e == "png") b = encodePng(image);
    else if (e == "bmp") b = encodeBmp(image);
    else if (e == "tga") b = encodeTga(image);
    else if (e == "pnm" || e == "ppm") b = encodePnm(image);
    else if (e == "sgi" || e == "rgb") b = encodeSgi(image);
    else return false;
    // Flushing here brings a late write error, such as a full disk, into the result.
    return !b.empty() && std::fwrite(b.data(), 1, b.size(), f.get()) == b.size() && std::fflush(f.get()) == 0;
}

bool readImageFile(const char* path, Pixels& image) {
    if (readPng(path, image)) return true;
    File f(std::fopen(path, "rb"));
    if (!f) return false;
    Bytes b;
    std::uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0;) {
        // The size is tested before each append, so at most one chunk goes beyond 1 GiB.
        if (b.size() > (std::size_t(1) << 30)) return false;
        b.insert(b.end(), chunk, chunk + n);
    }
    // A file that starts with BM is settled by the BMP decoder alone; its failure is not followed
    // by other attempts.
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return decodeBmp(b, image);
    // PNM goes first because it has a signature, while TGA is known only by plausible header
    // fields.
    return decodePnm(b, image) || decodeTga(b, image);
}

}  // namespace host::panda
