"""Callbacks that attack the objects a call is using: a closure kept past the
collection that cleared it, keyword names whose comparison empties or refills
the dicts holding them. Every script runs in a child interpreter, so a crash
fails its test instead of the runner."""
import unittest

import support

# A cycle through a closure is collected while code run by the collection
# keeps the closure. The collector clears objects in the order they were
# made: `order` puts the closure before or after the list whose clearing runs
# that code, so the closure is cleared before or after the code takes it.
# Python 2 runs a tracer in the dying generator's frame. Python 3 finalises a
# whole cycle before clearing any of it, so there a Holder whose class gains
# a __del__ during that step runs it only when it is freed, mid-clear.
CLEARED_CLOSURE = r"""
import gc, os, sys
import api.vorlith as v
from editor.painters import NoopPainter
from editor.window import EditorWindow

kind, order = os.environ['CLOSURE_KIND'], os.environ['CLOSURE_ORDER']

def gen(box):
    x = box[0]
    while True:
        yield 1

def mapping(cycle):
    # drawTex's mapping function, its record holding the cycle as the shift.
    win = EditorWindow(4, 2, projectShift=cycle)
    seen = []
    v.PNMPainter = NoopPainter
    v.drawTex(win, [lambda painter, t: seen.append(t.call)])
    return seen[0]

def closure(cycle):
    if kind == 'line':
        return v.lineDrawer(cycle, cycle, cycle)
    if kind == 'dots':
        return v.dotDrawer(cycle, cycle, cycle)
    if kind == 'region':
        return v.splineRegionDrawer(cycle, cycle)
    return mapping(cycle)

def call(f):
    if kind == 'mapping':
        return f((1.0, 2.0))
    return f(NoopPainter(), v.Transformer(lambda p: p, True, 1))

got = []
def tracer(frame, event, arg):
    if frame.f_code is gen.__code__ and 'x' in frame.f_locals:
        got.append(frame.f_locals['x'])

class Holder(object):
    pass

def keep(self):
    got.append(self.f)

class Arm(object):
    def __del__(self):
        Holder.__del__ = keep

gc.collect()
gc.disable()
if sys.version_info[0] < 3:
    sys.settrace(tracer)
    cycle = [0.0, 0.0, 0.0]
    if order == 'cleared-first':
        f = closure(cycle)
        box = [f]
    else:
        box = []
        f = closure(cycle)
        box.append(f)
    g = gen(box)
    next(g)
    box.append(g)
    cycle.append(box)
    del cycle, box, g, f
    gc.collect()
    sys.settrace(None)
else:
    # A dict of numbers is not tracked until box goes in: it comes last in
    # the collector's order. Clearing the closure (or box) frees the rest.
    cycle = {'a': 0.0, 'b': 0.0, 'c': 0.0}
    if order == 'cleared-first':
        f = closure(cycle)
        box = []
    else:
        box = []
        f = closure(cycle)
    h = Holder()
    h.f = f
    box.extend([h, Arm()])
    cycle['box'] = box
    del cycle, box, h, f
    gc.collect()
if not got:
    sys.exit('the collection kept nothing')
try:
    call(got[0])
except NameError as e:
    print(e)
"""


class ClearedClosureTest(unittest.TestCase):

    def test_a_collected_closure_raises_name_error(self):
        # The first variable each body reads.
        for kind, first in [('line', 'pen'), ('dots', 'pen'), ('region', 'pen'), ('mapping', 'width')]:
            for order in ('cleared-first', 'taken-first'):
                rc, out, err = support.run_python(CLEARED_CLOSURE,
                                                  env={'CLOSURE_KIND': kind, 'CLOSURE_ORDER': order})
                self.assertEqual(0, rc, (kind, order, err))
                self.assertEqual("free variable '%s' referenced before assignment in enclosing scope\n" % first,
                                 out, (kind, order, err))


