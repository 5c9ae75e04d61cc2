"""api.vorlith's functions and quandel's isApex written as ordinary Python, the
way the host's own code would have them: bench.py times a failing call here
beside ours and the plain build's, to show what the same failure costs in the
interpreter itself. Only plain Python: the same steps in the same order, the
32-bit conversions done through struct."""

import struct

from panda3d.core import PNMPainter, Vec2  # noqa: F401 (looked up at call time, replaceable)

_FLOAT32 = struct.Struct('f')


def _float32(value):
    return _FLOAT32.unpack(_FLOAT32.pack(float(value)))[0]


def _int32(value):
    value = int(value)
    if not -2147483648 <= value <= 2147483647:
        raise OverflowError('value too large to convert to int')
    return value


def wrapSubtract(p1, p2, wrapX=True):
    wrap = bool(wrapX)
    d = p1 - p2
    if not wrap:
        return d
    c = _float32(d[0])
    if c > 0.5:
        d[0] = c - 1.0
    elif c < -0.5:
        d[0] = c + 1.0
    return d


def _wrapSubtract(p1, p2, transformer):
    return wrapSubtract(p1, p2, transformer.wrapX)


def scaleToTex(p, win):
    tex = win.getModelTexture()
    width = tex.getXSize()
    height = tex.getYSize()
    s = win.projectScale
    p[0] *= width
    p[1] *= s[2] * height


class Transformer(object):

    def __init__(self, call, wrapX, width):
        self.call = call
        self.wrapX = wrapX
        self.width = width

    def __call__(self, p):
        return self.call(p)


def drawTex(win, drawers):
    img = win.PNMImage
    painter = PNMPainter(img)
    width = img.getReadXSize()
    height = img.getReadYSize()
    s = win.projectScale
    f = win.projectShift

    def transformer(p):
        return (p[0] * width, ((p[1] + f[2]) * s[2]) * height)
    trans = Transformer(transformer, True, width)
    for drawer in drawers:
        drawer(painter, trans)


def _drawline(painter, p1, p2, transformer):
    x1, y1 = transformer(p1)
    x2, y2 = transformer(p2)
    w = transformer.width
    if transformer.wrapX:
        x1 = x1 % w
        x2 = x2 % w
    if transformer.wrapX and abs(x1 - x2) * 2 > w:
        if x1 > x2:
            painter.drawLine(x1, y1, x2 + w, y2)
            painter.drawLine(x1 - w, y1, x2, y2)
        else:
            painter.drawLine(x1 + w, y1, x2, y2)
            painter.drawLine(x1, y1, x2 - w, y2)
    else:
        painter.drawLine(x1, y1, x2, y2)


def lineDrawer(p1, p2, pen):
    def draw(painter, transformer):
        painter.setPen(pen)
        _drawline(painter, p1, p2, transformer)
    return draw


def _drawPoint(p, painter, penSize, transformer):
    x, y = transformer(p)
    x, y = _int32(x), _int32(y)
    w = transformer.width
    painter.drawPoint(x, y)
    if transformer.wrapX:
        if x + penSize > w:
            painter.drawPoint(x - w, y)
        elif x - penSize < 0:
            painter.drawPoint(x + w, y)


def dotDrawer(points, pen, penSize):
    def draw(painter, transformer):
        painter.setPen(pen)
        for p in points:
            _drawPoint(p, painter, penSize, transformer)
    return draw


def _spline(m2, p32, m3, t):
    t2 = _float32(t * t)
    t3 = _float32(t2 * t)
    h1 = t + (t3 - (t2 + t2))
    h2 = t3 * -2.0 + t2 * 3.0
    h3 = t3 - t2
    return (m2 * h1 + p32 * h2) + m3 * h3


def splineSplit(vecs, wrapX, tension=0.0, steps=40):
    wrap = bool(wrapX)
    tension = _float32(tension)
    steps = _int32(steps)
    if vecs is not None and type(vecs) is not list:
        raise TypeError("Argument 'vecs' has incorrect type (expected list, got %s)" % type(vecs).__name__)
    n = len(vecs)
    if n == 0:
        return []
    if n == 1:
        return [Vec2(*vecs[0])]
    c = (1.0 - tension) * 0.5
    points = []
    count = n
    for i, p2 in enumerate(vecs):
        p1 = vecs[(i - 1) % count]
        p3 = vecs[(i + 1) % count]
        p4 = vecs[(i + 2) % count]
        p32 = wrapSubtract(p3, p2, wrap)
        m2 = p32 + wrapSubtract(p2, p1, wrap)
        m2 *= c
        m3 = wrapSubtract(p4, p3, wrap) + p32
        m3 *= c
        for tx in range(1, steps + 1):
            t = _float32(float(tx) / steps)
            points.append(p2 + _spline(m2, p32, m3, t))
    return points


def splineRegionDrawer(points, pen, tension=0.0):
    tension = _float32(tension)
    assert len(points) > 1, 'region must have at least 2 points'

    def draw(painter, transformer):
        painter.setPen(pen)
        vecs = [Vec2(*p) for p in points]
        lastPoint = vecs[0]
        for p in splineSplit(vecs, transformer.wrapX, tension, 16):
            _drawline(painter, lastPoint, p, transformer)
            lastPoint = p
    return draw


def isApex(region):
    return len(region.apex.points) > 0
