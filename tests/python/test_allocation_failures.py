"""Every call of both modules survives running out of memory: with its n-th
allocation failing, for every n the call reaches, it raises MemoryError or
gives the clean result, does not crash, leaks nothing, and the same call made
next gives the clean result (see tests/alloc/failalloc.py for the sweep).

The table below is also what the sweep's driver processes build their calls
from: building a row imports what it needs, so the import rows can leave their
module unimported."""
import os
import re
import sys
import unittest

import support

ALLOC_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'alloc')
sys.path.insert(0, ALLOC_DIR)
import failalloc  # noqa: E402
from failalloc import Row  # noqa: E402

VERSION = '%d.%d' % sys.version_info[:2]

# Crashes inside the interpreter itself, by interpreter version and the
# function at the crash site: not the modules' faults, so not failures. Any
# other crash is one, wherever it lands.
INTERPRETER_CRASHES = {
    '2.7': {
        'add_subclass': 'type creation appends an unchecked weak reference to the subclass list',
    },
    '3.12': {
        '_PyCfgBuilder_Fini': "the compiler frees a half-built block list after its own failure",
    },
    '3.13': {
        'build_indices_unicode': "a dict grown while a type is readied reads an entry its failed resize left unset",
    },
}

# Outcomes other than MemoryError that come from the interpreter or the
# dynamic loader, not from the modules: (versions or None for all, what the
# outcome text matches).
INTERPRETER_OUTCOMES = [
    # the loader, mapping the module's file, reports in its own words
    (None, re.compile(r"^\('raised', 'ImportError', '.*(annot allocate|annot create|cannot open shared object)")),
    # the import system's per-module lock
    (None, re.compile(r"^\('raised', 'RuntimeError', \"can't allocate lock\"\)$")),
    # Python 2's import reading its sys lists, and finding the module's file,
    # before any of the module runs
    ('2.7', re.compile(r"^\('raised', 'RuntimeError', 'sys\.(meta_path|path_hooks|path_importer_cache) must be")),
    ('2.7', re.compile(r"^\('raised', 'ImportError', 'No module named (vorlith|quandel)'\)$")),
    # 3.13's code.replace, which leaves its own failure set under a result
    ('3.13', re.compile(r"^\('raised', 'SystemError', '<built-in method replace of code object at 0x[0-9a-f]+> "
                        r"returned a result with an exception set'\)$")),
    # Python 2's import of the host modules the initialisers import, relative
    # first, which finds nothing where its search met a failed allocation
    ('2.7', re.compile(r"^\('raised', 'ImportError', 'No module named (panda3d|api|deform|zembra|time)'\)$")),
]


# ---------------------------------------------------------------------------
# The calls. Each builder runs in a driver process and returns its Row.
# ---------------------------------------------------------------------------

def vorlith():
    import api.vorlith
    return api.vorlith


class Named(object):
    """A value whose repr is stable across processes."""

    def __init__(self, name, **attrs):
        self.name = name
        self.__dict__.update(attrs)

    def __repr__(self):
        return '<%s>' % self.name


def rounded(values):
    return [round(float(x), 6) for x in values]


class Scene(object):
    """What the drawing calls share: a pen, points, a transformer, a window."""

    def __init__(self):
        from panda3d.core import PNMBrush
        from editor.window import EditorWindow
        v = vorlith()
        self.pen = PNMBrush.makeSpot((1, 1, 1, 1), 1, False)
        self.loop = [(0.2, 0.5), (0.6, 0.5), (0.4, 0.9)]
        # The two ends lie across the seam: the line is drawn as two copies.
        self.ends = ((0.95, 0.1), (0.05, 0.1))
        self.t = v.Transformer(lambda p: (p[0] * 16, p[1] * 8), True, 16)
        self.win = EditorWindow(16, 8)
        self.painter = support.RecordingPainter()

    def drawers(self):
        v = vorlith()
        return [v.lineDrawer(self.ends[0], self.ends[1], self.pen), v.dotDrawer(self.loop, self.pen, 1),
                v.splineRegionDrawer(self.loop, self.pen, 0.5)]

    def forget_calls(self):
        del self.painter.calls[:]

    def drawn(self, drawer):
        """What a drawer draws, for comparing drawers."""
        painter = support.RecordingPainter()
        drawer(painter, self.t)
        return [(name, [args[0] is self.pen] if name == 'setPen' else rounded(args)) for name, args in painter.calls]

    def recorded(self, result):
        return result, [(name, rounded(args) if name != 'setPen' else 'pen') for name, args in self.painter.calls]


