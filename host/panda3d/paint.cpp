// Stamping pens into a Raster, with clipping that keeps any input cheap and in bounds.
#include "host/panda3d/paint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace host::panda {
namespace {

void stampPixel(Raster& image, const Brush& pen, double x, double y) noexcept {
    if (!(x >= 0 && y >= 0 && x < image.xsize() && y < image.ysize())) return;
    image.blend(static_cast<int>(x), static_cast<int>(y), pen.colour, pen.alpha);
}

/// The pixels whose centre c satisfies lo <= c <= hi, clipped to 0..size-1, as [first, last].
bool centreRange(double lo, double hi, int size, int& first, int& last) noexcept {
    double a = std::max(0.0, std::ceil(lo - 0.5)), b = std::min(size - 1.0, std::floor(hi - 0.5));
    if (a > b) return false;
    first = static_cast<int>(a);
    last = static_cast<int>(b);
    return true;
}

void stampSpot(Raster& image, const Brush& pen, double x, double y) noexcept {
    const double r = pen.radius;
    int x0, x1, y0, y1;
    if (!centreRange(x - r, x + r, image.xsize(), x0, x1) || !centreRange(y - r, y + r, image.ysize(), y0, y1))
        return;
    for (int j = y0; j <= y1; ++j) {
        for (int i = x0; i <= x1; ++i) {
            double dx = i + 0.5 - x, dy = j + 0.5 - y, d2 = dx * dx + dy * dy;
            if (d2 > r * r) continue;
            float fade = pen.fuzzy && r > 0 ? static_cast<float>(1.0 - std::sqrt(d2) / r) : 1.0f;
            image.blend(i, j, pen.colour, pen.alpha * fade);
        }
    }
}

/// How far outside the image a pen centre may lie and still paint something.
double reach(const Brush& pen) noexcept { return pen.kind == Brush::Kind::Spot ? pen.radius + 1.0 : 1.0; }

double finite(double v) noexcept { return std::clamp(v, -DBL_MAX, DBL_MAX); }

struct Segment {
    long double x1, y1, x2, y2;
};

/// Where the segment crosses a side of the clip box: the side fixes one coordinate exactly.
struct Cut {
    long double t;
    bool used = false;
    bool onX = false;  // a vertical side: x == at
    long double at = 0;
};

/// The point of `s` on the side `c`, computing only the coordinate the side does not fix, so
/// that ends far outside the box (even near DBL_MAX) do not smear the clipped end.
void cutPoint(const Segment& s, const Cut& c, long double& x, long double& y) noexcept {
    if (!c.used) return;
    const long double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    if (c.onX) {
        x = c.at;
        y = s.y1 + (c.at - s.x1) * (dy / dx);
    } else {
        y = c.at;
        x = s.x1 + (c.at - s.y1) * (dx / dy);
    }
}

/// Liang-Barsky clip to [xlo, xhi] x [ylo, yhi], in long double so differences of huge
/// doubles cannot overflow. False if nothing of the segment is left.
bool clip(Segment& s, long double xlo, long double xhi, long double ylo, long double yhi) noexcept {
    const long double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    Cut enter{0}, leave{1};
    auto side = [&](long double p, long double q, bool onX, long double at) {
        if (p == 0) return q >= 0;
        long double t = q / p;
        if (p < 0 && t > enter.t) enter = {t, true, onX, at};
        if (p > 0 && t < leave.t) leave = {t, true, onX, at};
        return enter.t <= leave.t;
    };
    if (!side(-dx, s.x1 - xlo, true, xlo) || !side(dx, xhi - s.x1, true, xhi) || !side(-dy, s.y1 - ylo, false, ylo) ||
        !side(dy, yhi - s.y1, false, yhi))
        return false;
    Segment c = s;
    cutPoint(s, enter, c.x1, c.y1);
    cutPoint(s, leave, c.x2, c.y2);
    // Rounding must not carry an end back outside the box.
    s = {std::clamp(c.x1, xlo, xhi), std::clamp(c.y1, ylo, yhi), std::clamp(c.x2, xlo, xhi),
         std::clamp(c.y2, ylo, yhi)};
    return true;
}

}  // namespace

void stamp(Raster& image, const Brush& pen, double x, double y) noexcept {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (pen.kind == Brush::Kind::Pixel) stampPixel(image, pen, x, y);
    if (pen.kind == Brush::Kind::Spot) stampSpot(image, pen, x, y);
}

void drawLine(Raster& image, const Brush& pen, double x1, double y1, double x2, double y2) noexcept {
    if (pen.kind == Brush::Kind::Transparent) return;
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
    Segment s{finite(x1), finite(y1), finite(x2), finite(y2)};
    const long double r = reach(pen);
    if (!clip(s, -r, image.xsize() + r, -r, image.ysize() + r)) return;
    const double ax = double(s.x1), ay = double(s.y1), bx = double(s.x2), by = double(s.y2);
    // At most the box's longer side plus one steps, whatever the input was.
    const long steps = static_cast<long>(std::ceil(std::max(std::fabs(bx - ax), std::fabs(by - ay))));
    const double sx = steps ? (bx - ax) / double(steps) : 0.0, sy = steps ? (by - ay) / double(steps) : 0.0;
    for (long k = 0; k < steps; ++k) stamp(image, pen, ax + sx * double(k), ay + sy * double(k));
    stamp(image, pen, bx, by);
}

}  // namespace host::panda
