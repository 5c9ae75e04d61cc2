// What the pass may hand a painter: segments and points whose walk the
// painter finishes quickly go on as they are; the rest are cut to a window
// around the image, or left out when nothing of them can show.
//
// The engine's painter walks every integer of a line's longer extent, inside
// the image or not, in float32, after shifting both ends by its pen's centre
// ((n - 1) / 2 for an n-pixel spot, -0.5 for a transparent pen), and a floor
// or ceil that does not fit an int32 becomes -2**31: one far or non-finite
// coordinate makes a walk of billions of steps. Nothing here calls Python.
#pragma once

#include <cmath>

namespace vorlith::clip {

/// Coordinates of one painter call, as the numbers the painter reads.
struct Segment {
    double xa, ya, xb, yb;
};

// Beyond this a coordinate's floor or ceil, after any pen shift, may not fit an int32.
constexpr double kMostCoordinate = 1073741824.0;  // 2**30
// Side of the window assumed to hold the image when the width tells nothing
// larger: the image height is not known here, and 2**16 is four times the
// largest textures in use. A walk of twice this is about a millisecond.
constexpr double kLeastWindow = 65536.0;  // 2**16
// Widest window: there the pen shift is still exact in float32.
constexpr double kMostWindow = 4194304.0;  // 2**22
// How far outside the window a stamp's position may lie and still touch the
// image: pens up to 128 pixels wide, shifted by up to 63.5, with room to spare.
constexpr double kPenReach = 256.0;

/// The window's side for a texture `width` pixels wide (any double; NaN and
/// negative widths give the least window).
inline double window(double width) noexcept {
    return width > kLeastWindow ? (width < kMostWindow ? width : kMostWindow) : kLeastWindow;
}

/// Whether the painter finishes drawLine(s) quickly: every coordinate finite
/// and within kMostCoordinate, and neither extent past twice the window. A
/// couple of compares per end; false for NaN.
inline bool lineAsGiven(const Segment& s, double window) noexcept {
    const double most = 2.0 * window;
    return std::fabs(s.xa) <= kMostCoordinate && std::fabs(s.ya) <= kMostCoordinate &&
           std::fabs(s.xb) <= kMostCoordinate && std::fabs(s.yb) <= kMostCoordinate &&
           std::fabs(s.xb - s.xa) <= most && std::fabs(s.yb - s.ya) <= most;
}

/// Whether drawPoint(x, y) may go on: a point walks one or two steps unless
/// its floor or ceil does not fit; one beyond kMostCoordinate (or not finite)
/// lies outside any image and paints nothing.
inline bool pointAsGiven(double x, double y) noexcept {
    return std::fabs(x) <= kMostCoordinate && std::fabs(y) <= kMostCoordinate;
}

/// What to hand on for a segment lineAsGiven refused.
struct Cut {
    bool paints = false;        // false: nothing of it can show; make no call
    bool firstMoved = false;    // (xa, ya) replaced
    bool secondMoved = false;   // (xb, yb) replaced
    Segment s{};                // the coordinates to pass, float32 values
};

/// The segment cut to the window [-kPenReach, window + kPenReach] on both axes.
///
/// When the first end (the one the painter measures every step from) lies in
/// the window, the far end is moved towards it by a power-of-two fraction of
/// the difference, the largest fraction that still ends past the window: the
/// painter's deltas, scaled by the same power of two, give the same quotient
/// at every step, so every stamp inside the image keeps its position and
/// strength. That is checked for every pen shift the engine's brushes make
/// (-0.5 to 63.5 by halves), and a farther fraction is tried when rounding
/// would break it. When the first end lies outside, the painter's steps are
/// measured from a point no cut can keep: the cut end lies on the line to
/// float32 precision, and stamps inside the image may differ by rounding.
Cut cut(const Segment& given, double window) noexcept;

namespace detail {

inline float f32(double v) noexcept { return static_cast<float>(v); }

struct Ends {
    float xa, ya, xb, yb;
};

/// The painter's deltas for pen shift `shift`: each end shifted in double and
/// rounded to float32, then subtracted in float32.
inline void deltas(const Ends& e, double shift, float& xd, float& yd) noexcept {
    const float ax = f32(e.xa - shift), ay = f32(e.ya - shift);
    const float bx = f32(e.xb - shift), by = f32(e.yb - shift);
    xd = bx - ax;
    yd = by - ay;
}

/// Whether, for every pen shift -0.5 .. 63.5 by halves, the painter's deltas
/// of `moved` are those of `whole` times 2**-k.
inline bool scalesExactly(const Ends& whole, const Ends& moved, int k) noexcept {
    for (int i = 0; i < 129; ++i) {
        const double shift = -0.5 + 0.5 * i;
        float xd, yd, xm, ym;
        deltas(whole, shift, xd, yd);
        deltas(moved, shift, xm, ym);
        const float xs = std::ldexp(xd, -k), ys = std::ldexp(yd, -k);
        if (xm != xs || ym != ys || std::ldexp(xs, k) != xd || std::ldexp(ys, k) != yd) return false;
    }
    return true;
}

/// The far end moved to near + (far - near) * 2**-k, each delta the float32
/// one and each coordinate rounded to float32.
inline Ends scaledTowards(const Ends& e, bool fromFirst, int k) noexcept {
    const float xd = std::ldexp(e.xb - e.xa, -k), yd = std::ldexp(e.yb - e.ya, -k);
    Ends out = e;
    if (fromFirst) {
        out.xb = f32(double(e.xa) + double(xd));
        out.yb = f32(double(e.ya) + double(yd));
    } else {
        out.xa = f32(double(e.xb) - double(xd));
        out.ya = f32(double(e.yb) - double(yd));
    }
    return out;
}

/// How far from (x, y) along (dx, dy), as a fraction, the box [lo, hi]^2 is
/// left; (x, y) lies in it.
inline double leaves(double x, double y, double dx, double dy, double lo, double hi) noexcept {
    double t = 1.0;
    auto side = [&](double d, double room) {
        if (d != 0.0 && room / d < t) t = room / d;
    };
    side(dx, dx > 0 ? hi - x : lo - x);
    side(dy, dy > 0 ? hi - y : lo - y);
    return t;
}

/// Where the segment meets the box [lo, hi]^2, worked out on the side it
/// crosses so that far ends do not swamp the point: false if it misses.
inline bool crossing(const Ends& e, long double lo, long double hi, long double& x1, long double& y1,
                     long double& x2, long double& y2) noexcept {
    const long double xa = e.xa, ya = e.ya, dx = (long double)e.xb - xa, dy = (long double)e.yb - ya;
    long double enter = 0, leave = 1;
    int enterSide = -1, leaveSide = -1;  // 0: an x side, 1: a y side
    long double enterAt = 0, leaveAt = 0;
    auto side = [&](long double p, long double q, int which, long double at) {
        if (p == 0) return q >= 0;
        const long double t = q / p;
        if (p < 0 && t > enter) enter = t, enterSide = which, enterAt = at;
        if (p > 0 && t < leave) leave = t, leaveSide = which, leaveAt = at;
        return enter <= leave;
    };
    if (!side(-dx, xa - lo, 0, lo) || !side(dx, hi - xa, 0, hi) || !side(-dy, ya - lo, 1, lo) ||
        !side(dy, hi - ya, 1, hi))
        return false;
    auto point = [&](int which, long double at, long double t, long double& x, long double& y) {
        if (which == 0) x = at, y = ya + (at - xa) * (dy / dx);
        else if (which == 1) y = at, x = xa + (at - ya) * (dx / dy);
        else x = xa + t * dx, y = ya + t * dy;
    };
    point(enterSide, enterAt, enter, x1, y1);
    point(leaveSide, leaveAt, leave, x2, y2);
    return true;
}

}  // namespace detail

inline Cut cut(const Segment& given, double window) noexcept {
    using namespace detail;
    const Ends e{f32(given.xa), f32(given.ya), f32(given.xb), f32(given.yb)};
    Cut out;
    if (!std::isfinite(e.xa) || !std::isfinite(e.ya) || !std::isfinite(e.xb) || !std::isfinite(e.yb)) return out;
    const double lo = -kPenReach, hi = window + kPenReach;
    auto inside = [&](double x, double y) { return x >= lo && x <= hi && y >= lo && y <= hi; };
    const bool firstIn = inside(e.xa, e.ya), secondIn = inside(e.xb, e.yb);
    const double dx = double(e.xb) - double(e.xa), dy = double(e.yb) - double(e.ya);
    const double longer = std::fmax(std::fabs(dx), std::fabs(dy));
    Ends moved = e;
    if (firstIn || secondIn) {
        // From the end in the window: past where the window is left, two
        // steps more, at the least power-of-two fraction of the whole.
        const double need = firstIn ? detail::leaves(e.xa, e.ya, dx, dy, lo, hi) + 2.0 / longer
                                    : detail::leaves(e.xb, e.yb, -dx, -dy, lo, hi) + 2.0 / longer;
        int exponent;
        std::frexp(need, &exponent);  // need < 2**exponent
        const int k = -exponent;
        out.paints = true;
        if (k < 1) {
            out.s = {e.xa, e.ya, e.xb, e.yb};
            return out;
        }
        moved = scaledTowards(e, firstIn, k);
        // Rounding a moved end may break the scaling: a farther fraction may not.
        for (int j = 0; firstIn && j < 3 && k - j >= 1; ++j) {
            const Ends tried = scaledTowards(e, true, k - j);
            if (scalesExactly(e, tried, k - j)) {
                moved = tried;
                break;
            }
        }
    } else {
        long double x1, y1, x2, y2;
        const long double margin = 4;  // the cut ends lie this far outside the window
        if (!detail::crossing(e, lo - margin, hi + margin, x1, y1, x2, y2)) return out;
        out.paints = true;
        moved = {f32(double(x1)), f32(double(y1)), f32(double(x2)), f32(double(y2))};
    }
    out.firstMoved = moved.xa != e.xa || moved.ya != e.ya;
    out.secondMoved = moved.xb != e.xb || moved.yb != e.yb;
    out.s = {moved.xa, moved.ya, moved.xb, moved.yb};
    return out;
}

}  // namespace vorlith::clip
