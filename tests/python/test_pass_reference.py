"""The render pass and the arithmetic under it against a plain Python version of
the same functions: the painter calls (values with their types), the host
reads and the errors must be the same whatever the inputs, and stay the same
when a callback changes a class, an instance or a module global mid-pass."""
import sys
import traceback
import unittest

from api import vorlith
from panda3d.core import Vec2

import support
from support import FLOAT32_OVERFLOW, long

NAN, INF = float('nan'), float('inf')
SOURCE = 'api\\vorlith.cpp'


class FloatSub(float):
    pass


class IntSub(int):
    pass


class Doubling(tuple):
    """A point whose items are read through its own __getitem__."""

    def __getitem__(self, i):
        return 2 * tuple.__getitem__(self, i)


class ListSub(list):
    pass


def typed(value):
    """A value with its type (and -0.0 told from 0.0, NaN equal to NaN)."""
    if isinstance(value, (tuple, list)):
        return tuple(typed(v) for v in value)
    return (type(value).__name__, repr(value))


# ---------------------------------------------------------------------------
# The reference: the same functions written in Python
# ---------------------------------------------------------------------------

class Cut(object):
    """A drawLine the pass may cut or leave out: the painter could not walk it
    quickly. Which ends it keeps is for the painter-bound tests; here it
    stands for no call, or one with float coordinates the painter walks
    quickly."""

    def __init__(self, args):
        self.args = args


def readable(v):
    return isinstance(v, float) or type(v) in support.integer_types


def within_walk(args, width):
    """Whether the painter walks drawLine(*args) quickly, by the pass's bound."""
    x1, y1, x2, y2 = [float(v) for v in args]
    plain = type(width) is float or (type(width) in support.integer_types and -2 ** 63 <= width < 2 ** 63)
    window = min(max(float(width), 2.0 ** 16), 2.0 ** 22) if plain and float(width) == float(width) else 2.0 ** 16
    return (max(abs(x1), abs(y1), abs(x2), abs(y2)) <= 2 ** 30 and abs(x2 - x1) <= 2 * window and
            abs(y2 - y1) <= 2 * window)


def ref_line(painter, width, *args):
    """painter.drawLine(*args) as the pass hands it on."""
    if not all(readable(v) for v in args):
        painter.drawLine(*args)
        return
    try:
        values = [float(v) for v in args]
    except OverflowError:
        painter.drawLine(*args)
        return
    if within_walk(args, width):
        painter.drawLine(*args)
    elif all(abs(v) < FLOAT32_OVERFLOW for v in values):
        painter.calls.append(('drawLine', Cut(args)))
    # else a coordinate the painter reads as non-finite: nothing is handed on


def ref_drawline(painter, p1, p2, transformer):
    x1, y1 = transformer(p1)
    x2, y2 = transformer(p2)
    w = transformer.width
    if transformer.wrapX:
        x1 = x1 % w
        x2 = x2 % w
    if transformer.wrapX and abs(x1 - x2) * 2 > w:
        if x1 > x2:
            ref_line(painter, w, x1, y1, x2 + w, y2)
            ref_line(painter, w, x1 - w, y1, x2, y2)
        else:
            ref_line(painter, w, x1 + w, y1, x2, y2)
            ref_line(painter, w, x1, y1, x2 - w, y2)
    else:
        ref_line(painter, w, x1, y1, x2, y2)


def ref_drawTex(win, drawers, drawline):
    """drawTex with line drawers given as (p1, p2, pen): the mapping function is
    a Python closure, so nothing in the module knows it."""
    img = win.PNMImage
    painter = vorlith.PNMPainter(img)
    width = img.getReadXSize()
    height = img.getReadYSize()
    s = win.projectScale
    f = win.projectShift

    def transformer(p):
        return (p[0] * width, ((p[1] + f[2]) * s[2]) * height)

    trans = vorlith.Transformer(transformer, True, width)
    for p1, p2, pen in drawers:
        painter.setPen(pen)
        drawline()(painter, p1, p2, trans)


