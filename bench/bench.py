"""Benchmarks of the Python-level entry points against a plain C-API build.

Every comparison is timed the way these shared machines need: pinned to one
CPU, the things compared interleaved in short samples, for several rounds; a
ratio is reported as the median of same-round ratios and as the ratio of the
best rounds. The plain build (benchplain, built with the benchmarks beside the
importable tree) does the same work through PyNumber_* and attribute lookups
every time, its entry points and calls as generated code makes them (on 3
fast-call entries, attributes read through the type's slot, calls through
vectorcall; on 2.7 argument tuples and PyObject_Call); a self check that its
results equal ours on the benchmark inputs runs first.

The "failing: ..." cases time calls that raise, the exception caught inside
the timed loop: argument errors, an error in a function's body, one raised by
a host object the pass calls, and one four calls deep in a pass. Both builds
must raise the same exception with the same message and the same traceback
entries (the self check holds them to it), so the plain build matches
keywords by hand as generated code does, with our messages, and adds an
entry per function at its error exit as generated code does (a code object
made once per entry, a new frame each time). Beside them runs the same function written in plain
Python (bench/pure_python.py), fed the same inputs: its time is shown for
comparison and holds no target.

Runs under Python 2.7 and 3.9 to 3.13 alike; the targets are held per
interpreter (see TARGETS).

usage: PYTHONPATH=build/tree python bench/bench.py [--quick | --scaling] [--cpu N] [--rounds N] [--only TEXT]
       (--only failing: the failing calls alone)
"""
from __future__ import print_function

import argparse
import gc
import itertools
import math
import os
import random
import sys
import time

from api import vorlith
from editor.painters import NoopPainter, RecordingPainter
from editor.window import EditorWindow
from panda3d.core import PNMBrush, Vec2
from plugin.deformRegion import quandel

import pure_python as pure  # beside this script

DEFAULT_CPU = 14  # CPUs 12-14 are kept for timing; 13 belongs to another bench user

PY3 = sys.version_info[0] >= 3
if PY3:
    xrange = range
# A monotonic clock where there is one: time.time steps when the system clock
# is set, and it is all that 2.7 has.
clock = getattr(time, 'perf_counter', time.time)


def interpreter():
    """The interpreter's name for the reports, e.g. 'Python 3.12.1 (/usr/bin/python3.12)'."""
    return 'Python %s (%s)' % (sys.version.split()[0], sys.executable)


def allowed_cpus():
    """This process's Cpus_allowed_list, e.g. ['14'] ([] when unreadable)."""
    try:
        with open('/proc/self/status') as status:
            return [l.split(':', 1)[1].strip() for l in status if l.startswith('Cpus_allowed_list')]
    except IOError:
        return []


def pin(cpu):
    """Re-runs this script under `taskset -c cpu` unless it already runs on that CPU alone."""
    if allowed_cpus() == [str(cpu)]:
        return
    if not os.path.isdir('/sys/devices/system/cpu/cpu%d' % cpu):
        print('warning: there is no CPU %d; timing unpinned' % cpu)
        return
    sys.stdout.flush()
    try:
        os.execvp('taskset', ['taskset', '-c', str(cpu), sys.executable] + sys.argv)
    except OSError as e:
        print('warning: cannot pin to CPU %d (%s); timing unpinned' % (cpu, e))


def import_plain():
    """benchplain, from build/bench/plain beside the importable tree."""
    tree = os.path.dirname(os.path.dirname(os.path.abspath(vorlith.__file__)))
    where = os.path.join(os.path.dirname(tree), 'bench', 'plain')
    sys.path.insert(0, where)
    try:
        import benchplain
    except ImportError as e:
        raise SystemExit('bench.py: the plain build is missing from %s (%s); build with the benchmarks on '
                         '(-DWITH_BENCHMARKS=ON, the default)' % (where, e))
    return benchplain


plain = import_plain()


# ---------------------------------------------------------------------------
# Timing: one item is a statement run in a loop with its names as fast locals
# ---------------------------------------------------------------------------

_TEMPLATE = '''
def inner(_n, _ns, _clock, _repeat):
    %(bind)s
    _t0 = _clock()
    for _i in _repeat(None, _n):
        %(stmt)s
    return _clock() - _t0
'''


class Item(object):
    """`stmt` with `names` bound as locals, timed in samples of `number` runs."""

    def __init__(self, label, stmt, names):
        self.label = label
        self.names = names
        bind = '; '.join('%s = _ns[%r]' % (k, k) for k in sorted(names)) or 'pass'
        body = stmt.replace('\n', '\n' + ' ' * 8)  # a statement of several lines stays inside the loop
        ns = {}
        exec(compile(_TEMPLATE % {'bind': bind, 'stmt': body}, '<bench %s>' % label, 'exec'), ns)
        self.inner = ns['inner']
        self.number = 1
        self.rounds = []  # best seconds per run in each round

    def run(self, number):
        gc_was = gc.isenabled()
        gc.disable()
        try:
            return self.inner(number, self.names, clock, itertools.repeat)
        finally:
            if gc_was:
                gc.enable()

    def calibrate(self, sample):
        """Sets `number` so that one sample takes about `sample` seconds."""
        self.run(1)
        n = 1
        while True:
            t = self.run(n)
            if t >= sample / 4 or n >= 1 << 30:
                break
            n *= 4 if t < sample / 40 else 2
        self.number = max(1, int(n * sample / max(t, 1e-9)))

    def sample(self):
        return self.run(self.number) / self.number

    def best(self):
        return min(self.rounds)


