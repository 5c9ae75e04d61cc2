# -*- coding: utf-8 -*-
"""How the modules' functions match their arguments, the messages callers see
when that fails, and the declared conversions of arguments."""
import functools
import sys
import unittest

import api.vorlith as vorlith
import plugin.deformRegion.quandel as quandel
import support
from editor.painters import RecordingPainter
from panda3d.core import Vec2
from support import long, not_an_integer, per_interpreter


class Difference(object):
    """A difference whose elements must not be read."""

    def __getitem__(self, i):
        raise AssertionError('element %d read' % i)

    def __setitem__(self, i, value):
        raise AssertionError('element %d written' % i)


class Point(object):
    """p1 - p2 gives a preset difference and counts the subtractions."""

    def __init__(self, difference):
        self.difference = difference
        self.subtractions = 0

    def __sub__(self, other):
        self.subtractions += 1
        return self.difference


class Falsy(object):
    def __nonzero__(self):
        return False
    __bool__ = __nonzero__


class RaisingTruth(object):
    def __nonzero__(self):
        raise ZeroDivisionError('truth asked')
    __bool__ = __nonzero__


class Points(list):
    pass


def integral(method, value):
    return type('Integral', (object,), {method: lambda self: value})()


def transformer_instance():
    return vorlith.Transformer(lambda p: p, True, 10)


A, B = [0.9, 0.0], [0.1, 0.0]

# (function: a module attribute, 'quandel.<name>', or a callable making the
# callee; positional args; keywords, None for a call without a keyword dict;
# the TypeError's message)
ROWS = [
    ('wrapSubtract', (), None, 'wrapSubtract() takes at least 2 positional arguments (0 given)'),
    ('wrapSubtract', (A,), None, 'wrapSubtract() takes at least 2 positional arguments (1 given)'),
    ('wrapSubtract', (A, B, True, 1), None, 'wrapSubtract() takes at most 3 positional arguments (4 given)'),
    ('wrapSubtract', (A, B, True, 1), {'z': 1}, 'wrapSubtract() takes at most 3 positional arguments (4 given)'),
    # A required parameter missing from the keywords: its index is the number given.
    ('wrapSubtract', (), {'p2': B}, 'wrapSubtract() takes at least 2 positional arguments (0 given)'),
    ('wrapSubtract', (A,), {'wrapX': True}, 'wrapSubtract() takes at least 2 positional arguments (1 given)'),
    ('wrapSubtract', (A,), {}, 'wrapSubtract() takes at least 2 positional arguments (1 given)'),
    ('_wrapSubtract', (), {'p1': A, 'transformer': None},
     '_wrapSubtract() takes exactly 3 positional arguments (1 given)'),
    ('_wrapSubtract', (A,), {'z': 1}, '_wrapSubtract() takes exactly 3 positional arguments (1 given)'),
    ('scaleToTex', (A,), None, 'scaleToTex() takes exactly 2 positional arguments (1 given)'),
    ('scaleToTex', (A, B, None), None, 'scaleToTex() takes exactly 2 positional arguments (3 given)'),
    ('scaleToTex', (), {'win': None}, 'scaleToTex() takes exactly 2 positional arguments (0 given)'),
    ('quandel.GETSandingRegion', (), None, 'GETSandingRegion() takes at least 1 positional argument (0 given)'),
    ('quandel.GETSandingRegion', (1, 2, 3), {},
     'GETSandingRegion() takes at most 2 positional arguments (3 given)'),
    ('drawTex', (None,), None, 'drawTex() takes exactly 2 positional arguments (1 given)'),
    ('drawTex', (), {'drawers': []}, 'drawTex() takes exactly 2 positional arguments (0 given)'),
    ('dotDrawer', (), {'points': [], 'pen': None}, 'dotDrawer() takes exactly 3 positional arguments (2 given)'),
    ('splineSplit', ([],), None, 'splineSplit() takes at least 2 positional arguments (1 given)'),
    ('splineSplit', ([], True, 0.0, 40, 1), None, 'splineSplit() takes at most 4 positional arguments (5 given)'),
    ('splineSplit', (), {'vecs': []}, 'splineSplit() takes at least 2 positional arguments (1 given)'),
    ('Transformer', (None, True), None, '__init__() takes exactly 4 positional arguments (3 given)'),
    (transformer_instance, (1, 2), None, '__call__() takes exactly 2 positional arguments (3 given)'),
    # A bound method's self comes first, before the caller's own arguments.
    (lambda: transformer_instance().__call__, (), {'p': A, 'q': A}, "__call__() got an unexpected keyword argument 'q'"),
    (lambda: functools.partial(vorlith.Transformer.__call__, transformer_instance()), (A,), {'p': A},
     "__call__() got multiple values for keyword argument 'p'"),
    # Keywords left over once the parameters are filled.
    ('wrapSubtract', (A, B, True), {'p1': A}, "wrapSubtract() got multiple values for keyword argument 'p1'"),
    ('wrapSubtract', (A, B), {u'p2': B}, "wrapSubtract() got multiple values for keyword argument 'p2'"),
    ('_wrapSubtract', (A, B, None), {'transformer': None},
     "_wrapSubtract() got multiple values for keyword argument 'transformer'"),
    ('wrapSubtract', (A, B), {'z': 1}, "wrapSubtract() got an unexpected keyword argument 'z'"),
    ('wrapSubtract', (A,), {'p2': B, 'z': 1}, "wrapSubtract() got an unexpected keyword argument 'z'"),
    # Python 2 prints a unicode name in UTF-8.
    ('wrapSubtract', (A, B), {u'p\xe9': 1},
     per_interpreter("wrapSubtract() got an unexpected keyword argument 'p\xc3\xa9'",
                     u"wrapSubtract() got an unexpected keyword argument 'p\xe9'")),
    # Python 3 refuses a key that is no str itself, before the function runs.
    ('wrapSubtract', (A, B), {1: 2}, per_interpreter('wrapSubtract() keywords must be strings', 'keywords must be strings')),
    # A byte string is a name only on Python 2.
    ('wrapSubtract', (A, B), {b'p2': B},
     per_interpreter("wrapSubtract() got multiple values for keyword argument 'p2'", 'keywords must be strings')),
    # Arguments are matched before wrapX is converted.
    ('wrapSubtract', (A, B, RaisingTruth()), {'z': 1}, "wrapSubtract() got an unexpected keyword argument 'z'"),
]


