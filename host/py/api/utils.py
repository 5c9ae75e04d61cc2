"""The host's sanding-region helpers, as far as the deform-region plugin uses them."""


def _distance(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b)) ** 0.5


class SandingRegion(object):
    """The vertices of a mesh that lie within `radius` of a centre (by default
    the mesh's first vertex), with what the region was made from."""

    def __init__(self, mutableMesh, radius, OSRegion, centre=None):
        self.mesh = mutableMesh
        self.radius = radius
        self.OSRegion = OSRegion
        vertices = list(mutableMesh.vertices)
        if centre is None and vertices:
            centre = tuple(vertices[0])
        self.centre = centre
        self.indices = [i for i, v in enumerate(vertices)
                        if centre is not None and _distance(v, centre) <= radius]


# The one region the host keeps between calls.
current = None


def MKSandingRegion(mutableMesh, radius, OSRegion):
    global current
    current = SandingRegion(mutableMesh, radius, OSRegion)
    return current


def GETSandingRegion(toolState, win=None):
    """The region that belongs to the tool state: its own, else the one kept."""
    return getattr(toolState, 'sandingRegion', current)


def SandingRegionDealloc():
    """Drops the kept region; True if there was one."""
    global current
    had = current is not None
    current = None
    return had