class Comparison(object):
    """numerator / denominator, with a target the ratio must not pass (or None)."""

    def __init__(self, name, num, den, target=None):
        self.name, self.num, self.den, self.target = name, num, den, target

    def ratios(self):
        """Same-round ratios, from the calm rounds when there are at least three."""
        every = [a / b for a, b in zip(self.num.rounds, self.den.rounds)]
        calm = [r for r, ok in zip(every, self.case.calm) if ok]
        return calm if len(calm) >= 3 else every

    def median(self):
        r = sorted(self.ratios())
        mid = len(r) // 2
        return r[mid] if len(r) % 2 else (r[mid - 1] + r[mid]) / 2

    def best(self):
        return self.num.best() / self.den.best()

    def met(self):
        return self.target is None or self.median() <= self.target


class Case(object):
    """Items timed side by side, the ratios drawn from them, and steps that
    set up what the case needs before its items are sampled and put back
    afterwards what the other cases rely on."""

    def __init__(self, name, items, comparisons, before=None, after=None):
        self.name, self.items, self.comparisons = name, items, comparisons
        self.before, self.after = before, after
        self.canary = []  # the canary's time beside each round
        self.calm = []    # whether each round ran outside a slow phase
        for c in comparisons:
            c.case = self

    def prepare(self):
        if self.before:
            self.before()

    def finish(self):
        if self.after:
            self.after()


# A slow phase of the machine does not slow all code alike, so interleaving
# alone cannot cancel it: a fixed piece of work timed before and after each
# case's round tells the rounds run in one, which the medians then leave out.
SLOW_PHASE = 1.25  # canary time over its best beyond which a round counts as slow


def canary_work():
    return [float(i) * 1.5 for i in xrange(100)]