def callee(target):
    """The function a row calls."""
    if callable(target):
        return target()
    if target.startswith('quandel.'):
        return getattr(quandel, target[len('quandel.'):])
    return getattr(vorlith, target)


class ArgumentMatchingTest(unittest.TestCase):

    def test_argument_errors(self):
        for target, args, kwargs, message in ROWS:
            f = callee(target)
            try:
                if kwargs is None:
                    f(*args)
                else:
                    f(*args, **kwargs)
            except TypeError as e:
                self.assertEqual(message, str(e), (target, args, kwargs))
            else:
                self.fail('no TypeError for %r' % ((target, args, kwargs),))

    def test_parameters_by_position_or_name(self):
        d = [0.8, 0.0]
        p1 = Point(d)
        # (positional, keywords: {} is an empty keyword dict)
        calls = [
            ((p1, B), {}),
            ((p1,), {'p2': B}),
            ((), {'p2': B, 'p1': p1}),
            ((), {u'p1': p1, u'p2': B}),
            ((p1, B), {'wrapX': True}),
        ]
        for args, kwargs in calls:
            d[0] = 0.8
            self.assertIs(d, vorlith.wrapSubtract(*args, **kwargs))
            self.assertAlmostEqual(-0.2, d[0], places=6)
        d[0] = 0.8
        self.assertIs(d, vorlith.wrapSubtract(p1, B))
        self.assertAlmostEqual(-0.2, d[0], places=6)
        for wrapX in [{'wrapX': False}, {u'wrapX': False}]:
            d[0] = 0.8
            self.assertIs(d, vorlith.wrapSubtract(p1, B, **wrapX))
            self.assertEqual(0.8, d[0])


