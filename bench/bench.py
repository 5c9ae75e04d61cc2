"""Benchmarks of the Python-level entry points: microseconds per call (best of
several timeit repeats after a warm-up) and, beside each, the ratio that
matters, measured in the same run.

usage: PYTHONPATH=build/tree python2.7 bench/bench.py [--repeat N] [--quick]
"""
import argparse
import gc
import operator
import random
import sys
import timeit

from api import vorlith
from api.model.model import MutableMesh
from editor.painters import NoopPainter, RecordingPainter
from editor.window import EditorWindow
from panda3d.core import PNMBrush, Vec2
from plugin.deformRegion import quandel

TARGETS = {
    'drawTex no-op pass / replay floor': 3.0,
    'net wrapSubtract / net a - b': 2.5,
}


def best(fn, number, repeat):
    """Microseconds per call, best of `repeat` runs of `number` calls."""
    number = max(1, int(number))
    for _ in range(max(1, number // 10)):
        fn()
    gc.collect()
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number * 1e6


def standard_scene(rng):
    """50 spline regions of 6 points, 200 lines, 20 dot drawers of 10 points."""
    pen = PNMBrush.makeSpot((1.0, 1.0, 1.0, 1.0), 1.5, False)
    drawers = []
    for _ in range(50):
        cx, cy = rng.random(), rng.uniform(0.2, 0.8)
        pts = [Vec2((cx + rng.uniform(-0.08, 0.08)) % 1.0, cy + rng.uniform(-0.1, 0.1)) for _ in range(6)]
        drawers.append(vorlith.splineRegionDrawer(pts, pen, 0.0))
    for _ in range(200):
        drawers.append(vorlith.lineDrawer(Vec2(rng.random(), rng.random()), Vec2(rng.random(), rng.random()), pen))
    for _ in range(20):
        drawers.append(vorlith.dotDrawer([Vec2(rng.random(), rng.random()) for _ in range(10)], pen, 3))
    return drawers


def row(name, micros, extra=''):
    print('%-44s %12.3f us%s' % (name, micros, extra))


def ratio_row(name, value):
    target = TARGETS.get(name)
    verdict = '' if target is None else ('  (target <= %.1f: %s)' % (target, 'met' if value <= target else 'MISSED'))
    print('%-44s %12.2f x%s' % (name, value, verdict))


def per_call(stmt, names, number, repeat):
    """Microseconds per execution of `stmt`, with `names` bound as fast locals:
    no wrapper call in the measurement."""
    ENV.clear()
    ENV.update(names)
    setup = '; '.join('%s = ENV[%r]' % (k, k) for k in names) or 'pass'
    timer = timeit.Timer(stmt, 'from __main__ import ENV; ' + setup)
    timer.timeit(max(1, int(number) // 10))
    gc.collect()
    return min(timer.repeat(repeat=repeat, number=int(number))) / int(number) * 1e6


ENV = {}


def bench_wrap(repeat, scale):
    names = {'a': Vec2(0.95, 0.2), 'b': Vec2(0.05, 0.1), 'c': Vec2(0.35, 0.2),
             'ws': vorlith.wrapSubtract, 'sub': operator.sub, 'empty': operator.is_}
    n = 1000000 * scale
    t_empty = per_call('empty(a, b)', names, n, repeat)
    t_ws = per_call('ws(a, b)', names, n, repeat)
    t_ws_plain = per_call('ws(c, b)', names, n, repeat)
    t_sub = per_call('sub(a, b)', names, n, repeat)
    row('empty call is_(a, b)', t_empty)
    row('wrapSubtract(a, b), across the seam', t_ws)
    row('wrapSubtract(c, b), not across', t_ws_plain)
    row('a - b (operator.sub)', t_sub)
    ratio_row('net wrapSubtract / net a - b', (t_ws - t_empty) / (t_sub - t_empty))
    ratio_row('net wrapSubtract (not across) / net a - b', (t_ws_plain - t_empty) / (t_sub - t_empty))


def bench_spline(repeat, scale):
    import math
    loop = [Vec2(0.5 + 0.3 * math.cos(k * math.pi / 4), 0.5 + 0.3 * math.sin(k * math.pi / 4)) for k in range(8)]
    split = vorlith.splineSplit
    for steps in (16, 40):
        row('splineSplit(8 points, steps %d)' % steps, best(lambda: split(loop, True, 0.0, steps), 2000 * scale, repeat))


def bench_pass(repeat, scale):
    rng = random.Random(7)
    drawers = standard_scene(rng)
    win = EditorWindow(1024, 512)
    real_painter = vorlith.PNMPainter
    recorder = []

    def record(image):
        r = RecordingPainter(image)
        recorder.append(r)
        return r

    vorlith.PNMPainter = record
    try:
        vorlith.drawTex(win, drawers)
        vorlith.PNMPainter = NoopPainter
        t_noop = best(lambda: vorlith.drawTex(win, drawers), 10 * scale, repeat)
    finally:
        vorlith.PNMPainter = real_painter
    t_real = best(lambda: vorlith.drawTex(win, drawers), 3 * scale, repeat)
    calls = recorder[0].calls
    target = NoopPainter()

    def replay():
        for name, args in calls:
            getattr(target, name)(*args)

    t_replay = best(replay, 10 * scale, repeat)
    row('drawTex pass, no-op painter (%d calls)' % len(calls), t_noop)
    row('drawTex pass, stand-in painter', t_real)
    row('replay floor (same calls, Python loop)', t_replay)
    ratio_row('drawTex no-op pass / replay floor', t_noop / t_replay)


def bench_deform(repeat, scale):
    meshes = [MutableMesh([]) for _ in range(100)]

    class State(object):
        meshes = list(range(0, 100, 2))

    state = State()
    row('filterMeshes(100 meshes, 50 positions)', best(lambda: quandel.filterMeshes(meshes, state), 20000 * scale, repeat))
    bound = quandel.deform
    old = bound.sandDeform
    bound.sandDeform = lambda mesh, region, dr, dt, smooth: 0
    try:
        row('apply(...) with a trivial sandDeform', best(
            lambda: quandel.apply(None, None, meshes[0], state, 0.1, 0.2), 100000 * scale, repeat))
    finally:
        bound.sandDeform = old


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--repeat', type=int, default=7)
    parser.add_argument('--quick', action='store_true', help='fewer calls per repeat')
    parser.add_argument('--only', default='wrap,spline,pass,deform', help='comma-separated sections')
    args = parser.parse_args()
    scale = 0.1 if args.quick else 1.0
    print('Python %s' % sys.version.split()[0])
    sections = {'wrap': bench_wrap, 'spline': bench_spline, 'pass': bench_pass, 'deform': bench_deform}
    for name in args.only.split(','):
        sections[name](args.repeat, scale)


if __name__ == '__main__':
    main()
