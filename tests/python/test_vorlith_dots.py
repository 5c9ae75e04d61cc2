"""dotDrawer: one dot per point, and a copy across the seam for a dot whose
reach passes the left or right edge of the texture."""
import sys
import traceback
import unittest

import api.vorlith as vorlith

from support import RecordingPainter, assert_refcounts_kept, long, not_an_integer, painters_recorded, too_few_to_unpack


class Pixels(object):
    """A transformer that maps a point to itself: points are given in pixels."""

    def __init__(self, width=1024, wrapX=True):
        self.width = width
        self.wrapX = wrapX

    def __call__(self, p):
        return p


class Constant(Pixels):
    """A transformer giving the same result for every point."""

    def __init__(self, result):
        Pixels.__init__(self)
        self.result = result

    def __call__(self, p):
        return self.result


class Missing(Pixels):
    """A transformer without one of its attributes."""

    def __init__(self, name):
        Pixels.__init__(self)
        delattr(self, name)


def dots_via(draw):
    painter = RecordingPainter()
    draw(painter, Pixels())
    return painter.named('drawPoint')


def dots_drawn(points, penSize=5, transformer=None, pen='pen'):
    painter = RecordingPainter()
    vorlith.dotDrawer(points, pen, penSize)(painter, transformer or Pixels())
    return painter.named('drawPoint')


def tb_names():
    """The module's traceback entries of the exception being handled, outermost first."""
    return [name for path, _, name, _ in traceback.extract_tb(sys.exc_info()[2]) if path == 'api\\vorlith.cpp']


class SeamCopiesTest(unittest.TestCase):

    def test_copies_at_width_1024_pen_size_5(self):
        rows = [
            (3, [3, 1027]),
            (1020, [1020, -4]),
            (1019, [1019]),        # 1019 + 5 = 1024: not past the edge
            (5, [5]),              # 5 - 5 = 0: not past the edge
            (512, [512]),
            (-3, [-3, 1021]),      # outside the image: painted there, not reduced
            (1030, [1030, 6]),
        ]
        for x, expected in rows:
            self.assertEqual([(e, 7) for e in expected], dots_drawn([(x, 7)]), x)

    def test_pen_size_and_width_keep_their_types(self):
        rows = [
            # A float pen size compares as a float: 1019 + 5.5 > 1024.
            ((1019, 5.5, 1024), [1019, -5]),
            ((5, 5.5, 1024), [5, 1029]),
            ((4, 4.25, 1024), [4, 1028]),
            # A float width: the copy is at x - w as a float.
            ((1020, 5, 1024.0), [1020, -4.0]),
            # A reach wider than half the texture: only the left-shifted copy.
            ((50, 60, 100), [50, -50]),
        ]
        for (x, penSize, width), expected in rows:
            drawn = dots_drawn([(x, 0)], penSize, Pixels(width))
            self.assertEqual(expected, [d[0] for d in drawn], (x, penSize, width))
            self.assertEqual([type(e) for e in expected], [type(d[0]) for d in drawn])

    def test_no_copies_without_wrapX(self):
        for wrapX in [False, None, 0, '']:
            self.assertEqual([(3, 1), (1020, 2)], dots_drawn([(3, 1), (1020, 2)], transformer=Pixels(wrapX=wrapX)))

    def test_wrapX_and_width_are_read_for_every_dot(self):
        class Flipping(Pixels):
            reads = 0

            @property
            def wrapX(self):
                self.reads += 1
                return self.reads % 2 == 1

            @wrapX.setter
            def wrapX(self, value):
                pass

        self.assertEqual([(3, 0), (1027, 0), (3, 1), (3, 2), (1027, 2)],
                         dots_drawn([(3, 0), (3, 1), (3, 2)], transformer=Flipping()))


class PixelConversionTest(unittest.TestCase):

    def test_coordinates_become_32_bit_integers(self):
        class Twelve(object):
            def __int__(self):
                return 12

        rows = [
            ((10.7, 20.2), (10, 20)),
            ((-0.5, 3.9), (0, 3)),
            ((-7.9, -2.5), (-7, -2)),
            ((long(100), Twelve()), (100, 12)),
            ([300, 400], (300, 400)),
        ]
        for result, expected in rows:
            drawn = dots_drawn([result], transformer=Pixels(wrapX=False))
            self.assertEqual([expected], drawn, result)
            self.assertEqual([int, int], [type(v) for v in drawn[0]])

    def test_result_must_unpack_into_two_integers(self):
        rows = [
            ((1, 2, 3), ValueError, 'too many values to unpack (expected 2)'),
            ((1,), ValueError, too_few_to_unpack(2, 1)),
            (iter([]), ValueError, too_few_to_unpack(2, 0)),
            (7, TypeError, "'int' object is not iterable"),
            (('x', 2), TypeError, not_an_integer('x')),
            ((1, 2 ** 31), OverflowError, None),
        ]
        for result, error, message in rows:
            painter = RecordingPainter()
            try:
                vorlith.dotDrawer([None], 'pen', 5)(painter, Constant(result))
            except error as e:
                if message:
                    self.assertEqual(message, str(e))
                self.assertEqual(['api.vorlith.dotDrawer.draw', 'api.vorlith._drawPoint'], tb_names())
            else:
                self.fail('no %s for %r' % (error.__name__, result))
            self.assertEqual([], painter.named('drawPoint'))


