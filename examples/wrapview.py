"""The painted texture wrapped on a model, the way a modeller sees it: a UV
sphere or an upright cylinder, seen from outside with the seam (x = 0 meets
x = 1) facing the viewer, so that what crosses the seam shows unbroken.

A small software renderer: for each output pixel, the surface point under it,
that point's texture coordinates (u around the model from the seam, v from the
top down) and the texel there, shaded by the light on the surface. The view is
orthographic; the sphere is seen from a little above its equator.
"""
import math

SHAPES = ('sphere', 'cylinder')
TILT = math.radians(10.0)          # the camera's height above the sphere's equator
LIGHT = (-0.45, 0.55, 0.70)        # towards the light, in view coordinates (x right, y up, z to the viewer)
BACKDROP = (0.2, 0.21, 0.24)
SEAM_MARK = (0.55, 0.55, 0.6)      # the dashed seam line, mixed in at SEAM_MIX
SEAM_MIX = 0.35


def _unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


class _Sphere(object):
    """The unit sphere; u = 0 on the meridian facing the viewer, v = 0 at the north pole."""

    def __init__(self, width, height):
        self.box = (2.0, 2.0)
        self.cos, self.sin = math.cos(TILT), math.sin(TILT)

    def hit(self, x, y):
        """(u, v, normal in view coordinates) of the front surface under (x, y), or None."""
        r2 = x * x + y * y
        if r2 > 1.0:
            return None
        z = math.sqrt(1.0 - r2)
        # From view to model coordinates: the camera is raised by TILT above the equator.
        mx = x
        my = y * self.cos + z * self.sin
        mz = z * self.cos - y * self.sin
        u = math.atan2(mx, mz) / (2.0 * math.pi)
        v = math.acos(max(-1.0, min(1.0, my))) / math.pi
        return u % 1.0, v, (x, y, z)


class _Cylinder(object):
    """An upright cylinder of radius 1, as tall as the texture's aspect asks, so
    that the texture is not stretched; u = 0 on the line facing the viewer."""

    def __init__(self, width, height):
        self.half = math.pi * height / width
        self.box = (2.0, 2.0 * self.half)

    def hit(self, x, y):
        if abs(x) > 1.0 or abs(y) > self.half:
            return None
        z = math.sqrt(1.0 - x * x)
        u = math.atan2(x, z) / (2.0 * math.pi)
        return u % 1.0, (self.half - y) / (2.0 * self.half), (x, 0.0, z)


def _on_seam_mark(u, v, texels, colour):
    """The dashed line along the seam, half a texel either side of it, on unpainted (dark) texels only."""
    return min(u, 1.0 - u) * texels < 0.5 and int(v * 40) % 2 == 0 and max(colour) < 0.25


def render(texture, shape, size):
    """A new size x size PNMImage of `texture` (a PNMImage) wrapped on `shape`."""
    from panda3d.core import PNMImage
    width, height = texture.getXSize(), texture.getYSize()
    surface = {'sphere': _Sphere, 'cylinder': _Cylinder}[shape](width, height)
    light = _unit(LIGHT)
    # Pixels per model unit, leaving a small margin round the shape.
    k = 0.92 * size / max(surface.box)
    centre = (size - 1) / 2.0
    out = PNMImage(size, size)
    out.fill(*BACKDROP)
    hit, get, put = surface.hit, texture.getXel, out.setXel
    for j in range(size):
        y = (centre - j) / k
        for i in range(size):
            found = hit((i - centre) / k, y)
            if found is None:
                continue
            u, v, n = found
            r, g, b = get(int(u * width) % width, min(height - 1, int(v * height)))
            if _on_seam_mark(u, v, width, (r, g, b)):
                r, g, b = [c + (m - c) * SEAM_MIX for c, m in zip((r, g, b), SEAM_MARK)]
            shade = 0.3 + 0.7 * max(0.0, n[0] * light[0] + n[1] * light[1] + n[2] * light[2])
            put(i, j, r * shade, g * shade, b * shade)
    return out
