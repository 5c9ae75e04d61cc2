"""Seam-aware lines: _drawline's modulo and split, the lineDrawer closure, and
the pixels a line across the seam paints."""
import sys
import traceback
import unittest

from api import vorlith
from editor.window import EditorWindow
from panda3d.core import PNMBrush, Vec2

import support
from support import long, too_few_to_unpack

SOURCE = 'api\\vorlith.cpp'


def entries(exc_info):
    return [name for path, _, name, _ in traceback.extract_tb(exc_info[2]) if path == SOURCE]


def identity(width=1000, wrapX=True):
    """A Transformer whose points are already pixels."""
    return vorlith.Transformer(lambda p: p, wrapX, width)


def lines(p1, p2, transformer):
    painter = support.RecordingPainter()
    vorlith._drawline(painter, p1, p2, transformer)
    return painter.named('drawLine')


def typed(calls):
    """Values with their types (and -0.0 told from 0.0)."""
    return [tuple((type(v).__name__, repr(v)) for v in args) for args in calls]


class DuckTransformer(object):
    """Not a Transformer: logs the reads _drawline makes; wrapX answers in turn."""

    def __init__(self, log, wrapX_answers, width=1000):
        self.log, self.answers, self._width = log, list(wrapX_answers), width

    def __call__(self, p):
        self.log.append(('call', p))
        return p

    @property
    def width(self):
        self.log.append('width')
        return self._width

    @property
    def wrapX(self):
        self.log.append('wrapX')
        return self.answers.pop(0)