class CallPathTest(unittest.TestCase):
    """Every way of calling gives what the plain positional call gives: keywords
    in any order or from a dict, a bound method (self put first), a method
    taken from the class, a partial."""

    def test_call_paths_agree(self):
        a, b = Vec2(0.9, 0.1), Vec2(0.1, 0.2)
        def shifted(p):
            return [p[0] * 2, p[1] + 1]
        T = vorlith.Transformer
        t = T(shifted, False, 10)
        drawer = vorlith.lineDrawer(a, b, 'pen')
        def drawn(call):
            painter = RecordingPainter()
            call(painter)
            return painter.calls
        rows = [
            (lambda: vorlith.wrapSubtract(a, b, False), [
                lambda: vorlith.wrapSubtract(a, b, wrapX=False),
                lambda: vorlith.wrapSubtract(wrapX=False, p2=b, p1=a),
                lambda: vorlith.wrapSubtract(a, **{'wrapX': False, 'p2': b}),
                lambda: functools.partial(vorlith.wrapSubtract, a, wrapX=False)(b),
            ]),
            (lambda: t(a), [
                lambda: t.__call__(a),
                lambda: t.__call__(p=a),
                lambda: T.__call__(t, p=a),
                lambda: T.__call__(*(t, a)),
                lambda: functools.partial(t.__call__, p=a)(),
            ]),
            (lambda: T(shifted, False, 10)(a), [
                lambda: T(shifted, width=10, wrapX=False)(a),
                lambda: T(call=shifted, **{'width': 10, 'wrapX': False})(a),
            ]),
            (lambda: drawn(lambda p: drawer(p, t)), [
                lambda: drawn(lambda p: drawer(transformer=t, painter=p)),
                lambda: drawn(lambda p: drawer(p, **{'transformer': t})),
                lambda: drawn(functools.partial(drawer, transformer=t)),
            ]),
        ]
        for plain, others in rows:
            expected = repr(plain())
            for other in others:
                self.assertEqual(expected, repr(other()))


class TruthValueTest(unittest.TestCase):

    def test_off_values_return_the_difference_unread(self):
        for off in [False, None, 0, long(0), 0.0, '', u'', [], Falsy()]:
            d = Difference()
            self.assertIs(d, vorlith.wrapSubtract(Point(d), B, off), repr(off))

    def test_on_values_wrap(self):
        for on in [True, 1, -1, 'x', [0], object()]:
            d = [0.75, 0.0]
            vorlith.wrapSubtract(Point(d), B, on)
            self.assertEqual(-0.25, d[0], repr(on))

    def test_failing_truth_test_propagates_before_subtracting(self):
        p1 = Point([0.75, 0.0])
        with self.assertRaises(ZeroDivisionError):
            vorlith.wrapSubtract(p1, B, RaisingTruth())
        self.assertEqual(0, p1.subtractions)


# splineSplit's arguments, converted before its body runs (with an empty list
# the body has nothing to do): (args, exception or None, message or None)
CONVERSIONS = [
    ((Points(), True), TypeError, "Argument 'vecs' has incorrect type (expected list, got Points)"),
    (((), True), TypeError, "Argument 'vecs' has incorrect type (expected list, got tuple)"),
    # The list check comes after every other conversion of the call.
    (((), True, 'x'), TypeError, per_interpreter('a float is required', 'must be real number, not str')),
    (((), RaisingTruth(), 'x'), ZeroDivisionError, 'truth asked'),
    (([], True, 1), None, None),
    (([], True, integral('__float__', 0.5)), None, None),
    (([], True, 0.0, 2 ** 31 - 1), None, None),
    (([], True, 0.0, -2 ** 31), None, None),
    (([], True, 0.0, long(7)), None, None),
    (([], True, 0.0, 2.9), None, None),
    (([], True, 0.0, integral('__int__', 3)), None, None),
    # Python 3 has one integer type: __long__ means nothing there.
    (([], True, 0.0, integral('__long__', long(3))), None, None) if not support.PY3 else
    (([], True, 0.0, integral('__long__', 3)), TypeError, not_an_integer(integral('__long__', 3))),
    # __index__ is Python 3's own integer conversion; Python 2 took only __int__ and __long__.
    (([], True, 0.0, integral('__index__', 3)), None, None) if support.PY3 else
    (([], True, 0.0, integral('__index__', 3)), TypeError, not_an_integer(integral('__index__', 3))),
    (([], True, 0.0, 2 ** 31), OverflowError, None),
    (([], True, 0.0, -2 ** 31 - 1), OverflowError, None),
    (([], True, 0.0, 2 ** 64), OverflowError, None),
    (([], True, 0.0, 'x'), TypeError, not_an_integer('x')),
    (([], True, 0.0, integral('__int__', 'x')), TypeError, '__int__ returned non-int (type str)'),
    (([], True, 0.0, integral('__long__', 1.5)), TypeError,
     per_interpreter('__long__ returned non-long (type float)', not_an_integer(integral('__long__', 1.5)))),
    (([], True, 0.0, integral('__int__', 2 ** 40)), OverflowError, None),
]