class Image(object):
    def __init__(self, width, height):
        self.width, self.height = width, height

    def getReadXSize(self):
        return self.width

    def getReadYSize(self):
        return self.height


class Window(object):
    def __init__(self, width, height, shift=(0.0, 0.0, 0.0), scale=(1.0, 1.0, 1.0)):
        self.PNMImage = Image(width, height)
        self.projectShift, self.projectScale = shift, scale


def outcome(action):
    """What action() did: the painters' calls with their types, then the
    exception's type and message if it raised."""
    with support.painters_recorded(vorlith) as made:
        try:
            action()
            error = None
        except Exception as e:
            error = (type(e).__name__, str(e))
    calls = [[(name, args if isinstance(args, Cut) else typed(args)) for name, args in p.calls] for p in made]
    return calls, error


def quick(args):
    """A cut call: numbers (the ends it kept as given), within 2**30, a walk of at most 2**26 steps (the widest window's)."""
    if not all(kind in ('float', 'int', 'long') for kind, _ in args):
        return False
    x1, y1, x2, y2 = [float(v.rstrip('L')) for _, v in args]
    return (max(abs(x1), abs(y1), abs(x2), abs(y2)) <= 2 ** 30 and
            max(abs(x2 - x1), abs(y2 - y1)) <= 2 ** 26)


def matches(got, expected):
    """Whether the recorded calls `got` are `expected`, each Cut there standing
    for no call or one quick call."""
    if not expected:
        return not got
    head, rest = expected[0], expected[1:]
    if not isinstance(head[1], Cut):
        return bool(got) and got[0] == head and matches(got[1:], rest)
    if matches(got, rest):
        return True
    return bool(got) and got[0][0] == 'drawLine' and quick(got[0][1]) and matches(got[1:], rest)


def same_outcome(ours, reference):
    (got, got_error), (expected, expected_error) = ours, reference
    return (got_error == expected_error and len(got) == len(expected) and
            all(matches(g, e) for g, e in zip(got, expected)))


def ours(win_args, lines):
    drawers = [vorlith.lineDrawer(p1, p2, pen) for p1, p2, pen in lines]
    return outcome(lambda: vorlith.drawTex(Window(*win_args), drawers))


def reference(win_args, lines):
    return outcome(lambda: ref_drawTex(Window(*win_args), lines, lambda: ref_drawline))


# ---------------------------------------------------------------------------

# Ends in the projected square, across the seam, on it, and numbers of every kind.
POINTS = [
    ((0.25, 0.5), (0.30, 0.75)),
    ((0.95, 0.1), (0.05, 0.2)),
    ((0.05, 0.1), (0.95, 0.2)),
    ((1.0, 0.0), (0.0, 1.0)),
    ((-0.25, 0.5), (2.75, 0.5)),
    ((-0.0, -0.0), (0.5, 0.5)),
    ((0, 1), (1, 0)),
    ((long(3), 1), (0.5, long(2))),
    ((FloatSub(0.9), 0.5), (0.1, FloatSub(0.25))),
    ((IntSub(1), 0.5), (True, 0.25)),
    ((NAN, 0.5), (0.5, NAN)),
    ((INF, 0.5), (0.5, -INF)),
    ((1e300, 1e300), (-1e300, 0.5)),
    ((0.1, 0.1), (0.1, 0.1)),
    (Doubling((0.45, 0.1)), ListSub([0.05, 0.2])),
    ([0.95, 0.5], Vec2(0.05, 0.5)),
]
WIDTHS = [1024, long(1024), 1024.0, 7.5, -1000, -1000.0, 0, 0.0, NAN, INF, 2 ** 60, FloatSub(512.0), IntSub(300)]