class DrawlineTest(unittest.TestCase):

    def test_calls(self):
        rows = [
            # p1, p2, wrapX, drawLine calls
            ('split, p1 right', (950, 1), (50, 2), True, [(950, 1, 1050, 2), (-50, 1, 50, 2)]),
            ('split, p1 left', (50, 1), (950, 2), True, [(1050, 1, 950, 2), (50, 1, -50, 2)]),
            ('split, floats', (950.0, 1.0), (50.0, 2.0), True, [(950.0, 1.0, 1050.0, 2.0), (-50.0, 1.0, 50.0, 2.0)]),
            ('exactly half apart', (100, 1), (600, 2), True, [(100, 1, 600, 2)]),
            ('just over half', (100.0, 1), (600.5, 2), True, [(1100.0, 1, 600.5, 2), (100.0, 1, -399.5, 2)]),
            ('no wrap, far apart', (950, 1), (50, 2), False, [(950, 1, 50, 2)]),
            ('no wrap, negative x', (-100, 1), (850, 2), False, [(-100, 1, 850, 2)]),
            ('negative x reduced', (-100, 1), (850, 2), True, [(900, 1, 850, 2)]),
            ('x equal to width', (1000, 1), (10, 2), True, [(0, 1, 10, 2)]),
            ('float x equal to width', (1000.0, 1), (10.0, 2), True, [(0.0, 1, 10.0, 2)]),
            ('past the width', (2950.0, 1), (1050.0, 2), True, [(950.0, 1, 1050.0, 2), (-50.0, 1, 50.0, 2)]),
            ('vertical', (300, 1), (300, 900), True, [(300, 1, 300, 900)]),
        ]
        for label, p1, p2, wrapX, expected in rows:
            self.assertEqual(typed(lines(p1, p2, identity(1000, wrapX))), typed(expected), label)

    def test_modulo_and_seam_test_match_python(self):
        # x, width: the modulo and the comparison as Python computes them, for
        # the kinds of number a transformer may return
        xs = [-100.0, -0.0, 0.0, -1e-20, 999.9999, 2500.5, -2500.5, 7, -7, long(3), True]
        widths = [1000, 1000.0, long(1000), 7.5, -1000.0]
        for w in widths:
            for x1 in xs:
                for x2 in (0.0, 400, 620.25):
                    a, b = x1 % w, x2 % w
                    if abs(a - b) * 2 > w:
                        expected = [(a, 1, b + w, 2), (a - w, 1, b, 2)] if a > b else \
                                   [(a + w, 1, b, 2), (a, 1, b - w, 2)]
                    else:
                        expected = [(a, 1, b, 2)]
                    got = lines((x1, 1), (x2, 2), identity(w))
                    self.assertEqual(typed(got), typed(expected), (x1, x2, w))
        # an int beyond double precision compares exactly with a float (the
        # negative width only forces the split; text for y, which no painter
        # bound reads, keeps the far ends going to the painter as they are)
        big, near = 2 ** 53 + 1, 2.0 ** 53
        self.assertEqual(typed(lines((big, 'a'), (near, 'b'), DuckTransformer([], [False, True], width=-1))),
                         typed([(big, 'a', near - 1, 'b'), (big + 1, 'a', near, 'b')]))

    def test_reads_in_order(self):
        log = []
        t = DuckTransformer(log, [True, False])  # modulo taken, then no split
        self.assertEqual(lines((-100, 1), (950, 2), t), [(900, 1, 950, 2)])
        self.assertEqual(log, [('call', (-100, 1)), ('call', (950, 2)), 'width', 'wrapX', 'wrapX'])
        log = []
        t = DuckTransformer(log, [False, True])  # no modulo, then the seam test
        self.assertEqual(lines((1950, 1), (50, 2), t), [(1950, 1, 1050, 2), (950, 1, 50, 2)])

    def test_split_operations_run_in_order_on_the_objects_themselves(self):
        log = []

        class Num(object):
            def __init__(self, v):
                self.v = v

            def __repr__(self):
                return 'N%g' % self.v

            def op(self, name, other, value):
                log.append('%r %s %r' % (self, name, other))
                return value

            def __sub__(self, o):
                return self.op('-', o, Num(self.v - getattr(o, 'v', o)))

            def __add__(self, o):
                return self.op('+', o, Num(self.v + getattr(o, 'v', o)))

            def __abs__(self):
                log.append('abs %r' % self)
                return Num(abs(self.v))

            def __mul__(self, o):
                return self.op('*', o, Num(self.v * o))

            def __gt__(self, o):
                return self.op('>', o, self.v > getattr(o, 'v', o))

        class LoggedPainter(object):
            def __getattr__(self, name):
                log.append('painter.' + name)
                return lambda *args: log.append('%s%r' % (name, args))

        t = DuckTransformer([], [False, True])  # no modulo, then the seam test
        vorlith._drawline(LoggedPainter(), (Num(950), 1), (Num(50), 2), t)
        self.assertEqual(log, ['N950 - N50', 'abs N900', 'N900 * 2', 'N1800 > 1000', 'N950 > N50',
                               'painter.drawLine', 'N50 + 1000', 'drawLine(N950, 1, N1050, 2)',
                               'painter.drawLine', 'N950 - 1000', 'drawLine(N-50, 1, N50, 2)'])

    def test_drawLine_is_looked_up_for_each_call(self):
        class Swapping(support.RecordingPainter):
            def drawLine(self, *args):
                self.calls.append(('first', args))
                self.drawLine = lambda *a: self.calls.append(('second', a))

        painter = Swapping()
        vorlith._drawline(painter, (950, 1), (50, 2), identity())
        self.assertEqual(painter.calls, [('first', (950, 1, 1050, 2)), ('second', (-50, 1, 50, 2))])

    def test_transformer_subclass_and_replaced_call_are_honoured(self):
        class Shifted(vorlith.Transformer):
            def __call__(self, p):
                return (p[0] + 1, p[1])

        self.assertEqual(lines((10, 1), (20, 2), Shifted(None, True, 1000)), [(11, 1, 21, 2)])
        T = vorlith.Transformer
        original = T.__dict__['__call__']
        T.__call__ = lambda self, p: (p[0] * 2, p[1])
        try:
            self.assertEqual(lines((10, 1), (20, 2), identity()), [(20, 1, 40, 2)])
        finally:
            T.__call__ = original
        self.assertEqual(lines((10, 1), (20, 2), identity()), [(10, 1, 20, 2)])

    def test_through_the_render_pass(self):
        # 1024 pixels wide, 512 high: these projected points map to exact pixels
        rows = [
            ('split, p1 right', (0.9375, 0.25), (0.0625, 0.5), True,
             [(960.0, 128.0, 1088.0, 256.0), (-64.0, 128.0, 64.0, 256.0)]),
            ('split, p1 left', (0.0625, 0.25), (0.9375, 0.5), True,
             [(1088.0, 128.0, 960.0, 256.0), (64.0, 128.0, -64.0, 256.0)]),
            ('exactly half apart', (0.25, 0.25), (0.75, 0.5), True, [(256.0, 128.0, 768.0, 256.0)]),
            ('wrapX off', (0.9375, 0.25), (0.0625, 0.5), False, [(960.0, 128.0, 64.0, 256.0)]),
            ('x at the width', (1.0, 0.25), (0.0625, 0.5), True, [(0.0, 128.0, 64.0, 256.0)]),
            ('negative x', (-0.125, 0.25), (0.75, 0.5), True, [(896.0, 128.0, 768.0, 256.0)]),
            ('negative x, wrapX off', (-0.125, 0.25), (0.75, 0.5), False, [(-128.0, 128.0, 768.0, 256.0)]),
        ]
        for label, p1, p2, wrapX, expected in rows:
            draw = vorlith.lineDrawer(Vec2(*p1), Vec2(*p2), 'pen')

            def drawer(painter, transformer):
                transformer.wrapX = wrapX
                draw(painter, transformer)

            with support.painters_recorded(vorlith) as painters:
                vorlith.drawTex(EditorWindow(1024, 512), [drawer])
            self.assertEqual(painters[0].calls, [('setPen', ('pen',))] + [('drawLine', c) for c in expected], label)

    def test_unpacking(self):
        def transformer_returning(result):
            return vorlith.Transformer(lambda p: result, True, 1000)

        def failing_iter():
            yield 1
            raise KeyError('from the iterator')

        rows = [
            ((1, 2, 3), ValueError, 'too many values to unpack (expected 2)'),
            ([1, 2, 3], ValueError, 'too many values to unpack (expected 2)'),
            (iter([1, 2, 3]), ValueError, 'too many values to unpack (expected 2)'),
            ((1,), ValueError, too_few_to_unpack(2, 1)),
            ([], ValueError, too_few_to_unpack(2, 0)),
            (iter([]), ValueError, too_few_to_unpack(2, 0)),
            (5, TypeError, None),
            (failing_iter(), KeyError, None),
        ]
        for result, exc, message in rows:
            painter = support.RecordingPainter()
            with self.assertRaises(exc) as cm:
                vorlith._drawline(painter, (1, 1), (2, 2), transformer_returning(result))
            if message:
                self.assertEqual(str(cm.exception), message)
            self.assertEqual(painter.calls, [], result)
        # any iterable of exactly two items will do
        self.assertEqual(lines((1, 1), (2, 2), vorlith.Transformer(lambda p: (x for x in p), True, 1000)),
                         [(1, 1, 2, 2)])

    def test_failures(self):
        class Broken(support.RecordingPainter):
            def drawLine(self, *args):
                support.RecordingPainter.drawLine(self, *args)
                if len(self.calls) == 2:
                    raise IOError('second copy')

        rows = [
            ('zero width', support.RecordingPainter(), identity(0), ZeroDivisionError, 0),
            ('no width', support.RecordingPainter(), lambda p: p, AttributeError, 0),
            ('no drawLine', object(), identity(), AttributeError, 0),
            ('second copy fails', Broken(), identity(), IOError, 2),
        ]
        for label, painter, transformer, exc, painted in rows:
            try:
                vorlith._drawline(painter, (950, 1), (50, 2), transformer)
            except exc:
                self.assertEqual(entries(sys.exc_info()), ['api.vorlith._drawline'], label)
            else:
                self.fail(label)
            self.assertEqual(len(getattr(painter, 'calls', [])), painted, label)
        # the mapping's own failure carries its entries too
        with support.painters_recorded(vorlith):
            try:
                vorlith.drawTex(EditorWindow(8, 8), [vorlith.lineDrawer((0.5,), (0.5, 0.5), None)])
            except IndexError:
                self.assertEqual(entries(sys.exc_info()), [
                    'api.vorlith.drawTex', 'api.vorlith.lineDrawer.draw', 'api.vorlith._drawline',
                    'api.vorlith.Transformer.__call__', 'api.vorlith.drawTex.transformer'])
            else:
                self.fail('IndexError not raised')