class ConversionTest(unittest.TestCase):

    def test_declared_conversions(self):
        for args, exc, message in CONVERSIONS:
            if exc is None:
                self.assertEqual([], vorlith.splineSplit(*args), args)
                continue
            with self.assertRaises(exc) as caught:
                vorlith.splineSplit(*args)
            if message is not None:
                self.assertEqual(message, str(caught.exception), args)
        # None passes the list check (the body then has no list to work on).
        with self.assertRaises(TypeError) as caught:
            vorlith.splineSplit(None, True)
        self.assertNotIn('incorrect type', str(caught.exception))



# For f(**d) the interpreter hands the function the caller's own dict. Each
# row's callback clears that dict while the function still needs the arguments
# taken from it; the objects are large enough to be freed to the C heap, so a
# borrowed use after the clear crashes (or trips the sanitizer). Runs in a
# child so that a crash fails this test only.
CLEARED_KEYWORDS = r"""
import sys
import api.vorlith as v
import plugin.deformRegion.quandel as q

class Big(object):
    __slots__ = tuple('s%d' % i for i in range(80)) + ('__dict__',)

d = {}

def clear(result=None):
    d.clear()
    return result

class Vec(Big):
    def __init__(self, x, y): self.x, self.y = x, y
    def __sub__(self, o): return [self.x - o.x, self.y - o.y]
    def __getitem__(self, i): return (self.x, self.y)[i]
    def __setitem__(self, i, value): pass

class Truth(Big):
    def __nonzero__(self): return clear(True)
    __bool__ = __nonzero__

class Amount(Big):
    def __float__(self): return clear(0.25)

class Painter(Big):
    def __init__(self): self.lines = 0
    def setPen(self, pen): clear()
    def drawLine(self, *a): self.lines += 1

class Mapper(Big):
    wrapX, width = False, 10
    def __call__(self, p): return clear((1, 2))

class ClearingWrap(Mapper):
    @property
    def wrapX(self): return clear(False)

class Win(Big):
    projectScale = projectShift = (1.0, 1.0, 1.0)
    def getModelTexture(self): return clear(self)
    def getXSize(self): return 4
    def getYSize(self): return 2
    def getReadXSize(self): return 4
    def getReadYSize(self): return 2
    @property
    def PNMImage(self): return clear(self)

class Drawer(Big):
    def __init__(self): self.runs = 0
    def __call__(self, painter, transformer): self.runs += 1

class Sub(v.Transformer):
    def __setattr__(self, name, value):
        clear()
        v.Transformer.__setattr__(self, name, value)

class CallAttr(v.Transformer):
    call = property(lambda self: clear(lambda p: p), lambda self, value: None)

class Meshes(Big):
    def __len__(self): return clear(2)
    def __iter__(self): return iter(['a', 'b'])

class State(Big):
    meshes = [1]

class Utils(Big):
    def MKSandingRegion(self, *a): return len(a)
    def GETSandingRegion(self, *a, **kw): return len(a)

class Api(Big):
    @property
    def utils(self): return clear(Utils())

class Deform(Big):
    OSRegion = None
    def sandDeform(self, *a): return a[2] + a[3]

# f(**d) with d the only owner of the arguments, each made from a row's
# (type, constructor arguments...).
def call(f, **kw):
    d.update((name, make[0](*make[1:])) for name, make in kw.items())
    del kw
    return f(**d)

painter, drawer = Painter(), Drawer()
line = v.lineDrawer((0, 0), (1, 1), 'pen')
q.api, q.deform, v.PNMPainter = Api(), Deform(), lambda image: painter
rows = [
    lambda: call(v.wrapSubtract, p1=(Vec, 0.9, 0), p2=(Vec, 0.1, 0), wrapX=(Truth,))[0],
    lambda: call(v._wrapSubtract, p1=(Vec, 0.9, 0), p2=(Vec, 0.1, 0), transformer=(ClearingWrap,))[0],
    lambda: (call(v.scaleToTex, p=(Vec, 1, 1), win=(Win,)), 'scaled')[1],
    lambda: (call(v._drawline, painter=(lambda: painter,), p1=(Vec, 0, 0), p2=(Vec, 1, 1), transformer=(Mapper,)),
             painter.lines)[1],
    lambda: (call(line, painter=(lambda: painter,), transformer=(Mapper,)), painter.lines)[1],
    lambda: call(v.splineSplit, vecs=(list,), wrapX=(bool, 1), tension=(Amount,)),
    lambda: call(v.splineRegionDrawer, points=(list, [(0, 0), (1, 1)]), pen=(Big,), tension=(Amount,)).__name__,
    lambda: (call(v.drawTex, win=(Win,), drawers=(list, [drawer])), drawer.runs)[1],
    lambda: call(Sub, call=(Mapper,), wrapX=(Truth,), width=(Amount,)).width.__class__.__name__,
    lambda: call(CallAttr(None, True, 1).__call__, p=(Vec, 3, 4)).x,
    lambda: call(q.filterMeshes, meshes=(Meshes,), modifierState=(State,)),
    lambda: call(q.MKSandingRegion, mutableMesh=(Big,), radius=(Big,)),
    lambda: call(q.GETSandingRegion, toolState=(Big,), win=(Big,)),
    lambda: call(q.apply, modelState=(int,), toolState=(int,), mutableState=(Big,), sandingRegion=(Big,),
                 dr=(Amount,), dt=(int, 2)),
]
for row in rows:
    print(repr(row()))
    d.clear()
"""