def painter_row(scene, call, watch, make_painter=None):
    """A drawTex pass whose painter is made by make_painter(image) (default: a
    recording painter), the module's PNMPainter rebound for the driver's life."""
    v = vorlith()
    made = []

    def factory(image):
        made.append((make_painter or support.RecordingPainter)(image))
        return made[-1]
    v.PNMPainter = factory

    def summary(result):
        calls = made[-1].calls if made and hasattr(made[-1], 'calls') else []
        return result, len(made), [(name, rounded(args) if name != 'setPen' else 'pen') for name, args in calls]
    return Row(call, watch, summary, reset=lambda: made.__delitem__(slice(None)))


class RaisingPainter(support.RecordingPainter):
    def drawLine(self, x1, y1, x2, y2):
        raise ZeroDivisionError('painter')


def raising_drawer(painter, transformer):
    raise ZeroDivisionError('drawer')


def row_wrapSubtract():
    from panda3d.core import Vec2
    v, a, b = vorlith(), Vec2(0.9, 0.2), Vec2(0.1, 0.1)
    return Row(lambda: v.wrapSubtract(a, b), [a, b], rounded)


def row_underWrapSubtract():
    from panda3d.core import Vec2
    v, s, a, b = vorlith(), Scene(), Vec2(0.9, 0.2), Vec2(0.1, 0.1)
    return Row(lambda: v._wrapSubtract(a, b, s.t), [a, b, s.t], rounded)


def row_scaleToTex():
    v, s, p = vorlith(), Scene(), [0.5, 0.5]

    def put_back():
        p[:] = [0.5, 0.5]
    return Row(lambda: v.scaleToTex(p, s.win), [p, s.win], lambda r: (r, rounded(p)), reset=put_back)


def row_Transformer():
    v, mapping = vorlith(), lambda p: p
    return Row(lambda: v.Transformer(mapping, True, 8), [mapping],
               lambda t: (type(t).__name__, t.call is mapping, t.wrapX, t.width))


def row_Transformer_call():
    s, p = Scene(), (0.5, 0.25)
    return Row(lambda: s.t(p), [s.t, p], rounded)


def row_drawline():
    v, s = vorlith(), Scene()
    p1, p2 = s.ends
    return Row(lambda: v._drawline(s.painter, p1, p2, s.t), [s.painter, p1, p2, s.t], s.recorded,
               reset=s.forget_calls)


def row_drawline_cut():
    """A segment from the image to far beyond it: the far end is handed on moved."""
    v, s = vorlith(), Scene()
    p1, p2 = (0.5, 0.5), (0.5, 1e5)
    return Row(lambda: v._drawline(s.painter, p1, p2, s.t), [s.painter, p1, p2, s.t], s.recorded,
               reset=s.forget_calls)


def row_lineDrawer():
    v, s = vorlith(), Scene()
    p1, p2 = s.ends
    return Row(lambda: v.lineDrawer(p1, p2, s.pen), [p1, p2, s.pen], s.drawn)


def row_dotDrawer():
    v, s = vorlith(), Scene()
    return Row(lambda: v.dotDrawer(s.loop, s.pen, 2), [s.loop, s.pen], s.drawn)


def row_splineSplit():
    from panda3d.core import Vec2
    v, s = vorlith(), Scene()
    vecs = [Vec2(x, y) for x, y in s.loop]
    return Row(lambda: v.splineSplit(vecs, True, 0.5, 4), [vecs] + vecs, lambda r: [rounded(p) for p in r])


def row_splineRegionDrawer():
    v, s = vorlith(), Scene()
    return Row(lambda: v.splineRegionDrawer(s.loop, s.pen, 0.5), [s.loop, s.pen], s.drawn)


