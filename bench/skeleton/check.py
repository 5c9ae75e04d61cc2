"""benchskeleton must make the host calls of ours's drawTex pass and no
others: on the standard scene and on drawers at the seam and the edges, the
same painter calls (names, values and their types), and, with tracing
vectors, window and painter, the same sequence of host calls interleaved.

usage: PYTHONPATH=build/tree python bench/skeleton/check.py
"""
from __future__ import print_function

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # bench/

import bench  # noqa: E402
from bench import PEN, Painters, scene_geometry  # noqa: E402
from api import vorlith  # noqa: E402
from editor.window import EditorWindow  # noqa: E402
from panda3d.core import Vec2  # noqa: E402


def import_skeleton():
    tree = os.path.dirname(os.path.dirname(os.path.abspath(vorlith.__file__)))
    sys.path.insert(0, os.path.join(os.path.dirname(tree), 'bench', 'skeleton'))
    import benchskeleton
    return benchskeleton


skeleton = import_skeleton()


def drawers_of(geometry, vec=Vec2, pen_size=3):
    """Ours's drawers and the skeleton's triples for the same scene."""
    regions, lines, dots = geometry
    ours = [vorlith.splineRegionDrawer([vec(*p) for p in pts], PEN, 0.0) for pts in regions]
    ours += [vorlith.lineDrawer(vec(*a), vec(*b), PEN) for a, b in lines]
    ours += [vorlith.dotDrawer([vec(*p) for p in pts], PEN, pen_size) for pts in dots]
    triples = ([([vec(*p) for p in pts], PEN, 0.0) for pts in regions],
               [(vec(*a), vec(*b), PEN) for a, b in lines],
               [([vec(*p) for p in pts], PEN, pen_size) for pts in dots])
    return ours, triples


def typed(args):
    return tuple((type(a).__name__, a) for a in args)


def logging_painter(log, made=None):
    """A painter class that appends each call to `log`, every argument with
    its type; `made`, if given, is appended whenever one is made."""
    class LoggingPainter(object):
        def __init__(self, image=None):
            self.image = image
            if made:
                log.append(made)

        def setPen(self, pen):
            log.append(('setPen', typed((pen,))))

        def drawLine(self, x1, y1, x2, y2):
            log.append(('drawLine', typed((x1, y1, x2, y2))))

        def drawPoint(self, x, y):
            log.append(('drawPoint', typed((x, y))))
    return LoggingPainter


def recorded(run):
    """The painter calls `run` makes, each argument with its type."""
    calls = []
    with Painters(logging_painter(calls)):
        run()
    return calls


def both(win, geometry, **kw):
    ours, triples = drawers_of(geometry, **kw)
    return (recorded(lambda: vorlith.drawTex(win, ours)),
            recorded(lambda: skeleton.run(win, triples[0], triples[1], triples[2], vorlith.__dict__)))


def traced(win_class, geometry):
    """Every host call of ours's pass and of the skeleton's, in order, as seen
    by vectors, a window and a painter that log each one."""
    trace = []

    class TracingVec2(Vec2):
        def __init__(self, *args):
            trace.append(('Vec2', args))
            Vec2.__init__(self, *args)

        def __getitem__(self, i):
            trace.append(('item', i))
            return Vec2.__getitem__(self, i)

        def __sub__(self, other):
            trace.append(('-',))
            return Vec2.__sub__(self, other)

        def __add__(self, other):
            trace.append(('+',))
            return Vec2.__add__(self, other)

    class TracingWindow(win_class):
        def __getattribute__(self, name):
            trace.append(('win', name))
            return win_class.__getattribute__(self, name)

    TracingPainter = logging_painter(trace, made=('painter',))

    traces = []
    saved = vorlith.Vec2
    vorlith.Vec2 = TracingVec2
    try:
        with Painters(TracingPainter):
            for side in ('ours', 'skeleton'):
                ours, triples = drawers_of(geometry, vec=TracingVec2)
                win = TracingWindow(1024, 512)
                del trace[:]
                if side == 'ours':
                    vorlith.drawTex(win, ours)
                else:
                    skeleton.run(win, triples[0], triples[1], triples[2], vorlith.__dict__)
                traces.append(list(trace))
    finally:
        vorlith.Vec2 = saved
    return traces


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return 'at %d: ours %r, skeleton %r' % (i, x, y)
    return 'ours %d entries, skeleton %d' % (len(a), len(b))


def main():
    passed = failed = 0
    win = EditorWindow(1024, 512, projectShift=(0.0, 0.0, 0.125), projectScale=(1.0, 1.0, 1.5))
    standard = scene_geometry(random.Random(7))
    # At the seam and the edges: lines and a region across x = 0, dots whose
    # reach passes either edge (an int and a float pen size).
    edges = ([[(0.97, 0.3), (0.03, 0.35), (0.02, 0.5), (0.96, 0.45)]],
             [((0.01, 0.1), (0.98, 0.2)), ((0.98, 0.1), (0.01, 0.2)), ((0.4, 0.1), (0.6, 0.2))],
             [[(0.001, 0.5), (0.999, 0.4), (0.5, 0.5)]])
    checks = [
        ('standard scene, painter calls', lambda: both(win, standard)),
        ('standard scene, default window', lambda: both(EditorWindow(1024, 512), standard)),
        ('seam and edges, pen size 3', lambda: both(win, edges)),
        ('seam and edges, pen size 4.5', lambda: both(win, edges, pen_size=4.5)),
        ('standard scene, host calls traced', lambda: traced(EditorWindow, standard)),
    ]
    for name, check in checks:
        ours, theirs = check()
        ok = ours == theirs and len(ours) > 0
        passed, failed = passed + ok, failed + (not ok)
        print('%-40s %s (%d calls)' % (name, 'ok' if ok else 'MISMATCH ' + first_difference(ours, theirs),
                                       len(ours)))
    kinds = set(name for name, _ in both(win, edges)[0])
    if kinds != set(['setPen', 'drawLine', 'drawPoint']):
        failed += 1
        print('the edge scene should make every kind of painter call, made %r' % sorted(kinds))
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