class LineDrawerTest(unittest.TestCase):

    def test_draw_sets_pen_then_calls_the_global_drawline(self):
        p1, p2, pen = Vec2(0.1, 0.2), Vec2(0.3, 0.4), object()
        draw = vorlith.lineDrawer(p1, p2, pen)
        seen = []
        painter, t = support.RecordingPainter(), identity()

        def fake(*args):
            seen.append(args)
            painter.calls.append(('fake', ()))

        with support.rebound(vorlith, '_drawline', fake):
            self.assertIsNone(draw(painter, t))
        self.assertEqual(len(seen), 1)
        self.assertTrue(all(a is b for a, b in zip(seen[0], (painter, p1, p2, t))))
        self.assertEqual(painter.calls, [('setPen', (pen,)), ('fake', ())])
        self.assertIsNone(draw(painter=painter, transformer=identity(1000, False)))

    def test_captured_points_are_read_at_each_pass(self):
        p1, p2 = [0.25, 0.5], [0.5, 0.5]
        drawers = [vorlith.lineDrawer(p1, p2, 'pen')]
        win = EditorWindow(1000, 100)
        with support.painters_recorded(vorlith) as painters:
            vorlith.drawTex(win, drawers)
            p2[0] = 0.75
            vorlith.drawTex(win, drawers)
        self.assertEqual([p.named('drawLine') for p in painters],
                         [[(250.0, 50.0, 500.0, 50.0)], [(250.0, 50.0, 750.0, 50.0)]])

    def test_pen_stays_set_when_drawing_fails(self):
        painter = support.RecordingPainter()
        draw = vorlith.lineDrawer((1, 1), (2, 2, 3), 'pen')
        try:
            draw(painter, identity())
        except ValueError:
            self.assertEqual(entries(sys.exc_info()), ['api.vorlith.lineDrawer.draw', 'api.vorlith._drawline'])
        else:
            self.fail('ValueError not raised')
        self.assertEqual(painter.calls, [('setPen', ('pen',))])
        self.assertRaises(AttributeError, draw, object(), identity())
        saved = vorlith.__dict__.pop('_drawline')
        try:
            with self.assertRaises(NameError) as cm:
                vorlith.lineDrawer((1, 1), (2, 2), 'pen')(painter, identity())
            self.assertEqual(str(cm.exception), "name '_drawline' is not defined")
        finally:
            vorlith._drawline = saved

    def test_function_objects(self):
        draw = vorlith.lineDrawer(1, 2, 3)
        self.assertIsNot(vorlith.lineDrawer(1, 2, 3), draw)
        self.assertEqual((draw.__name__, draw.__qualname__, draw.__module__, draw.__doc__),
                         ('draw', 'lineDrawer.<locals>.draw', 'api.vorlith', None))
        self.assertEqual(draw.__code__.co_varnames, ('painter', 'transformer'))
        self.assertEqual(vorlith._drawline.__module__, 'api.vorlith')

    def test_count_and_keyword_messages(self):
        draw = vorlith.lineDrawer(1, 2, 3)
        p = support.RecordingPainter()
        rows = [
            (lambda: vorlith.lineDrawer(1, 2), 'lineDrawer() takes exactly 3 positional arguments (2 given)'),
            (lambda: vorlith.lineDrawer(p1=1, pen=3), 'lineDrawer() takes exactly 3 positional arguments (1 given)'),
            (lambda: vorlith.lineDrawer(1, 2, 3, p2=2), "lineDrawer() got multiple values for keyword argument 'p2'"),
            (lambda: draw(p), 'draw() takes exactly 2 positional arguments (1 given)'),
            (lambda: draw(p, 1, 2), 'draw() takes exactly 2 positional arguments (3 given)'),
            (lambda: draw(p, transformer=1, colour=2), "draw() got an unexpected keyword argument 'colour'"),
            (lambda: vorlith._drawline(p, 1, 2), '_drawline() takes exactly 4 positional arguments (3 given)'),
            (lambda: vorlith._drawline(p, 1, 2, transformer=None, p1=1),
             "_drawline() got multiple values for keyword argument 'p1'"),
        ]
        for action, message in rows:
            with self.assertRaises(TypeError) as cm:
                action()
            self.assertEqual(str(cm.exception), message)
        self.assertEqual(lines_by_keyword(), [(5, 6, 7, 8)])

    def test_reference_counts(self):
        p1, p2, pen = Vec2(0.9, 0.2), Vec2(0.1, 0.4), PNMBrush.makePixel((1, 1, 1, 1))
        before = support.refcounts([p1, p2, pen])
        self.passes_keep_counts(p1, p2, pen)
        # the drawers are gone: so are their references
        self.assertEqual(support.refcounts([p1, p2, pen]), before)

    def passes_keep_counts(self, p1, p2, pen):
        draw = vorlith.lineDrawer(p1, p2, pen)
        bad = vorlith.lineDrawer((0.5,), p2, pen)
        win = EditorWindow(64, 32)
        good, failing = [draw], [draw, bad]
        objects = [p1, p2, pen, draw, bad, win]
        with support.rebound(vorlith, 'PNMPainter', support.RecordingPainter):
            support.assert_refcounts_kept(self, objects, lambda: vorlith.drawTex(win, good))
            support.assert_refcounts_kept(self, objects, lambda: vorlith.drawTex(win, failing), IndexError)
        three = vorlith.Transformer(lambda p: (1, 2, 3), True, 10)
        painter = support.RecordingPainter()
        support.assert_refcounts_kept(self, objects + [three],
                                      lambda: vorlith._drawline(painter, p1, p2, three), ValueError)
        support.assert_refcounts_kept(self, objects, lambda: vorlith._drawline(painter, p1, p2, identity()))