def drawer_row(which):
    def build():
        s = Scene()
        drawer = s.drawers()[which]
        return Row(lambda: drawer(s.painter, s.t), [drawer, s.painter, s.t], s.recorded, reset=s.forget_calls)
    return build


def row_mapping():
    v, s, kept = vorlith(), Scene(), []
    v.drawTex(s.win, [lambda painter, t: kept.append(t.call)])
    mapping, p = kept[0], (0.5, 0.25)
    return Row(lambda: mapping(p), [mapping, p], rounded)


def row_drawTex_python_painter():
    v, s = vorlith(), Scene()
    drawers = s.drawers()
    return painter_row(s, lambda: v.drawTex(s.win, drawers), [s.win, drawers] + drawers)


def row_drawTex_stand_in():
    v, s = vorlith(), Scene()
    drawers = s.drawers()
    image = s.win.PNMImage
    return Row(lambda: v.drawTex(s.win, drawers), [s.win, drawers] + drawers,
               lambda r: (r, support.count_painted(image)), reset=lambda: image.fill(0))


def row_drawTex_raising_drawer():
    v, s = vorlith(), Scene()
    drawers = s.drawers()[:1] + [raising_drawer]
    return painter_row(s, lambda: v.drawTex(s.win, drawers), [s.win, drawers] + drawers)


def row_drawTex_raising_painter():
    v, s = vorlith(), Scene()
    drawers = s.drawers()
    return painter_row(s, lambda: v.drawTex(s.win, drawers), [s.win, drawers] + drawers, RaisingPainter)


def quandel():
    from plugin.deformRegion import quandel
    return quandel


def row_filterMeshes(state_class):
    def build():
        from api import region_state_pb2 as messages
        q = quandel()
        meshes = [Named('m0'), Named('m1'), Named('m2')]
        state = getattr(messages, state_class)([2, 0])
        return Row(lambda: q.filterMeshes(meshes, state), [meshes, state] + meshes)
    return build


def row_isApex():
    q = quandel()
    region = Named('region', apex=Named('apex', points=[(0.0, 0.0, 0.0)]))
    return Row(lambda: q.isApex(region), [region])


def row_MKSandingRegion():
    import api.utils
    q = quandel()
    mesh = Named('mesh', vertices=[(0.0, 0.0, 0.0), (0.25, 0.0, 0.0), (2.0, 0.0, 0.0)])

    def forget():
        api.utils.current = None
    return Row(lambda: q.MKSandingRegion(mesh, 0.5), [mesh],
               lambda r: (type(r).__name__, r.mesh is mesh, r.radius, r.indices, r is api.utils.current), forget)


def row_GETSandingRegion():
    q = quandel()
    tool, win = Named('tool', sandingRegion=Named('tool region')), Named('win')
    return Row(lambda: q.GETSandingRegion(tool, win), [tool, win])


def row_SandingRegionDealloc():
    import api.utils
    q = quandel()

    def keep_one():
        api.utils.current = Named('kept region')
    return Row(lambda: q.SandingRegionDealloc(), [], lambda r: (r, api.utils.current), keep_one)


def row_apply():
    q = quandel()
    start = [(0.0, 0.0, 0.0), (0.25, 0.0, 0.0), (2.0, 0.0, 0.0)]
    model, tool, state = Named('model'), Named('tool'), Named('state', vertices=list(start), dirty=False)
    region = Named('region', centre=(0.5, 0.0, 0.0), radius=1.0, indices=[0, 1])

    def put_back():
        state.vertices = list(start)
        state.dirty = False
    return Row(lambda: q.apply(model, tool, state, region, 0.5, 2.0), [model, tool, state, region],
               lambda r: (r, state.dirty, [rounded(v) for v in state.vertices]), put_back)


# The host calls some rows make, made from Python alone: where one of these
# faults too, the interpreter cannot run that host code through a failed
# allocation, and the faults of the row built on it are the interpreter's.
def row_host_sandDeform():
    q = quandel()
    start = [(0.0, 0.0, 0.0), (0.25, 0.0, 0.0), (2.0, 0.0, 0.0)]
    state = Named('state', vertices=list(start), dirty=False)
    region = Named('region', centre=(0.5, 0.0, 0.0), radius=1.0, indices=[0, 1])
    sand_deform = q.deform.sandDeform

    def put_back():
        state.vertices = list(start)
        state.dirty = False
    return Row(lambda: sand_deform(state, region, 0.5, 2.0, True), [state, region],
               lambda r: (r, state.dirty, [rounded(v) for v in state.vertices]), put_back)


