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
// largest textures in use. A walk of twice this takes 1 to 5 milliseconds.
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

/// The common case, told by four compares: every coordinate within the least
/// window, so that no extent passes twice it (lineAsGiven is then true).
inline bool plainlyAsGiven(const Segment& s) noexcept {
    return (std::fabs(s.xa) <= kLeastWindow) & (std::fabs(s.ya) <= kLeastWindow) & (std::fabs(s.xb) <= kLeastWindow) &
           (std::fabs(s.yb) <= kLeastWindow);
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
/// the difference, the smallest such fraction that still ends past it: the
/// painter's deltas, scaled by the same power of two, give the same quotient
/// at every step, so every stamp inside the image keeps its position and
/// strength. That is checked for every pen shift the engine's brushes make
/// (-0.5 to 63.5 by halves), and a farther fraction is tried when rounding
/// would break it. When the first end lies outside, the painter's steps are
/// measured from a point no cut can keep: the cut end lies on the line to
/// float32 precision, and stamps inside the image may differ by rounding.
[[gnu::cold]] Cut cut(const Segment& given, double window) noexcept;

}  // namespace vorlith::clip