def lines_by_keyword():
    painter = support.RecordingPainter()
    vorlith._drawline(transformer=identity(), p2=(7, 8), painter=painter, p1=(5, 6))
    return painter.named('drawLine')


class PixelTest(unittest.TestCase):

    def test_line_across_the_seam_paints_both_edges_and_not_the_middle(self):
        win = EditorWindow(200, 100)
        pen = PNMBrush.makePixel((1.0, 1.0, 1.0, 1.0))
        vorlith.drawTex(win, [vorlith.lineDrawer(Vec2(0.95, 0.5), Vec2(0.05, 0.5), pen)])
        img = win.PNMImage
        row = [img.getXel(x, 50) != (0.0, 0.0, 0.0) for x in range(200)]
        self.assertTrue(all(row[:10]) and all(row[191:]), row)
        self.assertFalse(any(row[12:188]), row)
        self.assertEqual(support.count_painted(img), sum(row))

    def test_line_not_across_the_seam(self):
        win = EditorWindow(200, 100)
        pen = PNMBrush.makePixel((1.0, 1.0, 1.0, 1.0))
        vorlith.drawTex(win, [vorlith.lineDrawer((0.25, 0.5), (0.75, 0.5), pen)])
        row = [win.PNMImage.getXel(x, 50) != (0.0, 0.0, 0.0) for x in range(200)]
        self.assertTrue(all(row[51:150]))
        self.assertFalse(any(row[:48]) or any(row[153:]))


if __name__ == '__main__':
    unittest.main()
