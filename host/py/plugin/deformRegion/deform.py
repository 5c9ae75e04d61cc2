"""The deformRegion plugin's Python half: the region class and the sanding step."""


class OSRegion(object):
    """An object-space region: a centre and a radius."""

    def __init__(self, centre, radius):
        self.centre = centre
        self.radius = radius


def _distance(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b)) ** 0.5


def sandDeform(mutableState, sandingRegion, dr, dt, smooth):
    """Moves the region's vertices of `mutableState` dr * dt of the way towards
    the region's centre (at most all of it); with `smooth` the step falls off
    linearly to nothing at the region's radius. Marks the mesh dirty when a
    vertex moved and returns the number of vertices moved."""
    centre, radius = sandingRegion.centre, sandingRegion.radius
    step = max(0.0, min(1.0, dr * dt))
    vertices = mutableState.vertices
    moved = 0
    for i in sandingRegion.indices:
        v = vertices[i]
        s = step
        if smooth and radius:
            s *= max(0.0, 1.0 - _distance(v, centre) / float(radius))
        coords = [c + (o - c) * s for c, o in zip(v, centre)]
        if coords == list(v):
            continue
        vertices[i] = tuple(coords) if isinstance(v, tuple) else type(v)(*coords)
        moved += 1
    if moved:
        mutableState.dirty = True
    return moved