# Every keyword-taking function of both modules, called through f(**d) with
# values that only d owns (large enough to be freed to the C heap when d lets
# go of them), and the name of its last parameter replaced by a hostile key.
# The outcome (result type or exception type) must be the one the same call
# gives with plain names, where the key's comparison still finds the name; a
# key whose comparison raises matches nothing by lookup, as if left out.
HOSTILE_KEYWORDS = r"""
import gc, sys
import api.vorlith as v
import plugin.deformRegion.quandel as q
from editor.painters import NoopPainter

class Big(object):
    __slots__ = tuple('s%d' % i for i in range(80)) + ('__dict__',)

def referrers(key, kinds):
    return [r for r in gc.get_referrers(key) if isinstance(r, kinds)]

def empty(key):
    for r in referrers(key, (dict, list)):
        if isinstance(r, dict):
            r.clear()
        elif isinstance(r, list):
            del r[:]

class Clearing(str):
    # Empties every dict and list that refers to it whenever it is compared.
    __hash__ = str.__hash__
    def __eq__(self, other):
        empty(self)
        return str.__eq__(self, other)

class Refilling(str):
    # Empties them and puts fresh values back under every name.
    __hash__ = str.__hash__
    def __eq__(self, other):
        for r in referrers(self, dict):
            names = list(r)
            r.clear()
            for name in names:
                if name is not self:
                    r[name] = Big()
        return str.__eq__(self, other)

class Raising(str):
    __hash__ = str.__hash__
    def __eq__(self, other):
        empty(self)
        raise ZeroDivisionError('compared')

class Hashing(Clearing):
    # Also empties what refers to it when hashed.
    def __hash__(self):
        empty(self)
        return str.__hash__(self)

class NotAString(object):
    # Not a name at all; compared with a parameter name, it empties the dicts.
    def __init__(self, name): self.name = name
    def __hash__(self): return hash(self.name)
    def __eq__(self, other):
        empty(self)
        return False

HOSTILE = [Clearing, Refilling, Raising, Hashing, NotAString]

# With plain names, values that empty what refers to them once the body uses them.
attacking = [False]
def attack(value, result):
    if attacking[0]:
        empty(value)
    return result

class Vec(Big):
    def __init__(self, x=0.5, y=0.5): self.x, self.y = x, y
    def __sub__(self, o): return [self.x - o.x, self.y - o.y]
    def __getitem__(self, i): return (self.x, self.y)[i]
    def __setitem__(self, i, value): pass

class Truth(Big):
    def __nonzero__(self): return attack(self, True)
    __bool__ = __nonzero__

class Amount(Big):
    def __float__(self): return attack(self, 0.25)

class Mapper(Big):
    wrapX, width = False, 10
    def __call__(self, p): return attack(self, (1, 2))

class Win(Big):
    projectScale = projectShift = (1.0, 1.0, 1.0)
    def getModelTexture(self): return attack(self, self)
    def getXSize(self): return 4
    def getYSize(self): return 2
    def getReadXSize(self): return 4
    def getReadYSize(self): return 2
    @property
    def PNMImage(self): return attack(self, self)

class Drawers(list):
    pass

class Meshes(Big):
    def __len__(self): return attack(self, 2)
    def __iter__(self): return iter(['a', 'b'])

class State(Big):
    meshes = [1]

class Utils(object):
    def MKSandingRegion(self, *a): return len(a)
    def GETSandingRegion(self, *a, **kw): return len(a)

class Api(object):
    utils = Utils()

class Deform(object):
    OSRegion = None
    def sandDeform(self, *a): return a[2] + a[3]

def points():
    return [Vec(0, 0), Vec(1, 1)]

class Painter(Big):
    def setPen(self, pen): attack(self, None)
    def drawLine(self, *a): pass
    def drawPoint(self, *a): pass

q.api, q.deform, v.PNMPainter = Api(), Deform(), lambda image: NoopPainter()
line = v.lineDrawer(Vec(0, 0), Vec(1, 1), 'pen')
dots = v.dotDrawer([Vec(0, 0)], 'pen', 2)
region = v.splineRegionDrawer([Vec(0, 0), Vec(1, 1)], 'pen')
transformer = v.Transformer(lambda p: p, True, 10)
mapping = []
v.drawTex(Win(), [lambda p, t: mapping.append(t.call)])

# (name, function, [(parameter, maker of its value)])
ROWS = [
    ('wrapSubtract', v.wrapSubtract, [('p1', Vec), ('p2', Vec), ('wrapX', Truth)]),
    ('scaleToTex', v.scaleToTex, [('p', Vec), ('win', Win)]),
    ('_wrapSubtract', v._wrapSubtract, [('p1', Vec), ('p2', Vec), ('transformer', Mapper)]),
    ('_drawline', v._drawline, [('painter', Painter), ('p1', Vec), ('p2', Vec), ('transformer', Mapper)]),
    ('lineDrawer', v.lineDrawer, [('p1', Vec), ('p2', Vec), ('pen', Big)]),
    ('dotDrawer', v.dotDrawer, [('points', points), ('pen', Big), ('penSize', Amount)]),
    ('splineSplit', v.splineSplit, [('vecs', points), ('wrapX', Truth), ('tension', Amount), ('steps', lambda: 3)]),
    ('splineRegionDrawer', v.splineRegionDrawer, [('points', points), ('pen', Big), ('tension', Amount)]),
    ('drawTex', v.drawTex, [('win', Win), ('drawers', Drawers)]),
    ('Transformer', v.Transformer, [('call', Mapper), ('wrapX', Truth), ('width', Amount)]),
    ('Transformer.__call__', transformer, [('p', Vec)]),
    ('line draw', line, [('painter', Painter), ('transformer', Mapper)]),
    ('dot draw', dots, [('painter', Painter), ('transformer', Mapper)]),
    ('region draw', region, [('painter', Painter), ('transformer', Mapper)]),
    ('mapping function', mapping[0], [('p', Vec)]),
    ('filterMeshes', q.filterMeshes, [('meshes', Meshes), ('modifierState', State)]),
    ('MKSandingRegion', q.MKSandingRegion, [('mutableMesh', Big), ('radius', Big)]),
    ('GETSandingRegion', q.GETSandingRegion, [('toolState', Big), ('win', Big)]),
    ('apply', q.apply, [('modelState', int), ('toolState', int), ('mutableState', Big), ('sandingRegion', Big),
                        ('dr', Amount), ('dt', lambda: 2)]),
]

# The call's result or exception type; key=None leaves the last parameter out.
def outcome(f, params, key=str):
    d = dict((name, make()) for name, make in params[:-1])
    if key is not None:
        last, make = params[-1]
        d[key(last)] = make()
    try:
        return type(f(**d)).__name__
    except Exception as e:
        return type(e).__name__

wrong = []
for name, f, params in ROWS:
    plain, without = outcome(f, params), outcome(f, params, None)
    for key in HOSTILE:
        # A key that is no name never matches; a failed comparison matches nothing.
        expected = without if key is Raising else plain
        if key is NotAString:
            expected = 'TypeError'
        got = outcome(f, params, key)
        if got != expected:
            wrong.append('%s with %s: %s, expected %s' % (name, key.__name__, got, expected))
    attacking[0] = True
    got = outcome(f, params)
    attacking[0] = False
    if got != plain:
        wrong.append('%s with values emptying their holders: %s, expected %s' % (name, got, plain))
    gc.collect()
print('\n'.join(wrong))
"""


class HostileKeywordTest(unittest.TestCase):

    def test_keyword_values_survive_their_names_comparison(self):
        rc, out, err = support.run_python(HOSTILE_KEYWORDS)
        self.assertEqual(0, rc, err)
        self.assertEqual('', out.strip(), out)


if __name__ == '__main__':
    unittest.main()