class MappedLinesTest(unittest.TestCase):
    """drawTex's own Transformer and mapping function: values computed without
    the mapping's pair and its intermediate objects must be the very ones the
    operators give."""

    def assertSame(self, win_args, lines):
        got, expected = ours(win_args, lines), reference(win_args, lines)
        self.assertTrue(same_outcome(got, expected), (win_args, lines, got, expected))

    def test_points_and_widths(self):
        for width in WIDTHS:
            for p1, p2 in POINTS:
                self.assertSame((width, 512), [(p1, p2, 'pen')])

    def test_vectors_and_projections(self):
        lines = [(Vec2(0.95, 0.2), Vec2(0.05, 0.3), 'a'), (Vec2(0.2, 0.2), Vec2(0.4, 0.9), 'b'),
                 ((0.5, 0.5), Vec2(0.999, 0.0), 'c')]
        projections = [
            ((0.0, 0.0, 0.0), (1.0, 1.0, 1.0)),
            ((0, 0, 1), (1, 1, 2)),
            ([0.0, 0.0, 0.25], [1.0, 1.0, -0.5]),
            ((0.0, 0.0, FloatSub(0.5)), (1.0, 1.0, long(3))),
            ((0.0, 0.0, NAN), (1.0, 1.0, INF)),
            (Doubling((0.0, 0.0, 0.25)), ListSub([1.0, 1.0, 2.0])),
        ]
        for shift, scale in projections:
            for height in (512, 512.0, 0, long(-3), FloatSub(2.5)):
                self.assertSame((1024, height, shift, scale), lines)

    def test_operand_errors(self):
        class Opaque(object):
            pass

        for p1, p2 in [((Opaque(), 0.5), (0.5, 0.5)), ((0.5, 'y'), (0.5, 0.5)), ((0.5,), (0.5, 0.5)),
                       (None, (0.5, 0.5))]:
            self.assertSame((1024, 512), [(p1, p2, 'pen')])
        self.assertSame(('w', 512), [((0.5, 0.5), (0.5, 0.5), 'pen')])
        self.assertSame((1024, 512, (0.0, 0.0), (1.0, 1.0, 1.0)), [((0.5, 0.5), (0.5, 0.5), 'pen')])

    def test_traceback_names_the_mapping_and_the_call(self):
        painter = support.RecordingPainter()
        with support.painters_recorded(vorlith) as made:
            vorlith.drawTex(Window(1024, 512), [lambda p, t: made.append(t)])
        transformer = made[-1]
        try:
            vorlith._drawline(painter, (None, 0.5), (0.5, 0.5), transformer)
        except TypeError:
            names = [n for path, _, n, _ in traceback.extract_tb(sys.exc_info()[2]) if path == SOURCE]
        self.assertEqual(names, ['api.vorlith._drawline', 'api.vorlith.Transformer.__call__',
                                 'api.vorlith.drawTex.transformer'])


class Flipping(float):
    """An x whose modulo switches the transformer's wrapX off: the seam test's
    read must see it."""
    transformer = None

    def __mod__(self, w):
        Flipping.transformer.wrapX = False
        return float(self) % w


class Truthy(object):
    def __init__(self, log):
        self.log = log

    def __nonzero__(self):
        self.log.append('truth')
        return True
    __bool__ = __nonzero__


