"""A model of the engine painter's drawLine walk, in float32 as the engine
computes it: the stamps (position and strength) that touch an image, for a
given pen shift and pen size. Only the part of the walk whose stamps can touch
the image is stepped through, so a model of a long line costs what its visible
part costs; the length of the whole walk is worked out apart."""
import math

from support import f32

INT32_MIN = -2 ** 31


def to_int(v):
    """An int32 conversion as the engine's: what does not fit becomes -2**31."""
    if v != v or not (-2 ** 31 <= v < 2 ** 31):
        return INT32_MIN
    return int(v)


def floor_i(v):
    return to_int(math.floor(v)) if v == v and abs(v) != float('inf') else INT32_MIN


def ceil_i(v):
    return to_int(math.ceil(v)) if v == v and abs(v) != float('inf') else INT32_MIN


def walk_length(xa, ya, xb, yb, shift=0.0):
    """How many steps the painter's walk takes (the integers it runs through)."""
    ax, ay, bx, by = [f32(f32(v) - shift) for v in (xa, ya, xb, yb)]
    xd, yd = f32(bx - ax), f32(by - ay)
    if ax == bx and ay == by:
        xd = 1.0
    if abs(xd) > abs(yd):
        lo, hi = (floor_i(ax), ceil_i(bx)) if ax < bx else (floor_i(bx), ceil_i(ax))
    else:
        lo, hi = (floor_i(ay), ceil_i(by)) if ay < by else (floor_i(by), ceil_i(ay))
    return (hi - lo) % 2 ** 32 + 1


def stamps(xa, ya, xb, yb, shift, size, width, height):
    """{(X, Y): [strengths in order]} of the stamps of an n = `size` pixel
    brush that touch a width x height image, for drawLine(xa, ya, xb, yb) with
    the pen centre shifted by `shift`. The walk must fit int32 (walk_length
    tells the rest)."""
    ax, ay, bx, by = [f32(f32(v) - shift) for v in (xa, ya, xb, yb)]
    xd, yd = f32(bx - ax), f32(by - ay)
    if ax == bx and ay == by:
        xd = 1.0
    out = {}
    if abs(xd) > abs(yd):
        steps = _steps(ax, bx)
        lo, hi = -size + 1, width - 1
        for major, w in _visible(steps, lo, hi):
            other = f32(f32(f32(yd * f32(major - ax)) / xd) + ay)
            _stamp(out, major, other, w, size, height, False)
    else:
        steps = _steps(ay, by)
        lo, hi = -size + 1, height - 1
        for major, w in _visible(steps, lo, hi):
            other = f32(f32(f32(xd * f32(major - ay)) / yd) + ax)
            _stamp(out, major, other, w, size, width, True)
    return out


def _steps(a, b):
    """(first, last, first weight, last weight, direction) of the walk from a to b."""
    if a < b:
        x0, x1 = floor_i(a), ceil_i(b)
        return x0, x1, f32(1 - (a - x0)), f32(1 - (x1 - b)), 1
    x0, x1 = floor_i(b), ceil_i(a)
    return x1, x0, f32(1 - (x1 - a)), f32(1 - (b - x0)), -1


def _visible(steps, lo, hi):
    """The steps whose major coordinate lies in [lo, hi], with their weights."""
    first, last, w_first, w_last, direction = steps
    a, b = sorted((first, last))
    for major in range(max(a, lo), min(b, hi) + 1):
        if major == first:
            yield major, w_first
        elif major == last:
            yield major, w_last
        else:
            yield major, 1.0


def _stamp(out, major, other, w, size, extent, swapped):
    def put(o, s):
        if -size < o < extent:
            key = (o, major) if swapped else (major, o)
            out.setdefault(key, []).append(s)
    if other == math.floor(other):
        put(floor_i(other), w)
    else:
        put(ceil_i(other), f32((other - math.floor(other)) * w))
        put(floor_i(other), f32((math.ceil(other) - other) * w))
