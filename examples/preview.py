"""Scene previewer: paints a scene onto a texture image with api.vorlith and
writes it to a PNG (optionally also the texture wrapped on a sphere or a
cylinder, seen across the seam), then runs one deformation step through
plugin.deformRegion.quandel on a small mesh and says how much moved.
"""
import os
import sys
import time

import outputs
import scene as scenes
import wrapview

USAGE = """usage: preview.py [--wrap sphere|cylinder] [scene.json]

Paints the scene file (no argument: the built-in scene) and writes the
texture to the scene's "output" (default out/preview.png).
  --wrap SHAPE   also write the texture wrapped on a sphere or a cylinder,
                 seen across the seam, beside it as <output>-SHAPE.png
  -h, --help     show this text
Exit status: 0 when done, 2 for a bad argument, scene file or output path.
"""
WRAPPED_SIZE = 512


class UsageError(Exception):
    pass


def parse_args(args):
    """{'scene': path or None, 'wrap': shape or None, 'help': bool}, or UsageError."""
    options = {'scene': None, 'wrap': None, 'help': False}
    args = list(args)
    while args:
        arg = args.pop(0)
        if arg in ('-h', '--help'):
            options['help'] = True
        elif arg == '--wrap' or arg.startswith('--wrap='):
            if '=' in arg:
                shape = arg.split('=', 1)[1]
            elif args:
                shape = args.pop(0)
            else:
                raise UsageError('--wrap: expected sphere or cylinder')
            if shape not in wrapview.SHAPES:
                raise UsageError('--wrap: expected sphere or cylinder, got %r' % shape)
            options['wrap'] = shape
        elif arg.startswith('-') and arg != '-':
            raise UsageError('unknown option %r (see --help)' % arg)
        elif options['scene'] is not None:
            raise UsageError('expected one scene file, got another: %r (see --help)' % arg)
        else:
            options['scene'] = arg
    return options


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


def drawn(scene):
    """What the scene paints, in words: "2 regions, 1 line and 4 dots"."""
    counts = [('region', sum(1 for d in scene['drawers'] if d['type'] == 'region')),
              ('line', sum(1 for d in scene['drawers'] if d['type'] == 'line')),
              ('dot', sum(len(d['points']) for d in scene['drawers'] if d['type'] == 'dots'))]
    words = ['%d %s%s' % (n, name, '' if n == 1 else 's') for name, n in counts if n]
    if not words:
        return 'nothing'
    return words[0] if len(words) == 1 else '%s and %s' % (', '.join(words[:-1]), words[-1])


def deform_step():
    """One sanding step on a small grid mesh; returns a line saying what moved."""
    from api.model.model import MutableMesh
    from api.region_state_pb2 import SandState
    from panda3d.core import LPoint3f
    from plugin.deformRegion import quandel
    # The sanding region is centred on the mesh's first vertex: a raised point in the middle.
    grid = [LPoint3f(0.5, 0.5, 0.2)] + [LPoint3f(x * 0.25, y * 0.25, 0.0) for y in range(5) for x in range(5)]
    meshes = [MutableMesh(grid), MutableMesh([LPoint3f(0.0, 0.0, 1.0)])]
    mesh = quandel.filterMeshes(meshes, SandState(meshes=[0]))[0]
    before = [tuple(v) for v in mesh.vertices]
    region = quandel.MKSandingRegion(mesh, 0.45)
    quandel.apply(None, None, mesh, region, 6.0, 1.0 / 60)
    quandel.SandingRegionDealloc()
    moves = [sum((a - b) ** 2 for a, b in zip(old, tuple(new))) ** 0.5 for old, new in zip(before, mesh.vertices)]
    moved = [m for m in moves if m > 0]
    return 'one sanding step moved %d of %d vertices of a small grid mesh, by up to %.3f' % (
        len(moved), len(moves), max(moved) if moved else 0.0)


def wrapped_path(output, shape):
    root, ext = os.path.splitext(output)
    return '%s-%s%s' % (root, shape, ext or '.png')


def run(options):
    scene = scenes.load(options['scene']) if options['scene'] else scenes.builtin()
    flat = outputs.file_name(scene['output'])
    files = [('texture', flat)]
    if options['wrap']:
        files.append(('on a %s' % options['wrap'], wrapped_path(flat, options['wrap'])))
    outputs.check_writable([path for _, path in files])
    win, seconds = render(scene)
    images = [win.PNMImage]
    if options['wrap']:
        images.append(wrapview.render(win.PNMImage, options['wrap'], WRAPPED_SIZE))
    outputs.write_all(zip(images, [path for _, path in files]))
    print('painted %s (%d drawers) on a %dx%d texture in %.1f ms' % (
        drawn(scene), len(scene['drawers']), scene['width'], scene['height'], seconds * 1000.0))
    for label, path in files:
        print('  %-16s %s' % (label + ':', os.path.abspath(path)))
    print(deform_step())


def main(argv):
    try:
        options = parse_args(argv[1:])
        if options['help']:
            sys.stdout.write(USAGE)
            return 0
        run(options)
    except (UsageError, scenes.SceneError, outputs.OutputError) as e:
        sys.stderr.write('preview: %s\n' % e)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
