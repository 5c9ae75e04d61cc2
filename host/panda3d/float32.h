// How the stand-ins turn a double into the engine's float32.
#pragma once

#include <cmath>

namespace host::panda {

/// A double narrowed to float32 as the hardware rounds it, without relying on it: to nearest,
/// so just past the largest float32 is still that float32, and from the midpoint to the next
/// power of two on (1e300 too) infinity. NaN stays NaN.
inline float toFloat32(double d) noexcept {
    constexpr double overflow = 0x1.ffffffp127;
    if (d >= overflow) return HUGE_VALF;
    if (d <= -overflow) return -HUGE_VALF;
    return static_cast<float>(d);
}

}  // namespace host::panda