def row_host_MKSandingRegion():
    import api.utils
    q = quandel()
    mesh = Named('mesh', vertices=[(0.0, 0.0, 0.0), (0.25, 0.0, 0.0), (2.0, 0.0, 0.0)])
    make, region_class = api.utils.MKSandingRegion, q.deform.OSRegion

    def forget():
        api.utils.current = None
    return Row(lambda: make(mesh, 0.5, region_class), [mesh],
               lambda r: (type(r).__name__, r.mesh is mesh, r.radius, r.indices, r is api.utils.current), forget)


def row_host_SandingRegionDealloc():
    import api.utils
    release = api.utils.SandingRegionDealloc

    def keep_one():
        api.utils.current = Named('kept region')
    return Row(lambda: release(), [], lambda r: (r, api.utils.current), keep_one)


def python_pass(win, drawers, make_painter):
    """What drawTex does, in Python, with the pass's own parts."""
    v = vorlith()
    image = win.PNMImage
    painter = make_painter(image)
    width = image.getReadXSize()
    transformer = v.Transformer(lambda p: (p[0] * width, p[1] * 8), True, width)
    for drawer in drawers:
        drawer(painter, transformer)


def row_host_raising_drawer():
    s = Scene()
    drawers = s.drawers()[:1] + [raising_drawer]
    return Row(lambda: python_pass(s.win, drawers, support.RecordingPainter), [s.win, drawers] + drawers)


def row_host_raising_painter():
    s = Scene()
    drawers = s.drawers()
    return Row(lambda: python_pass(s.win, drawers, RaisingPainter), [s.win, drawers] + drawers)


# Row: the reference row its faults are weighed against.
REFERENCES = {
    'apply': 'host: sandDeform', 'apply (sticky)': 'host: sandDeform (sticky)',
    'MKSandingRegion': 'host: MKSandingRegion', 'SandingRegionDealloc': 'host: SandingRegionDealloc',
    'drawTex, raising drawer': 'host: raising drawer', 'drawTex, raising painter': 'host: raising painter',
}

# The imports, weighed fault by fault against the import of a module that
# starts up as ours do in plain C API: a kind of fault its own sweep meets is
# the interpreter's or the loader's.
IMPORT_REFERENCE = 'host: import refpkg.refmodule'
MODULE_NAMES = re.compile(r"api\.vorlith|plugin\.deformRegion\.quandel|refpkg\.refmodule|vorlith|quandel|refmodule")


def fault_kind(message):
    """A fault message without its row, n and module names."""
    return re.sub(r'0x[0-9a-f]+', '0x', MODULE_NAMES.sub('M', re.sub(r'^.*? n=\d+: ', '', message)))



def import_row(name):
    """Imports `name` afresh in each call; what it imports in turn is imported
    first, so the sweep is over the module's own initialisation."""
    def build():
        rc, out, err = support.run_python(
            'import sys\nbefore = set(sys.modules)\nimport %s\n'
            'print("\\n".join(sorted(m for m in set(sys.modules) - before if sys.modules[m] is not None)))' % name,
            path_first=os.environ.get('FAILALLOC'))
        assert rc == 0, err
        for dependency in out.split():
            if dependency != name:
                __import__(dependency)
        package, _, short = name.rpartition('.')
        rc, complete, err = support.run_python(
            'import %s as m\nprint(" ".join(sorted(m.__dict__)))' % name, path_first=os.environ.get('FAILALLOC'))
        assert rc == 0, err
        complete = set(complete.split())

        def drop():
            sys.modules.pop(name, None)
            parent = sys.modules.get(package)
            if parent is not None and short in parent.__dict__:
                delattr(parent, short)

        def left_behind():
            # A complete module left in place is one the import system made and
            # registered before a later step of its own failed: not half made.
            module = sys.modules.get(name)
            if module is not None and complete <= set(module.__dict__):
                return None
            found = []
            if name in sys.modules:
                found.append('sys.modules[%r]' % name)
            if short in getattr(sys.modules.get(package), '__dict__', {}):
                found.append('%s.%s' % (package, short))
            return found and 'a half-made module is left in %s' % ' and '.join(found)

        def load():
            __import__(name)
            return sys.modules[name]
        # A module imported and dropped again keeps some dozens of blocks, a
        # few more or less each time: a failing import may keep as many.
        return Row(load, [], lambda m: sorted(k for k in m.__dict__ if not k.startswith('__')), drop, left_behind,
                   slack=8)
    return build