class DrawerTest(unittest.TestCase):

    def test_empty_points_only_set_the_pen(self):
        for points in [[], (), iter([])]:
            painter = RecordingPainter()
            vorlith.dotDrawer(points, 'pen', 5)(painter, Pixels())
            self.assertEqual([('setPen', ('pen',))], painter.calls)

    def test_points_are_read_at_every_call(self):
        points = [(10, 10)]
        draw = vorlith.dotDrawer(points, 'pen', 5)
        self.assertEqual([(10, 10)], dots_via(draw))
        points.append((20, 20))
        points[0] = (30, 30)
        self.assertEqual([(30, 30), (20, 20)], dots_via(draw))

    def test_points_may_be_any_iterable(self):
        self.assertEqual([(10, 1), (11, 2)], dots_drawn(((10, 1), (11, 2))))
        self.assertEqual([(10, 1), (11, 2)], dots_drawn(p for p in [(10, 1), (11, 2)]))

    def test_closure(self):
        draw = vorlith.dotDrawer([], 'pen', 5)
        self.assertEqual(('draw', 'dotDrawer.<locals>.draw', 'api.vorlith', None),
                         (draw.__name__, draw.__qualname__, draw.__module__, draw.__doc__))
        self.assertEqual(('painter', 'transformer'), draw.__code__.co_varnames)
        painter = RecordingPainter()
        draw(transformer=Pixels(), painter=painter)
        self.assertEqual([('setPen', ('pen',))], painter.calls)
        for call, message, entry in [
                (lambda: draw(painter), 'draw() takes exactly 2 positional arguments (1 given)',
                 'api.vorlith.dotDrawer.draw'),
                (lambda: vorlith.dotDrawer([], 'pen'), 'dotDrawer() takes exactly 3 positional arguments (2 given)',
                 'api.vorlith.dotDrawer')]:
            try:
                call()
            except TypeError as e:
                self.assertEqual(message, str(e))
                self.assertEqual([entry], tb_names())
            else:
                self.fail('no TypeError')

    def test_in_a_render_pass(self):
        from editor.window import EditorWindow
        win = EditorWindow(width=1024, height=512)
        with painters_recorded(vorlith) as painters:
            vorlith.drawTex(win, [vorlith.dotDrawer([(0.5, 0.5), (0.001, 0.25)], 'pen', 5),
                                  vorlith.lineDrawer((0, 0), (0.1, 0), 'other')])
        # The dot drawer sets its pen first; pixel y uses the window's projection.
        self.assertEqual([('setPen', ('pen',)), ('drawPoint', (512, 256)), ('drawPoint', (1, 128)),
                          ('drawPoint', (1025, 128)), ('setPen', ('other',))], painters[0].calls[:5])

    def test_failures_in_the_drawer(self):
        class NoPen(object):
            pass

        class Painter(RecordingPainter):
            def drawPoint(self, x, y):
                RecordingPainter.drawPoint(self, x, y)
                if len(self.named('drawPoint')) == 2:
                    raise IOError('full')

        rows = [
            # (points, penSize, painter, transformer, error, entries)
            ([(1, 1)], 5, NoPen(), Pixels(), AttributeError, ['api.vorlith.dotDrawer.draw']),
            (None, 5, RecordingPainter(), Pixels(), TypeError, ['api.vorlith.dotDrawer.draw']),
            ([(1, 1)], 'x', RecordingPainter(), Pixels(), TypeError,
             ['api.vorlith.dotDrawer.draw', 'api.vorlith._drawPoint']),
            ([(1, 1)], 5, RecordingPainter(), Pixels(width=None), TypeError,
             ['api.vorlith.dotDrawer.draw', 'api.vorlith._drawPoint']),
            ([(1, 1)], 5, RecordingPainter(), Missing('wrapX'), AttributeError,
             ['api.vorlith.dotDrawer.draw', 'api.vorlith._drawPoint']),
            ([(1, 1)], 5, RecordingPainter(), Missing('width'), AttributeError,
             ['api.vorlith.dotDrawer.draw', 'api.vorlith._drawPoint']),
            ([(1, 1), (2, 2), (3, 3)], 0, Painter(), Pixels(), IOError,
             ['api.vorlith.dotDrawer.draw', 'api.vorlith._drawPoint']),
        ]
        for points, penSize, painter, transformer, error, entries in rows:
            draw = vorlith.dotDrawer(points, 'pen', penSize)
            try:
                draw(painter, transformer)
            except error:
                self.assertEqual(entries, tb_names(), (points, penSize, error))
            else:
                self.fail('no %s' % error.__name__)
        # Dots painted before a failure stay painted.
        self.assertEqual([(1, 1), (2, 2)], painter.named('drawPoint'))

    def test_reference_counts(self):
        points = [(3, 4), (1022, 5)]
        pen, penSize, painter, transformer = object(), 5.0, RecordingPainter(), Pixels()
        bad = [(3, 4), (1, 2, 3)]
        objects = [points, pen, penSize, painter, transformer, bad] + points

        def draw(ps):
            del painter.calls[:]
            vorlith.dotDrawer(ps, pen, penSize)(painter, transformer)

        assert_refcounts_kept(self, objects, lambda: draw(points))
        assert_refcounts_kept(self, objects, lambda: draw(bad), expect=ValueError)
        assert_refcounts_kept(self, objects, lambda: draw(iter(points)))
        assert_refcounts_kept(self, objects, lambda: vorlith.dotDrawer(points, pen)(painter, transformer),
                              expect=TypeError)


if __name__ == '__main__':
    unittest.main()
