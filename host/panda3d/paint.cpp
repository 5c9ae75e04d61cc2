// Stamping pens into a Raster and walking a line's steps, in float32 as the engine paints.
#include "host/panda3d/paint.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "host/panda3d/float32.h"

namespace host::panda {
namespace {

/// A floor or ceil as the engine's int: values that do not fit (and NaN) become INT_MIN.
std::int32_t toInt(float v) noexcept {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT_MIN;
    return static_cast<std::int32_t>(v);
}

/// Mixes colour c with opacity a over the pixel.
void blend(Raster& im, int x, int y, const float* c, float a) noexcept {
    if (!(a > 0.0f)) return;  // NaN too
    if (a >= 1.0f) {
        im.set(x, y, {c[0], c[1], c[2]});
        im.setAlpha(x, y, 1.0f);
        return;
    }
    const float p = im.alpha(x, y, 1.0f);
    if (p == 0.0f) {
        // Over nothing the colour goes on at full value; the coverage lives in alpha.
        im.set(x, y, {c[0], c[1], c[2]});
        im.setAlpha(x, y, a);
        return;
    }
    const Colour old = im.get(x, y);
    const float keep = 1.0f - a;
    Colour v;
    for (int k = 0; k < 3; ++k) v[k] = c[k] + keep * (old[k] - c[k]);
    im.set(x, y, v);
    im.setAlpha(x, y, p + a * (1.0f - p));
}

/// One brush pixel of an image pen acting on image pixel (x, y) with strength s.
void applyImagePixel(Raster& im, int x, int y, const BrushPixel& b, bool hasAlpha, int effect, float s) noexcept {
    const bool bothAlpha = hasAlpha && im.hasAlpha();
    Colour v;
    switch (Effect(effect)) {
    case Effect::Blend:
        if (hasAlpha) {
            blend(im, x, y, b.c, b.a * s);
        } else if (s == 1.0f) {
            im.set(x, y, {b.c[0], b.c[1], b.c[2]});
        } else {
            blend(im, x, y, b.c, s);
        }
        return;
    case Effect::Set:
        if (!(s >= 0.5f)) return;
        im.set(x, y, {b.c[0], b.c[1], b.c[2]});
        if (bothAlpha) im.setAlpha(x, y, b.a);
        return;
    case Effect::Darken:
    case Effect::Lighten: {
        const Colour old = im.get(x, y);
        const bool darken = Effect(effect) == Effect::Darken;
        if (s == 1.0f) {
            for (int k = 0; k < 3; ++k) v[k] = darken ? std::min(b.c[k], old[k]) : std::max(b.c[k], old[k]);
            im.set(x, y, v);
            if (bothAlpha) {
                const float pa = im.alpha(x, y, 0.0f);
                im.setAlpha(x, y, darken ? std::min(b.a, pa) : std::max(b.a, pa));
            }
            return;
        }
        for (int k = 0; k < 3; ++k)
            v[k] = darken ? std::min(1.0f - (1.0f - b.c[k]) * s, old[k]) : std::max(b.c[k] * s, old[k]);
        im.set(x, y, v);
        if (bothAlpha) {
            const float pa = im.alpha(x, y, 0.0f);
            im.setAlpha(x, y, darken ? std::min(1.0f - (1.0f - b.a) * s, pa) : std::max(b.a * s, pa));
        }
        return;
    }
    case Effect::Add: {
        const Colour old = im.get(x, y);
        for (int k = 0; k < 3; ++k) v[k] = old[k] + b.c[k] * s;
        im.set(x, y, v);
        if (bothAlpha) im.setAlpha(x, y, im.alpha(x, y, 0.0f) + b.a * s);
        return;
    }
    }
}

/// The pixel pen acting on image pixel (x, y) with strength s.
void applyPixelPen(Raster& im, int x, int y, const float* c, int effect, float s) noexcept {
    const Colour old = im.get(x, y);
    const float oldAlpha = im.alpha(x, y, 0.0f);
    Colour v;
    float a;
    switch (Effect(effect)) {
    case Effect::Blend:
        blend(im, x, y, c, c[3] * s);
        return;
    case Effect::Set:
        if (!(s >= 0.5f)) return;
        im.set(x, y, {c[0], c[1], c[2]});
        im.setAlpha(x, y, c[3]);
        return;
    case Effect::Darken:
        for (int k = 0; k < 3; ++k) v[k] = std::min((c[k] - 1.0f) * s + 1.0f, old[k]);
        a = std::min((c[3] - 1.0f) * s + 1.0f, oldAlpha);
        break;
    case Effect::Lighten:
        for (int k = 0; k < 3; ++k) v[k] = std::max(old[k], c[k] * s);
        a = std::max(oldAlpha, c[3] * s);
        break;
    case Effect::Add:
        for (int k = 0; k < 3; ++k) v[k] = old[k] + c[k] * s;
        a = oldAlpha + c[3] * s;
        break;
    default:
        return;
    }
    im.set(x, y, v);
    im.setAlpha(x, y, a);
}

/// One stamp with the pen's top-left pixel at (X, Y), cut to the image.
void stamp(Raster& im, const Brush& pen, std::int64_t X, std::int64_t Y, float s) noexcept {
    if (pen.kind == Brush::Kind::Pixel) {
        if (im.contains(X, Y)) applyPixelPen(im, int(X), int(Y), pen.colour, pen.effect, s);
        return;
    }
    const int w = pen.width();
    const std::int64_t i0 = std::max<std::int64_t>(0, -X), j0 = std::max<std::int64_t>(0, -Y);
    const std::int64_t i1 = std::min<std::int64_t>(w, im.xsize() - X);
    const std::int64_t j1 = std::min<std::int64_t>(pen.height(), im.ysize() - Y);
    const BrushPixel* decoded = pen.pixels ? pen.pixels->data() : nullptr;
    for (std::int64_t j = j0; j < j1; ++j) {
        for (std::int64_t i = i0; i < i1; ++i) {
            const BrushPixel b = decoded ? decoded[j * w + i] : pen.pixel(int(i), int(j));
            applyImagePixel(im, int(X + i), int(Y + j), b, pen.hasAlpha, pen.effect, s);
        }
    }
}

/// A line's walk along its major axis; "major" and "minor" name x and y or y and x.
struct Walk {
    Raster& im;
    const Brush& pen;
    bool xMajor;
    float aMajor, aMinor, dMajor, dMinor;