def faulty_row(function, with_argument=False):
    """A call of the harness's own deliberately faulty functions."""
    def build():
        import _failalloc
        f = getattr(_failalloc, function)
        if with_argument:
            marker = Named('marker')
            return Row(lambda: f(marker), [marker])
        return Row(lambda: f())
    return build


# (label, row); a product call's label starts with the name of the traceback
# entry of the function it calls.
CALLS = [
    ('wrapSubtract', row_wrapSubtract),
    ('_wrapSubtract', row_underWrapSubtract),
    ('scaleToTex', row_scaleToTex),
    ('Transformer.__init__, through the class', row_Transformer),
    ('Transformer.__call__', row_Transformer_call),
    ('_drawline', row_drawline),
    ('_drawline, cut', row_drawline_cut),
    ('lineDrawer', row_lineDrawer),
    ('dotDrawer', row_dotDrawer),
    ('splineSplit', row_splineSplit),
    ('splineRegionDrawer', row_splineRegionDrawer),
    ('lineDrawer.draw', drawer_row(0)),
    ('dotDrawer.draw', drawer_row(1)),
    ('splineRegionDrawer.draw', drawer_row(2)),
    ('drawTex.transformer', row_mapping),
    ('drawTex, Python painter', row_drawTex_python_painter),
    ('drawTex, stand-in painter', row_drawTex_stand_in),
    ('drawTex, raising drawer', row_drawTex_raising_drawer),
    ('drawTex, raising painter', row_drawTex_raising_painter),
    ('filterMeshes', row_filterMeshes('SandState')),
    ('filterMeshes, merge', row_filterMeshes('MergeState')),
    ('isApex', row_isApex),
    ('MKSandingRegion', row_MKSandingRegion),
    ('GETSandingRegion', row_GETSandingRegion),
    ('SandingRegionDealloc', row_SandingRegionDealloc),
    ('apply', row_apply),
    ('import api.vorlith', import_row('api.vorlith')),
    ('import plugin.deformRegion.quandel', import_row('plugin.deformRegion.quandel')),
    ('host: sandDeform', row_host_sandDeform),
    ('host: MKSandingRegion', row_host_MKSandingRegion),
    ('host: SandingRegionDealloc', row_host_SandingRegionDealloc),
    ('host: raising drawer', row_host_raising_drawer),
    ('host: import refpkg.refmodule', import_row('refpkg.refmodule')),
    ('host: raising painter', row_host_raising_painter),
    ('faulty: none', faulty_row('faulty_none')),
    ('faulty: leak', faulty_row('faulty_leak')),
    ('faulty: null use', faulty_row('faulty_null_use')),
    ('faulty: swallowed', faulty_row('faulty_swallow')),
    ('faulty: keeps its argument', faulty_row('faulty_keep', with_argument=True)),
]
PRODUCT = [name for name, _ in CALLS if not name.startswith(('faulty', 'host'))]
HOST = [name for name, _ in CALLS if name.startswith('host')]
FAULTY = [name for name, _ in CALLS if name.startswith('faulty')]
# Every allocation from the n-th on failing: each of these meets its first
# error with the process's memory already gone.
STICKY = ['wrapSubtract', 'lineDrawer.draw', 'drawTex, Python painter', 'filterMeshes', 'apply', 'host: sandDeform']


# ---------------------------------------------------------------------------
# Reading the results
# ---------------------------------------------------------------------------

