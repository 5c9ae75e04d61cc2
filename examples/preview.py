"""Scene previewer: paints a scene onto a texture image with api.vorlith,
writes it to a PNG, then runs one deformation step through
plugin.deformRegion.quandel on a small mesh and prints what moved.

usage: preview.py [scene.json]      (no argument: the built-in scene)
"""
import os
import sys
import time

import scene as scenes


def make_pen(pen):
    from panda3d.core import PNMBrush
    colour = tuple(pen['colour']) + (1.0,)
    if pen['size'] > 0:
        return PNMBrush.makeSpot(colour, pen['size'], False)
    return PNMBrush.makePixel(colour)


def make_drawers(scene):
    from api import vorlith
    drawers = []
    for d in scene['drawers']:
        pen = make_pen(d['pen'])
        if d['type'] == 'line':
            drawers.append(vorlith.lineDrawer(tuple(d['from']), tuple(d['to']), pen))
        elif d['type'] == 'dots':
            drawers.append(vorlith.dotDrawer([tuple(p) for p in d['points']], pen, d['penSize']))
        else:
            drawers.append(vorlith.splineRegionDrawer([tuple(p) for p in d['points']], pen, d['tension']))
    return drawers


def render(scene):
    """One drawTex pass; returns (window, seconds)."""
    from api import vorlith
    from editor.window import EditorWindow
    win = EditorWindow(scene['width'], scene['height'], tuple(scene['shift']), tuple(scene['scale']))
    win.PNMImage.fill(*scene['background'])
    drawers = make_drawers(scene)
    start = time.time()
    vorlith.drawTex(win, drawers)
    return win, time.time() - start


def deform_step():
    """One sanding step on a small grid mesh; prints the vertices that moved."""
    from api.model.model import MutableMesh
    from api.region_state_pb2 import SandState
    from panda3d.core import LPoint3f
    from plugin.deformRegion import quandel
    # The sanding region is centred on the mesh's first vertex: a raised point in the middle.
    grid = [LPoint3f(0.5, 0.5, 0.2)] + [LPoint3f(x * 0.25, y * 0.25, 0.0) for y in range(5) for x in range(5)]
    meshes = [MutableMesh(grid), MutableMesh([LPoint3f(0.0, 0.0, 1.0)])]
    chosen = quandel.filterMeshes(meshes, SandState(meshes=[0]))
    mesh = chosen[0]
    before = [tuple(v) for v in mesh.vertices]
    region = quandel.MKSandingRegion(mesh, 0.45)
    result = quandel.apply(None, None, mesh, region, 6.0, 1.0 / 60)
    moved = [(i, b, tuple(v)) for i, (b, v) in enumerate(zip(before, mesh.vertices)) if b != tuple(v)]
    print('deformation step: sandDeform returned %r; %d of %d vertices moved' % (result, len(moved), len(before)))
    for i, b, a in moved:
        print('  vertex %2d: (%.3f, %.3f, %.3f) -> (%.3f, %.3f, %.3f)' % ((i,) + b + a))
    quandel.SandingRegionDealloc()


def main(argv):
    try:
        scene = scenes.load(argv[1]) if len(argv) > 1 else scenes.builtin()
    except scenes.SceneError as e:
        sys.stderr.write('preview: %s\n' % e)
        return 2
    win, seconds = render(scene)
    out = os.path.abspath(scene['output'])
    if not os.path.isdir(os.path.dirname(out)):
        os.makedirs(os.path.dirname(out))
    win.PNMImage.write(out)
    print('drawTex: %d drawers on %dx%d in %.2f ms' % (len(scene['drawers']), scene['width'], scene['height'],
                                                       seconds * 1000.0))
    print('wrote %s' % out)
    deform_step()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