class WrapXReadsTest(unittest.TestCase):
    """wrapX is read for the modulo and again for the seam test."""

    def transformer(self, mapping, wrapX=True, width=1000.0, cls=vorlith.Transformer):
        return cls(mapping, wrapX, width)

    def both(self, make, p1=(950.0, 1.0), p2=(50.0, 2.0)):
        """_drawline against the reference, each on a transformer of its own."""
        results = []
        for drawline in (vorlith._drawline, ref_drawline):
            painter = support.RecordingPainter()
            drawline(painter, p1, p2, make())
            results.append(typed(painter.named('drawLine')))
        self.assertEqual(results[0], results[1])
        return results[0]

    def test_a_modulo_that_changes_wrapX_is_seen_by_the_seam_test(self):
        def make():
            t = self.transformer(lambda p: (Flipping(p[0]), p[1]))
            Flipping.transformer = t
            return t
        self.assertEqual(self.both(make), typed([(950.0, 1.0, 50.0, 2.0)]))

    def test_a_truth_test_that_runs_code_runs_twice(self):
        log = []
        self.both(lambda: self.transformer(lambda p: p, wrapX=Truthy(log)))
        self.assertEqual(log, ['truth', 'truth'] * 2)

    def test_reads_made_by_a_custom_lookup_are_all_made(self):
        log = []

        class Logged(vorlith.Transformer):
            def __getattribute__(self, name):
                log.append(name)
                return object.__getattribute__(self, name)

        self.both(lambda: Logged(lambda p: p, True, 1000.0))
        self.assertEqual(log, ['call', 'call', 'width', 'wrapX', 'wrapX'] * 2)

    def test_kinds_of_wrapX(self):
        for wrapX in (True, False, None, 1, 0, 0.0, [], [0], '', 'x', long(2)):
            self.both(lambda: self.transformer(lambda p: p, wrapX=wrapX))
            self.both(lambda: self.transformer(lambda p: p, wrapX=wrapX), p1=(5.0, 1.0), p2=(995.0, 2.0))


class Slots(object):
    __slots__ = ('call', 'wrapX', 'width')

    def __init__(self, call, wrapX, width):
        self.call, self.wrapX, self.width = call, wrapX, width

    def __call__(self, p):
        return self.call(p)


class OldStyle:  # a plain class on Python 3
    def __init__(self, call, wrapX, width):
        self.call, self.wrapX, self.width = call, wrapX, width

    def __call__(self, p):
        return self.call(p)


class NonData(object):
    def __init__(self, value):
        self.value = value

    def __get__(self, obj, cls):
        return self.value


class Data(NonData):
    def __set__(self, obj, value):
        raise AttributeError('read-only')


def plain_transformer(**class_attrs):
    """A plain class with the given class attributes; its instances take the
    generic attribute lookup."""
    return type('Plain', (object,), dict(class_attrs, __call__=lambda self, p: self.call(p)))


def with_instance(cls, extra=None, **values):
    t = cls()
    t.__dict__.update(extra or {})
    t.__dict__.update(values)
    return t