class ClearedKeywordDictTest(unittest.TestCase):

    def test_arguments_outlive_a_cleared_keyword_dict(self):
        import support
        rc, out, err = support.run_python(CLEARED_KEYWORDS)
        self.assertEqual(0, rc, err)
        self.assertEqual(['-0.19999998807907104', '0.8', "'scaled'", '1', '2', '[]', "'draw'",
                          '1', "'Amount'", '3', "['b']", '3', '1', '2.25'], out.splitlines())


if __name__ == '__main__':
    unittest.main()


class TransformerConstructionTest(unittest.TestCase):
    """Transformer(...) runs the class's own __init__ without binding it; the
    outcome must be the bound call's. Assigning __init__ on the class (even
    the same function) gives the interpreter's generic init step back, which
    is the reference here."""

    CASES = [((len, True, 8), {}), ((len, True), {}), ((len, True, 8, 9), {}), ((), {}),
             ((len, True), {'width': 8}), ((len,), {'wrapX': 0, 'width': 3}), ((len, True, 8), {'width': 8}),
             ((len, True, 8), {}), ((len, True, 8), {'bogus': 1})]

    def setUp(self):
        self.init = vorlith.Transformer.__dict__['__init__']

    def tearDown(self):
        vorlith.Transformer.__init__ = self.init

    def outcomes(self):
        """Each case's attributes or exception, and the depth at which construction first fails."""
        results = []
        for args, kw in self.CASES:
            try:
                t = vorlith.Transformer(*args, **kw)
                results.append(sorted(vars(t).items()))
            except Exception as e:
                results.append((type(e), str(e)))
        return results + [self.deepest()]

    def deepest(self):
        def down(n):
            if n == 0:
                return vorlith.Transformer(len, True, 1)
            return down(n - 1)
        limit = sys.getrecursionlimit()
        sys.setrecursionlimit(60)
        try:
            for n in range(60):
                try:
                    down(n)
                except RuntimeError as e:
                    return n, type(e).__name__, str(e)
        finally:
            sys.setrecursionlimit(limit)

    def test_direct_init_gives_the_bound_calls_outcome(self):
        direct = self.outcomes()
        vorlith.Transformer.__init__ = self.init  # the generic init step from now on
        self.assertEqual(direct, self.outcomes())
        self.assertEqual(3, len(direct[0]))

    def test_init_assigned_on_the_class_or_a_subclass_runs(self):
        seen = []

        class Sub(vorlith.Transformer):
            pass

        self.assertEqual({'call': len, 'wrapX': True, 'width': 8}, vars(Sub(len, True, 8)))
        Sub.__init__ = lambda self, *args: seen.append(('Sub', args))
        Sub(len, True, 8)
        vorlith.Transformer.__init__ = lambda self, *args: seen.append(('Transformer', args))
        vorlith.Transformer(len, True, 8)
        del Sub.__init__
        Sub(len, False, 2)
        self.assertEqual([('Sub', (len, True, 8)), ('Transformer', (len, True, 8)), ('Transformer', (len, False, 2))],
                         seen)
        vorlith.Transformer.__init__ = self.init
        self.assertEqual({'call': len, 'wrapX': True, 'width': 8}, vars(vorlith.Transformer(len, True, 8)))