    /// The step at major coordinate m with weight w: one stamp, or two split by the minor fraction.
    void step(std::int32_t m, float w) const noexcept {
        const float minor = ((dMinor * (float(m) - aMajor)) / dMajor) + aMinor;
        const float fl = std::floor(minor), ce = std::ceil(minor);
        const std::int32_t lo = toInt(fl), hi = toInt(ce);
        if (lo == hi) {
            put(m, hi, w);
            return;
        }
        put(m, hi, (minor - fl) * w);
        put(m, lo, (ce - minor) * w);
    }
    void put(std::int64_t m, std::int64_t n, float s) const noexcept {
        if (xMajor) {
            stamp(im, pen, m, n, s);
        } else {
            stamp(im, pen, n, m, s);
        }
    }
};

/// 1 - (a - b) with the difference taken in double: an end step's weight.
float endWeight(double a, double b) noexcept { return static_cast<float>(1.0 - (a - b)); }

/// Walks from a to b along the major axis, ends weighted by how much of their pixel they cover.
/// The interior runs over the engine's 32-bit loop counter, wrapping as it does; only the part
/// whose stamps can reach the image, [lo, hi], is stepped.
void walk(const Walk& w, float a, float b, std::int64_t lo, std::int64_t hi) noexcept {
    if (a < b) {
        const std::int32_t m0 = toInt(std::floor(a)), m1 = toInt(std::ceil(b));
        w.step(m0, endWeight(double(a), double(m0)));
        const std::int64_t first = std::max<std::int64_t>(std::int64_t(m0) + 1, lo);
        for (std::int64_t m = first, end = std::min<std::int64_t>(m1, hi + 1); m < end; ++m) w.step(std::int32_t(m), 1.0f);
        if (m1 != m0) w.step(m1, endWeight(double(m1), double(b)));
        return;
    }
    const std::int32_t m0 = toInt(std::floor(b)), m1 = toInt(std::ceil(a));
    w.step(m1, endWeight(double(m1), double(a)));
    // The counter starts at m1 - 1 as a 32-bit int: from INT_MIN it wraps to INT_MAX.
    const std::int64_t start = m1 == INT_MIN ? INT_MAX : std::int64_t(m1) - 1;
    for (std::int64_t m = std::min(start, hi), end = std::max<std::int64_t>(m0, lo - 1); m > end; --m)
        w.step(std::int32_t(m), 1.0f);
    if (m1 != m0) w.step(m0, endWeight(double(b), double(m0)));
}

bool paints(const Brush& pen) noexcept {
    if (pen.effect < int(Effect::Set) || pen.effect > int(Effect::Add)) return false;
    return pen.kind == Brush::Kind::Pixel || pen.width() > 0;
}

/// Moves a coordinate by the pen centre less a half, in double, narrowed to float32.
float shifted(float v, float centre) noexcept {
    return toFloat32(double(v) - (double(centre) - 0.5));
}

}  // namespace

void drawLine(Raster& im, const Brush& pen, float xa, float ya, float xb, float yb) noexcept {
    if (!paints(pen)) return;
    xa = shifted(xa, pen.xc);
    xb = shifted(xb, pen.xc);
    ya = shifted(ya, pen.yc);
    yb = shifted(yb, pen.yc);
    float xd = xb - xa;
    const float yd = yb - ya;
    if (xa == xb && ya == yb) xd = 1.0f;  // a point is a very short horizontal line
    if (std::fabs(xd) > std::fabs(yd)) {
        walk(Walk{im, pen, true, xa, ya, xd, yd}, xa, xb, 1 - std::int64_t(pen.width()), im.xsize() - 1);
    } else {
        walk(Walk{im, pen, false, ya, xa, yd, xd}, ya, yb, 1 - std::int64_t(pen.height()), im.ysize() - 1);
    }
}

}  // namespace host::panda