def measure(cases, rounds, sample, passes):
    """Interleaves each case's items in short samples, `passes` times forth and
    back per round; each item's round value is its best sample of the round."""
    canary = Item('canary', 'f()', {'f': canary_work})
    canary.calibrate(sample / 2)
    for case in cases:
        case.prepare()
        for item in case.items:
            item.calibrate(sample)
        case.finish()
    for _ in range(rounds):
        for case in cases:
            case.prepare()
            before = canary.sample()
            order = list(case.items)
            taken = dict((id(item), []) for item in order)
            for p in range(passes):
                for item in (order if p % 2 == 0 else reversed(order)):
                    taken[id(item)].append(item.sample())
            for item in order:
                item.rounds.append(min(taken[id(item)]))
            case.finish()
            # Slow before and after: the phase spans the round.
            case.canary.append(min(before, canary.sample()))
        gc.collect()
    times = sorted(t for case in cases for t in case.canary)
    usual = times[len(times) // 10]  # the canary's time in calm stretches
    for case in cases:
        case.calm = [t <= SLOW_PHASE * usual for t in case.canary]


# ---------------------------------------------------------------------------
# Inputs
# ---------------------------------------------------------------------------

PEN = PNMBrush.makeSpot((1.0, 1.0, 1.0, 1.0), 1.5, False)


def scene_geometry(rng, scale=1):
    """The standard scene (50 spline regions of 6 points, 200 lines, 20 dot
    drawers of 10 points), `scale` times over, as plain coordinates."""
    regions, lines, dots = [], [], []
    for _ in range(50 * scale):
        cx, cy = rng.random(), rng.uniform(0.2, 0.8)
        regions.append([((cx + rng.uniform(-0.08, 0.08)) % 1.0, cy + rng.uniform(-0.1, 0.1)) for _ in range(6)])
    for _ in range(200 * scale):
        lines.append(((rng.random(), rng.random()), (rng.random(), rng.random())))
    for _ in range(20 * scale):
        dots.append([(rng.random(), rng.random()) for _ in range(10)])
    return regions, lines, dots


def build_scene(module, geometry):
    """The scene's drawers made by `module`'s factories."""
    regions, lines, dots = geometry
    drawers = [module.splineRegionDrawer([Vec2(*p) for p in pts], PEN, 0.0) for pts in regions]
    drawers += [module.lineDrawer(Vec2(*a), Vec2(*b), PEN) for a, b in lines]
    drawers += [module.dotDrawer([Vec2(*p) for p in pts], PEN, 3) for pts in dots]
    return drawers


def loop_points(n):
    return [Vec2(0.5 + 0.3 * math.cos(k * 2 * math.pi / n), 0.5 + 0.3 * math.sin(k * 2 * math.pi / n))
            for k in range(n)]


class Painters(object):
    """Installs a painter class as PNMPainter in both builds (and the pure
    Python reference) for a while."""

    def __init__(self, painter):
        self.painter = painter

    def __enter__(self):
        self.saved = vorlith.PNMPainter, plain.PNMPainter, pure.PNMPainter
        vorlith.PNMPainter = plain.PNMPainter = pure.PNMPainter = self.painter

    def __exit__(self, *exc):
        vorlith.PNMPainter, plain.PNMPainter, pure.PNMPainter = self.saved


class PenRefusingPainter(NoopPainter):
    """A painter whose setPen raises, as a host painter may on a bad brush."""

    def setPen(self, pen):
        raise ValueError('pen refused')


def pass_tools(module, win):
    """The painter and transformer a drawTex pass of `module` hands its drawers."""
    seen = []
    with Painters(NoopPainter):
        module.drawTex(win, [lambda painter, transformer: seen.append((painter, transformer))])
    return seen[0]


def recorded_pass(module, win, drawers):
    """The painter calls of one drawTex pass of `module`."""
    recorders = []

    def record(image):
        recorders.append(RecordingPainter(image))
        return recorders[-1]

    with Painters(record):
        module.drawTex(win, drawers)
    return recorders[0].calls


def replayer(calls):
    """The same painter calls, made from a plain Python loop on a no-op painter."""
    target = NoopPainter()

    def replay():
        for name, args in calls:
            getattr(target, name)(*args)
    return replay


def sand_deform_module_level(mutableState, sandingRegion, dr, dt, smooth):
    return 0


def nested_sand_deform():
    def sand_deform(mutableState, sandingRegion, dr, dt, smooth):
        return 0
    return sand_deform


NESTED = nested_sand_deform()
CO_NESTED = 0x10
# The two shapes the apply cases compare: a plain function and one made inside another.
assert NESTED.__code__.co_flags & CO_NESTED and not sand_deform_module_level.__code__.co_flags & CO_NESTED


class HostStubs(object):
    """Trivial host functions in api.utils and deform.sandDeform, so that the
    forwarding itself is timed; the originals come back afterwards."""

    NAMES = ('MKSandingRegion', 'GETSandingRegion', 'SandingRegionDealloc')

    def __init__(self, sand_deform):
        self.sand_deform = sand_deform

    def __enter__(self):
        self.utils = sys.modules['api.utils']
        self.deform = quandel.deform
        assert plain.deform is self.deform and plain.api is quandel.api
        self.saved = [getattr(self.utils, n) for n in self.NAMES], self.deform.sandDeform
        self.utils.MKSandingRegion = lambda mutableMesh, radius, OSRegion: None
        self.utils.GETSandingRegion = lambda toolState, win=None: None
        self.utils.SandingRegionDealloc = lambda: None
        self.deform.sandDeform = self.sand_deform

    def __exit__(self, *exc):
        functions, self.deform.sandDeform = self.saved
        for n, f in zip(self.NAMES, functions):
            setattr(self.utils, n, f)


class Region(object):
    """A region whose apex has one point."""

    class Apex(object):
        points = [(0.0, 0.0, 0.0)]
    apex = Apex()


def meshes_and_state(n):
    from api.model.model import MutableMesh
    proto = quandel.proto
    return [MutableMesh([]) for _ in range(n)], proto.SandState(range(0, n, 2))


SIDES = ('ours', 'plain', 'pure')


def failing_calls(win):
    """Every failing call as (name, expression, its names per side, the exception
    class it raises, the painter class its pass needs or None). The sides are
    ours, the plain build and the pure Python reference, on the same inputs."""
    a, b = Vec2(0.95, 0.2), Vec2(0.05, 0.1)
    modules = {'ours': (vorlith, quandel), 'plain': (plain, plain), 'pure': (pure, pure)}
    tools = dict((side, pass_tools(modules[side][0], win)[1]) for side in SIDES)
    no_shift = EditorWindow(1024, 512, projectShift=(0.0, 0.0, None))
    calls = []

    def add(name, expression, names_of, exception, painter=None):
        names = dict((side, names_of(side, *modules[side])) for side in SIDES)
        calls.append((name, expression, names, exception, painter))

    add('failing: wrapSubtract(a)', 'f(a)', lambda side, m, q: {'f': m.wrapSubtract, 'a': a}, TypeError)
    add('failing: wrapSubtract(a, b, nope=1)', 'f(a, b, nope=1)',
        lambda side, m, q: {'f': m.wrapSubtract, 'a': a, 'b': b}, TypeError)
    add('failing: wrapSubtract(Vec2, None)', 'f(a, None)', lambda side, m, q: {'f': m.wrapSubtract, 'a': a},
        TypeError)
    add('failing: lineDrawer(a, b)', 'f(a, b)', lambda side, m, q: {'f': m.lineDrawer, 'a': a, 'b': b}, TypeError)
    add('failing: line drawer d(q, t, x=1)', 'd(q, t, x=1)',
        lambda side, m, q: {'d': m.lineDrawer(a, b, PEN), 'q': NoopPainter(None), 't': tools[side]}, TypeError)
    add('failing: transformer(), the method', 't()', lambda side, m, q: {'t': tools[side]}, TypeError)
    add('failing: isApex(object())', 'f(o)', lambda side, m, q: {'f': q.isApex, 'o': object()}, AttributeError)
    add('failing: drawTex, setPen raises (line)', 'f(w, d)',
        lambda side, m, q: {'f': m.drawTex, 'w': win, 'd': [m.lineDrawer(a, b, PEN)]}, ValueError,
        PenRefusingPainter)
    add('failing: _wrapSubtract(Vec2, None, t)', 'f(a, None, t)',
        lambda side, m, q: {'f': m._wrapSubtract, 'a': a, 't': tools[side]}, TypeError)
    add('failing: splineSplit([a, None], True)', 'f(v, True)',
        lambda side, m, q: {'f': m.splineSplit, 'v': [a, None]}, TypeError)
    # drawTex -> the dot drawer -> _drawPoint -> Transformer.__call__ -> the pass's mapping function
    add('failing: drawTex, 4 deep: dot p[1] None', 'f(w, d)',
        lambda side, m, q: {'f': m.drawTex, 'w': win, 'd': [m.dotDrawer([(0.5, None)], PEN, 3)]}, TypeError)
    add('failing: drawTex, 4 deep: projectShift[2] None', 'f(w, d)',
        lambda side, m, q: {'f': m.drawTex, 'w': no_shift, 'd': [m.dotDrawer([a], PEN, 3)]}, TypeError)
    return calls


def outcome(expression, names):
    """(exception class, message) that `expression` raises with `names`, or (None, what it returned)."""
    try:
        result = eval(expression, {}, dict(names))
    except Exception as e:
        return type(e), str(e)
    return None, 'returned %r' % (result,)[:200]


def entries(expression, names):
    """The names of the traceback entries below the caller's that `expression` raises with."""
    try:
        eval(expression, {}, dict(names))
    except Exception:
        tb = sys.exc_info()[2].tb_next
        found = []
        while tb is not None:
            found.append(tb.tb_frame.f_code.co_name)
            tb = tb.tb_next
        return found
    return None


# ---------------------------------------------------------------------------
# Self check: the plain build does the same work as ours
# ---------------------------------------------------------------------------

def self_check():
    """Mismatches between the two builds on the benchmark inputs ([] when none)."""
    problems = []

    def same(what, a, b):
        if a != b:
            problems.append('%s: ours %r, plain %r' % (what, a, b)[:300])

    a, b, c = Vec2(0.95, 0.2), Vec2(0.05, 0.1), Vec2(0.35, 0.2)
    for p, q in ((a, b), (b, a), (c, b)):
        same('wrapSubtract%r' % ((p, q),), vorlith.wrapSubtract(p, q), plain.wrapSubtract(p, q))
    win = EditorWindow(1024, 512, projectScale=(1.0, 1.0, 2.0))
    for module_name, module in (('ours', vorlith), ('plain', plain)):
        tool = module.Transformer(None, False, 7)
        same('_wrapSubtract (%s transformer)' % module_name, vorlith._wrapSubtract(a, b, tool),
             plain._wrapSubtract(a, b, tool))
    mapped = [tool(Vec2(0.3, 0.4)) for painter, tool in (pass_tools(vorlith, win), pass_tools(plain, win))]
    same("the pass's transformer", mapped[0], mapped[1])
    p1, p2 = Vec2(0.5, 0.25), Vec2(0.5, 0.25)
    vorlith.scaleToTex(p1, win)
    plain.scaleToTex(p2, win)
    same('scaleToTex', p1, p2)
    for n, steps in ((8, 16), (8, 40), (2, 4), (5, 0)):
        for wrap in (True, False):
            pts = loop_points(n)
            same('splineSplit %dx%d' % (n, steps), vorlith.splineSplit(pts, wrap, 0.25, steps),
                 plain.splineSplit(pts, wrap, 0.25, steps))
    seam = [Vec2(0.95, 0.5), Vec2(0.05, 0.5), Vec2(0.02, 0.7)]
    same('splineSplit across the seam', vorlith.splineSplit(seam, True), plain.splineSplit(seam, True))
    geometry = scene_geometry(random.Random(7))
    ours = recorded_pass(vorlith, win, build_scene(vorlith, geometry))
    theirs = recorded_pass(plain, win, build_scene(plain, geometry))
    same('drawTex painter calls (%d)' % len(ours), ours, theirs)
    def edge_drawers(module):
        return [module.dotDrawer([Vec2(0.001, 0.5), Vec2(0.999, 0.4), Vec2(0.5, 0.5)], PEN, 4.5),
                module.lineDrawer(Vec2(0.01, 0.1), Vec2(0.98, 0.2), PEN),
                module.lineDrawer(Vec2(0.98, 0.1), Vec2(0.01, 0.2), PEN)]
    same('edge drawers', recorded_pass(vorlith, win, edge_drawers(vorlith)),
         recorded_pass(plain, win, edge_drawers(plain)))
    meshes, state = meshes_and_state(100)
    same('filterMeshes', ids(quandel.filterMeshes(meshes, state)), ids(plain.filterMeshes(meshes, state)))
    merge = quandel.proto.MergeState([3])
    same('filterMeshes merge', ids(quandel.filterMeshes(meshes, merge)),
         ids(plain.filterMeshes(meshes, merge)))
    empty = quandel.proto.SandState([])
    same('filterMeshes all', quandel.filterMeshes(meshes, empty) is meshes, plain.filterMeshes(meshes, empty) is meshes)
    same('isApex', quandel.isApex(Region()), plain.isApex(Region()))
    seen = []
    with HostStubs(lambda *args: seen.append(args) or len(seen)):
        utils = sys.modules['api.utils']
        utils.MKSandingRegion = lambda *args, **kw: ('MK', args, kw)
        utils.GETSandingRegion = lambda *args, **kw: ('GET', args, kw)
        utils.SandingRegionDealloc = lambda *args, **kw: ('Dealloc', args, kw)
        same('MKSandingRegion', quandel.MKSandingRegion(meshes[0], 3), plain.MKSandingRegion(meshes[0], 3))
        same('GETSandingRegion', quandel.GETSandingRegion(state, win), plain.GETSandingRegion(state, win))
        same('SandingRegionDealloc', quandel.SandingRegionDealloc(), plain.SandingRegionDealloc())
        for region in (None, Region()):
            quandel.apply(None, None, meshes[0], region, 0.1, 1e40)
            plain.apply(None, None, meshes[0], region, 0.1, 1e40)
        same('apply: sandDeform calls', seen[0::2], seen[1::2])
    # The plain build matches keywords by hand: it must bind and refuse as ours does.
    for expression in ('f(a, b, True, p1=a)', 'f(p2=b)', 'f(a, wrapX=True)', 'f(a, b, True, 1)', 'f()',
                       'f(a, p2=b, wrapX=False)', 'f(wrapX=0, p2=b, p1=a)', 'f(a, b, **{u"wrapX": 0})',
                       'f(a, b, z=1, p1=a)', 'f(a, b, nope=1)', 's(vecs=[a, b])', 's([a, b], True, steps=2)',
                       's([a, b], True, 0.0, 4, 5)', 'd(w)', 'd(drawers=[])', 'o(points=[a], pen=None)',
                       'c(t, a, 1)', 'c(t, p=a)',
                       # names that are not the interned ones: matched by value
                       'f(a, **{k("p2"): b})', 'f(**{S("p1"): a, S("p2"): b})', 'f(a, b, **{S("p1"): a})',
                       'f(a, b, **{S("nope"): 1})',
                       # a closure, a class and its methods, a forward with a keyword
                       'l(q, transformer=t)', 'l(q)', 'l(q, t, x=1)', 'l(q, transformer=t, painter=q)',
                       'T(None, True, 7, call=1)', 'T(call=tuple, wrapX=True, width=7)(p=a)', 't()', 't(a, p=a)',
                       'g(None, win=w)', 'g(toolState=None)', 'g(None, w, w)'):
        results = []
        for module, deformer in ((vorlith, quandel), (plain, plain)):
            names = {'f': module.wrapSubtract, 's': module.splineSplit, 'd': module.drawTex,
                     'o': module.dotDrawer, 'c': module.Transformer.__call__, 'a': a, 'b': b,
                     't': module.Transformer(tuple, True, 7), 'w': win, 'T': module.Transformer,
                     'l': module.lineDrawer(a, b, PEN), 'q': NoopPainter(None), 'g': deformer.GETSandingRegion,
                     'k': lambda text: ''.join(list(text)), 'S': KeywordText}
            with Painters(NoopPainter):
                results.append(outcome(expression, names))
        same(expression, results[0], results[1])
    for name, expression, names, exception, painter in failing_calls(win):
        with Painters(painter or NoopPainter):
            raised = dict((side, outcome(expression, names[side])) for side in SIDES)
        same(name, raised['ours'], raised['plain'])
        # Generated code adds a traceback entry per function, as ours does:
        # the plain build pays for the same entries.
        with Painters(painter or NoopPainter):
            same(name + ': traceback entries', entries(expression, names['ours']), entries(expression, names['plain']))
        if raised['ours'][0] is not exception:
            problems.append('%s: ours should raise %s, got %r' % (name, exception.__name__, raised['ours']))
        if raised['pure'][0] is not exception:
            problems.append('%s: the pure reference should raise %s, got %r'
                            % (name, exception.__name__, raised['pure']))
    same('drawTex painter calls, pure reference', ours, recorded_pass(pure, win, build_scene(pure, geometry)))
    return problems


class KeywordText(str):
    """A keyword name that is not an exact str."""


def ids(objects):
    return [id(o) for o in objects]


# ---------------------------------------------------------------------------
# The cases
# ---------------------------------------------------------------------------

# The targets, per interpreter (None: reported, not held). No failing call
# may cost more than in the plain build, which adds the same traceback
# entries; the render pass is held to 1.4 times the replay of its painter
# calls on both (on 3 the skeleton, the pass's host calls alone, already
# needs more than that: the replay makes no vectors and no floats), and to
# the skeleton itself where it is held (on 2.7 at it, on 3.12 and 3.13
# within 5 %). On 3 the plain build takes fast-call entries and calls
# through vectorcall as generated code does: on 3.12 and 3.13 every case,
# the pass included, must be at least as fast as it.
TARGETS = {
    2: dict(thin=1.0,          # every thin function: ours no slower than the plain build
            split=0.90,        # splineSplit: at least 10 % faster
            pass_replay=1.4,   # drawTex no-op pass / replay of its painter calls
            pass_plain=1.0,    # drawTex no-op pass, ours / plain
            pass_skeleton=1.0,  # drawTex no-op pass, ours / skeleton
            fail=1.0),         # a failing call, ours / plain
    3: dict(thin=1.0, split=1.0, pass_replay=1.4, pass_plain=0.5, pass_skeleton=None, fail=1.0),
}[sys.version_info[0]]
if sys.version_info[:2] in ((3, 12), (3, 13)):
    TARGETS.update(pass_plain=1.0, pass_skeleton=1.05)
THIN = TARGETS['thin']
SPLIT = TARGETS['split']
PASS = TARGETS['pass_replay']
PASS_PLAIN = TARGETS['pass_plain']
PASS_SKELETON = TARGETS['pass_skeleton']
FAIL = TARGETS['fail']


def versus(name, stmt, ours, theirs, target=THIN, before=None):
    """`stmt` with ours and with the plain build's names, ours / plain."""
    a, b = Item('ours', stmt, ours), Item('plain', stmt, theirs)
    return Case(name, [a, b], [Comparison(name, a, b, target)], before)


def function_cases(win):
    """Every Python-level function on its own, ours against the plain build."""
    a, b, c = Vec2(0.95, 0.2), Vec2(0.05, 0.1), Vec2(0.35, 0.2)
    tools = dict((m, pass_tools(m, win)) for m in (vorlith, plain))
    painter = NoopPainter()
    tiny = EditorWindow(1, 1)  # scaleToTex by 1 in place: the vector stays as it is
    region_points = [Vec2(*p) for p in scene_geometry(random.Random(7))[0][0]]
    dot_points = [Vec2(*p) for p in scene_geometry(random.Random(7))[2][0]]
    cases = []

    def add(name, stmt, per_module, shared=None, target=THIN, before=None):
        names = [dict(shared or {}), dict(shared or {})]
        for names_of, module in zip(names, (vorlith, plain)):
            names_of.update(per_module(module))
        cases.append(versus(name, stmt, names[0], names[1], target, before))

    def fn(name):
        return lambda m: {'f': getattr(m, name), 't': tools[m][1]}

    add('wrapSubtract(Vec2, Vec2), across the seam', 'f(a, b)', fn('wrapSubtract'), {'a': a, 'b': b})
    add('wrapSubtract(Vec2, Vec2), no wrap needed', 'f(c, b)', fn('wrapSubtract'), {'c': c, 'b': b})
    add('wrapSubtract(Vec2, Vec2, False)', 'f(a, b, False)', fn('wrapSubtract'), {'a': a, 'b': b})
    add('wrapSubtract(Vec2, Vec2, wrapX=False)', 'f(a, b, wrapX=False)', fn('wrapSubtract'), {'a': a, 'b': b})
    add('_wrapSubtract(Vec2, Vec2, transformer)', 'f(a, b, t)', fn('_wrapSubtract'), {'a': a, 'b': b})
    add('scaleToTex(Vec2, win)', 'f(p, w)', fn('scaleToTex'), {'p': Vec2(0.5, 0.25), 'w': tiny})
    add('Transformer(mapping, True, width)', 'f(m, True, 1024)', lambda m: {'f': m.Transformer, 'm': tools[m][1].call})
    add("transformer(Vec2), the pass's own", 't(a)', fn('Transformer'), {'a': a})
    add('drawTex(win, []), a pass without drawers', 'f(w, e)', fn('drawTex'), {'w': win, 'e': []})
    add('_drawline across the seam', 'f(q, a, b, t)', fn('_drawline'), {'q': painter, 'a': a, 'b': b})
    add('lineDrawer(p1, p2, pen)', 'f(a, b, pen)', fn('lineDrawer'), {'a': a, 'b': b, 'pen': PEN})
    add('dotDrawer(10 points, pen, 3)', 'f(pts, pen, 3)', fn('dotDrawer'), {'pts': dot_points, 'pen': PEN})
    add('splineRegionDrawer(6 points, pen, 0.0)', 'f(pts, pen, 0.0)', fn('splineRegionDrawer'),
        {'pts': region_points, 'pen': PEN})
    add('line drawer: one draw', 'd(q, t)',
        lambda m: {'d': m.lineDrawer(Vec2(0.3, 0.2), Vec2(0.6, 0.7), PEN), 't': tools[m][1]}, {'q': painter})
    add('dot drawer: one draw of 10 points', 'd(q, t)',
        lambda m: {'d': m.dotDrawer(dot_points, PEN, 3), 't': tools[m][1]}, {'q': painter})
    add('spline region drawer: one draw of 6 points', 'd(q, t)',
        lambda m: {'d': m.splineRegionDrawer(region_points, PEN, 0.0), 't': tools[m][1]}, {'q': painter})
    loop8 = loop_points(8)
    for steps in (16, 40):
        add('splineSplit 8 points x %d steps' % steps, 'f(v, True, 0.0, %d)' % steps, fn('splineSplit'),
            {'v': loop8}, SPLIT)

    meshes, state = meshes_and_state(100)

    def dfn(name):
        return lambda m: {'f': getattr(quandel if m is vorlith else plain, name)}

    add('filterMeshes(100 meshes, 50 selected)', 'f(ms, st)', dfn('filterMeshes'), {'ms': meshes, 'st': state})
    add('isApex(region)', 'f(r)', dfn('isApex'), {'r': Region()})
    add('MKSandingRegion (trivial host)', 'f(m, 3)', dfn('MKSandingRegion'), {'m': meshes[0]})
    add('GETSandingRegion (trivial host)', 'f(st, w)', dfn('GETSandingRegion'), {'st': state, 'w': win})
    add('SandingRegionDealloc (trivial host)', 'f()', dfn('SandingRegionDealloc'))
    apply_names = {'m': meshes[0], 'r': Region()}
    add('apply, nested sandDeform', 'f(None, None, m, r, 0.1, 0.2)', dfn('apply'), apply_names,
        before=lambda: setattr(quandel.deform, 'sandDeform', NESTED))
    add('apply, module-level sandDeform', 'f(None, None, m, r, 0.1, 0.2)', dfn('apply'), apply_names,
        before=lambda: setattr(quandel.deform, 'sandDeform', sand_deform_module_level))
    return cases


def pass_case(win):
    """drawTex over the standard scene with the no-op painter, against the
    replay of its painter calls, against the plain build's pass and against
    the skeleton (benchskeleton, beside benchplain): only the host calls the
    pass has to make, its globals looked up in our module's dict."""
    geometry = scene_geometry(random.Random(7))
    ours = Item('ours pass', 'f(w, d)', {'f': vorlith.drawTex, 'w': win, 'd': build_scene(vorlith, geometry)})
    theirs = Item('plain pass', 'f(w, d)', {'f': plain.drawTex, 'w': win, 'd': build_scene(plain, geometry)})
    calls = recorded_pass(vorlith, win, ours.names['d'])
    replay = Item('replay', 'r()', {'r': replayer(calls)})
    tree = os.path.dirname(os.path.dirname(os.path.abspath(vorlith.__file__)))
    sys.path.insert(0, os.path.join(os.path.dirname(tree), 'bench', 'skeleton'))
    import benchskeleton
    regions, lines, dots = geometry
    floor = Item('skeleton', 'f(w, r, l, d, ns)', {
        'f': benchskeleton.run, 'w': win, 'ns': vorlith.__dict__,
        'r': [([Vec2(*p) for p in pts], PEN, 0.0) for pts in regions],
        'l': [(Vec2(*a), Vec2(*b), PEN) for a, b in lines],
        'd': [([Vec2(*p) for p in pts], PEN, 3) for pts in dots]})
    return Case('drawTex standard scene (%d painter calls)' % len(calls), [ours, theirs, replay, floor], [
        Comparison('drawTex pass / replay, ours', ours, replay, PASS),
        Comparison('drawTex pass / replay, plain build', theirs, replay),
        Comparison('drawTex pass, ours / plain', ours, theirs, PASS_PLAIN),
        Comparison('drawTex pass / replay, skeleton', floor, replay),
        Comparison('drawTex pass, ours / skeleton', ours, floor, PASS_SKELETON),
    ])


def failing_cases(win):
    """Each failing call, the exception caught in the timed loop, ours against
    the plain build; the pure Python reference's time beside (no target)."""
    cases = []
    for name, expression, names, exception, painter in failing_calls(win):
        with Painters(painter or NoopPainter):
            for side in SIDES:
                raised = outcome(expression, names[side])
                if raised[0] is not exception:  # it would time something else
                    raise SystemExit('bench.py: %s (%s) should raise %s, got %r'
                                     % (name, side, exception.__name__, raised))
        stmt = 'try:\n    %s\nexcept E:\n    pass' % expression
        items = [Item(side, stmt, dict(names[side], E=exception)) for side in SIDES]
        before = after = None
        if painter:
            swap = Painters(painter)
            before, after = swap.__enter__, lambda swap=swap: swap.__exit__(None, None, None)
        cases.append(Case(name, items, [Comparison(name, items[0], items[1], FAIL),
                                        Comparison('  ours / pure Python', items[0], items[2])],
                          before, after))
    return cases


def report(cases):
    print('%-46s %10s %10s %7s %7s %13s %5s %8s' % ('ratio (numerator / denominator)', 'num us', 'den us',
                                                     'median', 'best', 'rounds range', 'calm', 'target'))
    for case in cases:
        if len(case.items) > 2:
            print('%s: %s' % (case.name, ', '.join('%s %.1f us' % (i.label, i.best() * 1e6) for i in case.items)))
        for c in case.comparisons:
            target = '<= %.2f' % c.target if c.target is not None else ''
            r = c.ratios()
            calm = '%d/%d' % (sum(case.calm), len(case.calm))
            print('%-46s %10.3f %10.3f %7.3f %7.3f %6.3f-%6.3f %5s %8s' % (
                c.name, c.num.best() * 1e6, c.den.best() * 1e6, c.median(), c.best(), min(r), max(r), calm, target))
    print('')
    print('targets on %s (ratio median / best of rounds):' % interpreter())
    met = missed = 0
    for case in cases:
        for c in case.comparisons:
            if c.target is None:
                continue
            ok = c.met()
            met, missed = met + ok, missed + (not ok)
            print('  %-46s %6.3f / %6.3f  <= %.2f  %s' % (c.name, c.median(), c.best(), c.target,
                                                         'MET' if ok else 'MISSED'))
    print('%d met, %d missed (Python %s)' % (met, missed, sys.version.split()[0]))
    noisy = [case.name for case in cases if sum(case.calm) < 3]
    if noisy:
        print('fewer than 3 calm rounds (medians over all rounds, figures doubtful): ' + '; '.join(noisy))


# ---------------------------------------------------------------------------
# Scaling: cost per unit of work as the work grows
# ---------------------------------------------------------------------------

def scaling_cases(win):
    cases = []
    for scale in (1, 4, 16, 64):
        geometry = scene_geometry(random.Random(7), scale)
        items = [Item(label, 'f(w, d)', {'f': m.drawTex, 'w': win, 'd': build_scene(m, geometry)})
                 for label, m in (('ours', vorlith), ('plain', plain))]
        cases.append(('drawTex', '%2dx scene' % scale, scale, 'scene', Case('', items, [Comparison('', items[0], items[1])])))
    for n, steps in ((8, 16), (64, 16), (512, 16), (8, 128), (8, 1024), (512, 1024)):
        v = loop_points(n)
        items = [Item(label, 'f(v, True, 0.0, %d)' % steps, {'f': m.splineSplit, 'v': v})
                 for label, m in (('ours', vorlith), ('plain', plain))]
        cases.append(('splineSplit', '%3d points x %4d steps' % (n, steps), n * steps, 'point', Case('', items, [Comparison('', items[0], items[1])])))
    for n in (10, 100, 1000, 10000):
        meshes, state = meshes_and_state(n)
        items = [Item(label, 'f(ms, st)', {'f': m.filterMeshes, 'ms': meshes, 'st': state})
                 for label, m in (('ours', quandel), ('plain', plain))]
        cases.append(('filterMeshes', '%5d meshes' % n, n, 'mesh', Case('', items, [Comparison('', items[0], items[1])])))
    return cases


def report_scaling(cases):
    print('%-13s %-22s %9s %14s %14s %8s %8s %5s' % ('function', 'size', 'unit', 'ours us/unit', 'plain us/unit',
                                                    'growth', 'ours/pl', 'calm'))
    first = {}
    for function, size, units, unit, case in cases:
        ours, theirs = case.items
        per = ours.best() / units * 1e6
        base = first.setdefault(function, per)
        print('%-13s %-22s %9s %14.4f %14.4f %8.2f %8.3f %5s' % (
            function, size, unit, per, theirs.best() / units * 1e6, per / base, case.comparisons[0].median(),
            '%d/%d' % (sum(case.calm), len(case.calm))))
    print('growth: ours per unit against the smallest size (about 1: linear); ours/pl: median of rounds')


# ---------------------------------------------------------------------------

def spin(text, side, win, seconds):
    """Runs one side of the first matching case over and over, with nothing else timed."""
    cases = [c for c in [pass_case(win)] + function_cases(win) + failing_cases(win) if text in c.name]
    if not cases:
        print('no case name contains %r' % text)
        return
    item = [i for i in cases[0].items if i.label.startswith(side)][0]
    cases[0].prepare()
    item.calibrate(0.05)
    end = time.time() + seconds
    runs = 0
    while time.time() < end:
        item.run(item.number)
        runs += item.number
    print('spun %s (%s): %d calls' % (cases[0].name, item.label, runs))


def run_native():
    tree = os.path.dirname(os.path.dirname(os.path.abspath(vorlith.__file__)))
    path = os.path.join(os.path.dirname(tree), 'bench', 'bench_native')
    sys.stdout.flush()
    if os.path.exists(path):
        os.spawnv(os.P_WAIT, path, [path])
    else:
        print('bench_native not built (%s)' % path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--cpu', type=int, default=DEFAULT_CPU, help='CPU to pin to (default %(default)s)')
    parser.add_argument('--rounds', type=int, help='rounds (default 11; --quick 3; --scaling 3)')
    parser.add_argument('--sample-ms', type=float, help='milliseconds per sample (default 5)')
    parser.add_argument('--passes', type=int, help='samples of each item per round, back and forth (default 8; '
                        '--quick 2)')
    parser.add_argument('--quick', action='store_true', help='a few seconds, for a first look')
    parser.add_argument('--scaling', action='store_true', help='cost per unit of work from 1x to 64x')
    parser.add_argument('--only', help='only cases whose name contains this text')
    parser.add_argument('--native', action='store_true', help='run bench_native afterwards')
    parser.add_argument('--spin', metavar='TEXT', help='only run one side of the first case whose name contains '
                        'TEXT, untimed, for --seconds (to profile it: perf record -g -- python2.7 bench/bench.py '
                        '--spin drawTex)')
    parser.add_argument('--side', choices=SIDES, default='ours', help='the side --spin runs')
    parser.add_argument('--seconds', type=float, default=10.0, help='how long --spin runs (default %(default)s)')
    parser.add_argument('--self-check', action='store_true', help='only check that the plain build does our '
                        'work (exit status 1 if not); unpinned, nothing timed')
    parser.add_argument('--no-pin', action='store_true', help='do not pin to a CPU')
    args = parser.parse_args()
    if args.self_check:
        problems = self_check()
        print('plain build self check on %s: %s' % (interpreter(), 'ok' if not problems else 'FAILED'))
        for p in problems:
            print('  ' + p)
        sys.exit(1 if problems else 0)
    if not args.no_pin:
        pin(args.cpu)
    rounds = args.rounds or (3 if args.quick or args.scaling else 11)
    sample = (args.sample_ms or 5) / 1000.0
    passes = args.passes or (2 if args.quick else 8)
    started = clock()
    print('%s, CPU %s, %d rounds of %d samples of %.0f ms per item' % (
        interpreter(), ','.join(allowed_cpus()) or '?', rounds, passes, sample * 1000))
    problems = self_check()
    print('plain build self check: %s' % ('ok' if not problems else 'FAILED'))
    for p in problems:
        print('  ' + p)
    win = EditorWindow(1024, 512)
    with Painters(NoopPainter), HostStubs(sand_deform_module_level):
        if args.spin:
            spin(args.spin, args.side, win, args.seconds)
        elif args.scaling:
            cases = scaling_cases(win)
            measure([c[-1] for c in cases], rounds, sample, args.passes or 2)
            report_scaling(cases)
        else:
            cases = [pass_case(win)] + function_cases(win) + failing_cases(win)
            if args.only:
                chosen = [c for c in cases if args.only in c.name]
                if not chosen:
                    sys.exit('bench.py: no case name contains %r; the cases are:\n  %s'
                             % (args.only, '\n  '.join(c.name for c in cases)))
                cases = chosen
            measure(cases, rounds, sample, passes)
            report(cases)
    print('(%.0f s)' % (clock() - started))
    if args.native:
        run_native()


if __name__ == '__main__':
    main()