def interpreter_crash(case):
    """The known interpreter crash a case died of, or None: the function is at
    the crash site or one frame out (a free or a reference count the site
    called), and both frames are the interpreter's."""
    death = case.get('death') or {}
    if death.get('kind') != 'crash':
        return None
    frames = [f for f in death.get('frames') or [] if not f['object'].startswith(failalloc.RUNTIME_OBJECTS)][:2]
    if not frames or not all(f['object'].startswith('libpython') for f in frames):
        return None
    known = INTERPRETER_CRASHES.get(VERSION, {})
    for frame in frames:
        for function in frame['functions']:
            if function in known:
                return '%s (%s)' % (function, known[function])
    return None


def interpreter_outcome(case):
    return case['kind'] == 'other' and any(pattern.search(case['outcome']) for versions, pattern in INTERPRETER_OUTCOMES
                                           if versions is None or VERSION in versions)


def frame_text(frame):
    return '%s:%s (%s)' % (frame['object'], ' in '.join(frame['functions']), frame['where'])


def stack_text(death):
    frames = [f for f in death.get('frames', []) if not f['object'].startswith(failalloc.RUNTIME_OBJECTS)]
    python = [line.strip() for line in death.get('stderr', '').splitlines() if line.strip().startswith('File ')]
    return ' < '.join(frame_text(f) for f in frames[:8]) + ('; Python: ' + ' < '.join(python[:4]) if python else '')


def case_faults(label, case):
    """The fault messages of one case, each naming the call, n and what happened."""
    where = '%s n=%d: ' % (label, case['n'])
    found = [where + fault for fault in case['faults']]
    if case['kind'] == 'other' and not interpreter_outcome(case):
        found.insert(0, where + 'gave %s, not MemoryError or the clean result' % case['outcome'])
    death = case.get('death')
    if death is None or interpreter_crash(case):
        return found
    stage = death['stage']
    if death['kind'] == 'crash':
        found.append(where + 'crashed (signal %d) in %s at %s' % (death['signal'], stage, stack_text(death)))
    elif death['kind'] == 'hang':
        found.append(where + 'hung in %s' % stage)
    else:
        last = [line for line in death['stderr'].splitlines() if line.strip()][-3:]
        found.append(where + 'exited with status %d in %s: %s' % (death['status'], stage, ' | '.join(last)))
    return found


def figures(label, result):
    """One line: failure points and what each gave."""
    counts = {}
    for case in result['cases']:
        kind = case['kind']
        if case.get('death'):
            kind = 'interpreter crash' if interpreter_crash(case) else case['death']['kind']
        elif interpreter_outcome(case):
            kind = "interpreter's error"
        elif case['faults'] or kind == 'other':
            kind = 'fault'
        counts[kind] = counts.get(kind, 0) + 1
    return '%-40s %5d points: %s' % (label, len(result['cases']),
                                    ', '.join('%s %d' % item for item in sorted(counts.items())))