class AttributeLookupTest(unittest.TestCase):
    """Every way an attribute can be found gives what the generic lookup gives."""

    def test_attribute_kinds(self):
        mapping = lambda p: p  # noqa: E731
        rows = [
            ('instance dict', lambda: with_instance(plain_transformer(), call=mapping, wrapX=True, width=1000.0)),
            ('class values', lambda: with_instance(plain_transformer(wrapX=True, width=1000), call=mapping)),
            ('instance over class value',
             lambda: with_instance(plain_transformer(wrapX=False, width=5), call=mapping, wrapX=True, width=1000.0)),
            ('properties', lambda: with_instance(plain_transformer(wrapX=property(lambda s: True),
                                                                   width=property(lambda s: 999)), call=mapping)),
            ('data descriptor over instance dict',
             lambda: with_instance(plain_transformer(width=Data(1000)), call=mapping, wrapX=True, width=7)),
            ('instance dict over non-data descriptor',
             lambda: with_instance(plain_transformer(width=NonData(7)), call=mapping, wrapX=True, width=1000)),
            ('non-data descriptor', lambda: with_instance(plain_transformer(width=NonData(1000), wrapX=NonData(1)),
                                                           call=mapping)),
            ('method as call', lambda: with_instance(plain_transformer(call=lambda self, p: p), wrapX=True,
                                                     width=1000)),
            ('slots', lambda: Slots(mapping, True, 1000.0)),
            ('old-style instance', lambda: OldStyle(mapping, True, 1000)),
            ('__getattr__ fallback', lambda: with_instance(
                plain_transformer(__getattr__=lambda s, n: {'wrapX': True, 'width': 1000}[n]), call=mapping)),
            ('missing width', lambda: with_instance(plain_transformer(), call=mapping, wrapX=True)),
            ('missing wrapX', lambda: with_instance(plain_transformer(), call=mapping, width=1000)),
            ('non-string key in the instance dict',
             lambda: with_instance(plain_transformer(), {1: 'one'}, call=mapping, wrapX=True, width=1000)),
        ]
        for label, make in rows:
            results = []
            for drawline in (vorlith._drawline, ref_drawline):
                t = make()
                painter = support.RecordingPainter()
                try:
                    drawline(painter, (950.0, 1.0), (50.0, 2.0), t)
                    results.append(typed(painter.calls))
                except Exception as e:
                    results.append((type(e).__name__, str(e)))
            self.assertEqual(results[0], results[1], label)

    def test_a_key_compared_during_a_read_sees_every_read(self):
        log = []

        class Colliding(object):
            """Shares wrapX's hash, so every search for wrapX compares with it."""

            def __hash__(self):
                return hash('wrapX')

            def __eq__(self, other):
                log.append(other)
                return False

        # A class of the test's own, and the module's Transformer, whose reads
        # may otherwise be known to run no code.
        for cls in (plain_transformer(), vorlith.Transformer):
            counts = []
            for drawline in (vorlith._drawline, ref_drawline):
                t = cls.__new__(cls)
                vars(t)[Colliding()] = None  # first, so that it sits where wrapX's search starts
                t.call, t.wrapX, t.width = (lambda p: p), True, 1000.0
                del log[:]
                drawline(support.RecordingPainter(), (950.0, 1.0), (50.0, 2.0), t)
                counts.append(len(log))
            self.assertEqual(counts[0], counts[1], cls)
            self.assertGreaterEqual(counts[0], 2, cls)  # each wrapX read compares (3.11 twice a read)

    def test_painter_methods_found_every_way(self):
        def draw(self, *args):
            self.calls.append(('drawLine', args))

        rows = [
            ('class method', lambda: type('P', (support.RecordingPainter,), {})()),
            ('instance attribute shadows the method', lambda: with_painter_attr('drawLine')),
            ('property', lambda: type('P', (support.RecordingPainter,), {
                'drawLine': property(lambda s: lambda *a: s.calls.append(('prop', a)))})()),
            ('static method', lambda: type('P', (support.RecordingPainter,), {
                'drawLine': staticmethod(lambda *a: LOG.append(a))})()),
            ('builtin as method', lambda: type('P', (support.RecordingPainter,), {'drawLine': len})()),
            ('defaults and varargs', lambda: type('P', (support.RecordingPainter,), {
                'drawLine': lambda self, a, b, c=0, *rest, **kw: self.calls.append(('d', (a, b, c, rest, kw)))})()),
        ]
        for label, make in rows:
            results = []
            for drawline in (vorlith._drawline, ref_drawline):
                del LOG[:]
                painter = make()
                try:
                    drawline(painter, (950.0, 1.0), (50.0, 2.0), vorlith.Transformer(lambda p: p, True, 1000.0))
                    results.append((typed(painter.calls), typed(LOG)))
                except Exception as e:
                    results.append((type(e).__name__, str(e)))
            self.assertEqual(results[0], results[1], label)


LOG = []


def with_painter_attr(name):
    p = support.RecordingPainter()
    setattr(p, name, lambda *a: p.calls.append(('own', a)))
    return p


# ---------------------------------------------------------------------------
# Changes made mid-pass
# ---------------------------------------------------------------------------

