// Cutting a painter call to the window round the image (see clip.h).
#include "api/clip.h"

#include <cmath>

namespace vorlith::clip {

namespace {

/// v rounded to float32 as the painter's conversion rounds it: past the
/// largest float32 by half a unit or more, infinite (a cast there is undefined).
float f32(double v) noexcept {
    constexpr double kOverflow = 3.4028235677973366e38;  // 2**128 - 2**103
    if (std::fabs(v) >= kOverflow) return std::copysign(HUGE_VALF, static_cast<float>(std::copysign(1.0, v)));
    return static_cast<float>(v);
}

struct Ends {
    float xa, ya, xb, yb;
};

/// The painter's deltas for pen shift `shift`: each end shifted in double and
/// rounded to float32, then subtracted in float32.
void deltas(const Ends& e, double shift, float& xd, float& yd) noexcept {
    const float ax = f32(e.xa - shift), ay = f32(e.ya - shift);
    const float bx = f32(e.xb - shift), by = f32(e.yb - shift);
    xd = bx - ax;
    yd = by - ay;
}

/// Whether, for every pen shift -0.5 .. 63.5 by halves, the painter's deltas
/// of `moved` are those of `whole` times 2**-k.
bool scalesExactly(const Ends& whole, const Ends& moved, int k) noexcept {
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
Ends scaledTowards(const Ends& e, bool fromFirst, int k) noexcept {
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
double leaves(double x, double y, double dx, double dy, double lo, double hi) noexcept {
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
bool crossing(const Ends& e, long double lo, long double hi, long double& x1, long double& y1, long double& x2,
              long double& y2) noexcept {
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

/// The segment with its first end (or else its second) in the window [lo, hi]^2: the other end
/// moved towards it, past where the window is left, two steps more, at the least power-of-two
/// fraction of the whole; as it is when that fraction is the whole.
Ends fromInside(const Ends& e, bool firstIn, double lo, double hi) noexcept {
    const double dx = double(e.xb) - double(e.xa), dy = double(e.yb) - double(e.ya);
    const double longer = std::fmax(std::fabs(dx), std::fabs(dy));
    const double need =
        (firstIn ? leaves(e.xa, e.ya, dx, dy, lo, hi) : leaves(e.xb, e.yb, -dx, -dy, lo, hi)) + 2.0 / longer;
    int exponent;
    std::frexp(need, &exponent);  // need < 2**exponent
    const int k = -exponent;
    if (k < 1) return e;
    // Rounding a moved end may break the scaling: a farther fraction may not.
    for (int j = 0; firstIn && j < 3 && k - j >= 1; ++j) {
        const Ends tried = scaledTowards(e, true, k - j);
        if (scalesExactly(e, tried, k - j)) return tried;
    }
    return scaledTowards(e, firstIn, k);
}

}  // namespace

Cut cut(const Segment& given, double window) noexcept {
    const Ends e{f32(given.xa), f32(given.ya), f32(given.xb), f32(given.yb)};
    Cut out;
    if (!std::isfinite(e.xa) || !std::isfinite(e.ya) || !std::isfinite(e.xb) || !std::isfinite(e.yb)) return out;
    const double lo = -kPenReach, hi = window + kPenReach;
    auto inside = [&](double x, double y) { return x >= lo && x <= hi && y >= lo && y <= hi; };
    const bool firstIn = inside(e.xa, e.ya), secondIn = inside(e.xb, e.yb);
    Ends moved;
    if (firstIn || secondIn) {
        moved = fromInside(e, firstIn, lo, hi);
    } else {
        long double x1, y1, x2, y2;
        const long double margin = 4;  // the cut ends lie this far outside the window
        if (!crossing(e, lo - margin, hi + margin, x1, y1, x2, y2)) return out;
        moved = {f32(double(x1)), f32(double(y1)), f32(double(x2)), f32(double(y2))};
    }
    out.paints = true;
    out.firstMoved = moved.xa != e.xa || moved.ya != e.ya;
    out.secondMoved = moved.xb != e.xb || moved.yb != e.yb;
    out.s = {moved.xa, moved.ya, moved.xb, moved.yb};
    return out;
}

}  // namespace vorlith::clip