@unittest.skipIf(os.environ.get('SANITIZED'), "the sanitizer's allocator would be fighting the preloaded one")
@unittest.skipUnless(os.environ.get('FAILALLOC'), 'the harness is not built (FAILALLOC names its directory)')
class AllocationFailureTest(unittest.TestCase):
    results = None

    @classmethod
    def setUpClass(cls):
        env = failalloc.environment(os.environ['FAILALLOC'],
                                    [os.path.dirname(os.path.abspath(__file__)), support.TREE_DIR])
        jobs = [(name, False) for name in PRODUCT + HOST + FAULTY] + [(name, True) for name in STICKY]
        cls.results = failalloc.run_table(support.PYTHON, 'test_allocation_failures', jobs, env)
        lines = []
        for name, sticky in jobs:
            label = name + (' (sticky)' if sticky else '')
            result = cls.results[(name, sticky)]
            lines.append(figures(label, result) if not result['error'] else '%-40s %s' % (label, result['error']))
        crashes = ['%s n=%d: %s' % (name + (' (sticky)' if sticky else ''), case['n'], interpreter_crash(case))
                   for (name, sticky), result in sorted(cls.results.items())
                   for case in result['cases'] if interpreter_crash(case)]
        points = sum(len(cls.results[(name, False)]['cases']) for name in PRODUCT)
        lines.append('%d failure points over %d calls; the interpreter crashed itself %d times%s' % (
            points, len(PRODUCT), len(crashes), ''.join('\n  ' + c for c in crashes)))
        sys.stderr.write('\nallocation failures, Python %s:\n%s\n' % (VERSION, '\n'.join(lines)))

    def own_faults(self, label, sticky):
        """The faults of a row, less those its reference row shows too."""
        found = self.faults_of([label.replace(' (sticky)', '')], sticky, weigh=False)
        if label.startswith('import '):
            seen = set(fault_kind(f) for f in self.faults_of([IMPORT_REFERENCE], weigh=False))
            theirs = [f for f in found if fault_kind(f) in seen]
            if theirs:
                sys.stderr.write('%s: %d faults of kinds the reference import meets too: the interpreter\'s\n'
                                 % (label, len(theirs)))
            return [f for f in found if fault_kind(f) not in seen]
        reference = REFERENCES.get(label)
        if found and reference and self.faults_of([reference.replace(' (sticky)', '')], sticky, weigh=False):
            sys.stderr.write('%s: %d faults, as the same host calls made from Python have: the interpreter\'s\n'
                             % (label, len(found)))
            return []
        return found

    def faults_of(self, names, sticky=False, weigh=True):
        found = []
        for name in names:
            label = name + (' (sticky)' if sticky else '')
            if weigh:
                found.extend(self.own_faults(label, sticky))
                continue
            result = self.results[(name, sticky)]
            if result['error']:
                found.append('%s: %s' % (label, result['error']))
            if result['end'] and result['end']['faults']:
                found.extend('%s n=%d: %s' % (label, result['end']['end'], f) for f in result['end']['faults'])
            for case in result['cases']:
                found.extend(case_faults(label, case))
        return found

    def assert_no_faults(self, names, sticky=False):
        faults = self.faults_of(names, sticky)
        self.assertEqual([], faults, '%d faults:\n%s' % (len(faults), '\n'.join(faults)))

    def test_vorlith_functions(self):
        self.assert_no_faults([name for name in PRODUCT if not name.startswith(('drawTex', 'import', 'filter'))
                               and name not in QUANDEL])

    def test_drawtex_passes(self):
        self.assert_no_faults([name for name in PRODUCT if name.startswith('drawTex,')])

    def test_quandel_functions(self):
        self.assert_no_faults(QUANDEL)

    def test_imports(self):
        self.assert_no_faults([name for name in PRODUCT if name.startswith('import')])

    def test_sticky_failures(self):
        self.assert_no_faults([name for name in STICKY if name not in HOST], sticky=True)

    def test_harness_reports_each_kind_of_fault(self):
        def kinds(name):
            result = self.results[(name, False)]
            self.assertIsNone(result['error'], name)
            return [(case, case_faults(name, case)) for case in result['cases']]

        self.assertEqual([], self.faults_of(['faulty: none']))
        self.assertIn('MemoryError', [case['kind'] for case, _ in kinds('faulty: none')])
        # (row, what one of its fault messages says)
        rows = [
            ('faulty: leak', 'allocated block'),
            ('faulty: leak', 'objects for the collector'),
            ('faulty: null use', 'crashed (signal 11) in the failing call at _failalloc.so:'),
            ('faulty: null use', 'faulty_null_use'),
            ('faulty: swallowed', "gave ('returned', None), not MemoryError or the clean result"),
            ('faulty: keeps its argument', "the arguments' reference counts went from"),
        ]
        for name, text in rows:
            messages = [m for _, faults in kinds(name) for m in faults]
            self.assertTrue([m for m in messages if text in m], '%s: no fault says %r in %s' % (name, text, messages))
        # Each fault is where the second list is refused: the first list's
        # allocation failing is handled in all of them.
        for name in FAULTY[1:]:
            faulty = [case['n'] for case, faults in kinds(name) if faults]
            self.assertTrue(faulty and 1 not in faulty, '%s: faults at n = %s' % (name, faulty))


QUANDEL = ['filterMeshes', 'filterMeshes, merge', 'isApex', 'MKSandingRegion', 'GETSandingRegion',
           'SandingRegionDealloc', 'apply']


if __name__ == '__main__':
    unittest.main()