class Restoring(object):
    """Undoes changes to Transformer and the module made by a test."""

    def __enter__(self):
        self.saved = dict(vorlith.Transformer.__dict__), dict(vars(vorlith))
        return self

    def __exit__(self, *exc):
        cls_dict, module_dict = self.saved
        for name in list(vorlith.Transformer.__dict__):
            if name not in cls_dict:
                delattr(vorlith.Transformer, name)
        for name in ('__call__', '__init__'):
            setattr(vorlith.Transformer, name, cls_dict[name])
        vars(vorlith).clear()
        vars(vorlith).update(module_dict)


class Wider(vorlith.Transformer):
    width = property(lambda self: 10)


# (label, change(transformer, win)) made by the painter at its second drawLine call
CHANGES = [
    ('class property shadows wrapX', lambda t, w: setattr(vorlith.Transformer, 'wrapX', property(lambda s: False))),
    ('class property shadows call', lambda t, w: setattr(vorlith.Transformer, 'call',
                                                         property(lambda s: lambda p: (1.5, 2.5)))),
    ('class swapped', lambda t, w: setattr(t, '__class__', Wider)),
    ('__call__ replaced', lambda t, w: setattr(vorlith.Transformer, '__call__', lambda s, p: (p[0] * 3, p[1]))),
    ('call replaced', lambda t, w: setattr(t, 'call', lambda p: (p[1], p[0]))),
    ('wrapX deleted', lambda t, w: delattr(t, 'wrapX')),
    ('width made a float', lambda t, w: setattr(t, 'width', 700.5)),
    ('shift changed in place', lambda t, w: w.projectShift.__setitem__(2, 0.5)),
    ('non-string key added', lambda t, w: vars(t).__setitem__(1, 1)),
    ('_drawline rebound', lambda t, w: setattr(vorlith, '_drawline', ref_drawline)),
]


class Changer(support.RecordingPainter):
    """Makes the change under test at its second drawLine call."""
    change = [None]
    transformer = win = None

    def drawLine(self, *args):
        support.RecordingPainter.drawLine(self, *args)
        if len(self.named('drawLine')) == 2:
            Changer.change[0](Changer.transformer, Changer.win)


LINES = [(Vec2(0.95, 0.1), Vec2(0.05, 0.2), 'a'), (Vec2(0.2, 0.3), Vec2(0.4, 0.5), 'b'),
         ((0.6, 0.7), (0.99, 0.8), 'c'), ((0.01, 0.9), (0.7, 0.1), 'd')]


def ours_changed(win):
    def catch(painter, transformer):
        Changer.transformer = transformer
    vorlith.drawTex(win, [catch] + [vorlith.lineDrawer(*line) for line in LINES])


def reference_changed(win):
    img = win.PNMImage
    painter = vorlith.PNMPainter(img)
    width, height = img.getReadXSize(), img.getReadYSize()
    s, f = win.projectScale, win.projectShift
    mapping = lambda p: (p[0] * width, ((p[1] + f[2]) * s[2]) * height)  # noqa: E731
    trans = Changer.transformer = vorlith.Transformer(mapping, True, width)
    for p1, p2, pen in LINES:
        painter.setPen(pen)
        ref_drawline(painter, p1, p2, trans)


class ChangesMidPassTest(unittest.TestCase):

    def run_pass(self, change, run):
        with Restoring():
            Changer.change[0] = change
            win = Changer.win = Window(1024, 512, [0.0, 0.0, 0.0], (1.0, 1.0, 1.0))
            made = []

            def painter(image):
                made.append(Changer(image))
                return made[-1]

            with support.rebound(vorlith, 'PNMPainter', painter):
                try:
                    run(win)
                    error = None
                except Exception as e:
                    error = (type(e).__name__, str(e))
            return typed(made[0].calls), error

    def test_changes(self):
        for label, change in CHANGES:
            self.assertEqual(self.run_pass(change, ours_changed), self.run_pass(change, reference_changed), label)


if __name__ == '__main__':
    unittest.main()
