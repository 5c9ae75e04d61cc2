"""splineRegionDrawer: the outline of a closed region bounded by the Cardinal
spline through its control points, painted as a chain of seam-aware lines."""
import ast
import os
import sys
import traceback
import unittest

import api.vorlith as vorlith
from editor.window import EditorWindow
from panda3d.core import PNMBrush, Vec2

from support import RecordingPainter, assert_refcounts_kept, f32, painters_recorded, per_interpreter, rebound, run_python

splineRegionDrawer = vorlith.splineRegionDrawer


class Scaled(object):
    """A transformer for a texture `width` pixels square."""

    def __init__(self, width=1000, wrapX=True):
        self.width = width
        self.wrapX = wrapX

    def __call__(self, p):
        return (p[0] * self.width, p[1] * self.width)


def lines_drawn(points, transformer=None, tension=0.0):
    painter = RecordingPainter()
    splineRegionDrawer(points, 'pen', tension)(painter, transformer or Scaled(wrapX=False))
    return painter.named('drawLine')


def tb_names():
    """The module's traceback entries of the exception being handled, outermost first."""
    return [name for path, _, name, _ in traceback.extract_tb(sys.exc_info()[2]) if path == 'api\\vorlith.cpp']


class OutlineTest(unittest.TestCase):

    def assertChained(self, lines):
        for before, after in zip(lines, lines[1:]):
            self.assertEqual(before[2:], after[:2])

    def test_three_points_give_a_closed_chain_of_48_lines(self):
        points = [(0.2, 0.2), (0.6, 0.3), (0.4, 0.7)]
        lines = lines_drawn(points)
        self.assertEqual(48, len(lines))
        first = Scaled()(Vec2(*points[0]))
        self.assertEqual(first, lines[0][:2])
        self.assertChained(lines)
        for index, control in [(15, points[1]), (31, points[2]), (47, points[0])]:
            self.assertAlmostEqual(control[0] * 1000, lines[index][2], places=3)
            self.assertAlmostEqual(control[1] * 1000, lines[index][3], places=3)

    def test_two_points_run_along_the_chord_and_back(self):
        lines = lines_drawn([Vec2(0.2, 0.5), Vec2(0.6, 0.5)])
        self.assertEqual(32, len(lines))
        self.assertChained(lines)
        ends = [line[2] for line in lines]
        self.assertEqual(sorted(ends[:16]), ends[:16])
        self.assertEqual(sorted(ends[16:], reverse=True), ends[16:])
        self.assertAlmostEqual(600, ends[15], places=3)
        self.assertAlmostEqual(200, ends[31], places=3)
        self.assertTrue(all(line[1] == line[3] == f32(0.5) * 1000 for line in lines))

    def test_points_are_read_at_every_call(self):
        points = [(0.2, 0.2), (0.6, 0.3)]
        draw = splineRegionDrawer(points, 'pen')
        painter = RecordingPainter()
        draw(painter, Scaled())
        points.append((0.4, 0.7))
        draw(painter, Scaled())
        self.assertEqual(32 + 48, len(painter.named('drawLine')))
        self.assertEqual([('setPen', ('pen',))] * 2, [c for c in painter.calls if c[0] == 'setPen'])

    def test_points_may_be_tuples_or_iterables_of_pairs(self):
        expected = lines_drawn([(0.2, 0.2), (0.6, 0.3), (0.4, 0.7)])
        self.assertEqual(expected, lines_drawn(((0.2, 0.2), [0.6, 0.3], Vec2(0.4, 0.7))))

    def test_seam_straddling_region_never_spans_the_texture(self):
        points = [(0.95, 0.3), (0.05, 0.35), (0.04, 0.6), (0.96, 0.65)]
        win = EditorWindow(width=1000, height=500)
        with painters_recorded(vorlith) as painters:
            vorlith.drawTex(win, [splineRegionDrawer(points, 'pen')])
        lines = painters[0].named('drawLine')
        self.assertTrue(len(lines) > 64)  # some segments cross the seam and are drawn twice
        self.assertTrue(all(abs(x1 - x2) * 2 <= 1000 for x1, _, x2, _ in lines), lines)

    def test_seam_straddling_region_paints_near_the_edges(self):
        points = [(0.95, 0.3), (0.05, 0.35), (0.04, 0.6), (0.96, 0.65)]
        win = EditorWindow(width=200, height=100)
        pen = PNMBrush.makePixel((1, 1, 1, 1))
        seen = []
        vorlith.drawTex(win, [splineRegionDrawer(points, pen), lambda painter, t: seen.append(painter.getPen())])
        image = win.PNMImage
        columns = [x for x in range(200) if any(image.getXel(x, y) != (0, 0, 0) for y in range(100))]
        self.assertTrue(columns)
        self.assertTrue(all(x < 30 or x >= 170 for x in columns), columns)
        self.assertTrue(0 in columns and 199 in columns, columns)  # continuous across the seam
        # The pen stays set for the drawers that follow.
        self.assertEqual(pen, seen[0])  # a new wrapper of the same pen


class CallsTest(unittest.TestCase):

    def test_splineSplit_gets_fresh_vectors_wrapX_tension_and_16(self):
        calls = []

        def recording(vecs, wrapX, tension, steps):
            calls.append((vecs, wrapX, tension, steps))
            return [Vec2(0.5, 0.5), Vec2(0.25, 0.5)]

        points = [Vec2(0.1, 0.2), (0.3, 0.4)]
        wrapX = object()
        lines = []
        with rebound(vorlith, 'splineSplit', recording):
            with rebound(vorlith, '_drawline', lambda *args: lines.append(args)):
                painter, transformer = RecordingPainter(), Scaled(wrapX=wrapX)
                splineRegionDrawer(points, 'pen', 0.3)(painter, transformer)
        [(vecs, flag, tension, steps)] = calls
        self.assertIs(list, type(vecs))
        self.assertEqual([Vec2, Vec2], [type(v) for v in vecs])
        self.assertIsNot(points[0], vecs[0])
        self.assertEqual([(f32(0.1), f32(0.2)), (f32(0.3), f32(0.4))], [tuple(v) for v in vecs])
        self.assertIs(wrapX, flag)
        self.assertEqual((float, f32(0.3)), (type(tension), tension))
        self.assertEqual(16, steps)
        # Lines chain from the first control point through the points splineSplit gave.
        self.assertEqual([(painter, vecs[0], Vec2(0.5, 0.5), transformer),
                          (painter, Vec2(0.5, 0.5), Vec2(0.25, 0.5), transformer)], lines)

    def test_Vec2_is_looked_up_for_each_point(self):
        made = []

        def vec(*xy):
            made.append(xy)
            return Vec2(*xy)

        with rebound(vorlith, 'Vec2', vec):
            lines_drawn([(0.2, 0.2), (0.6, 0.3)])
        self.assertEqual([(0.2, 0.2), (0.6, 0.3)], made)

    def test_tension_is_converted_at_creation(self):
        self.assertNotEqual(lines_drawn([(0.2, 0.2), (0.6, 0.3), (0.4, 0.7)], tension=1),
                            lines_drawn([(0.2, 0.2), (0.6, 0.3), (0.4, 0.7)]))
        try:
            splineRegionDrawer([(0, 0), (1, 1)], 'pen', 'x')
        except TypeError as e:
            self.assertEqual(per_interpreter('a float is required', 'must be real number, not str'), str(e))
            self.assertEqual(['api.vorlith.splineRegionDrawer'], tb_names())
        else:
            self.fail('no TypeError')

    def test_closure(self):
        draw = splineRegionDrawer([(0, 0), (1, 1)], 'pen')
        self.assertEqual(('draw', 'splineRegionDrawer.<locals>.draw', 'api.vorlith', None),
                         (draw.__name__, draw.__qualname__, draw.__module__, draw.__doc__))
        self.assertEqual(('painter', 'transformer'), draw.__code__.co_varnames)
        painter = RecordingPainter()
        draw(transformer=Scaled(), painter=painter)
        self.assertEqual(32, len(painter.named('drawLine')))


class AssertionTest(unittest.TestCase):

    def test_fewer_than_two_points_with_assertions_enabled(self):
        for points in [[], [(0.5, 0.5)], ()]:
            try:
                splineRegionDrawer(points, 'pen')
            except AssertionError as e:
                self.assertEqual('region must have at least 2 points', str(e))
                self.assertEqual(['api.vorlith.splineRegionDrawer'], tb_names())
            else:
                self.fail('no AssertionError for %r' % (points,))
        # The length is taken only for the check: an object without one fails it.
        with self.assertRaises(TypeError):
            splineRegionDrawer(iter([(0, 0), (1, 1)]), 'pen')

    def test_without_assertions(self):
        code = r'''
        import api.vorlith as vorlith, support
        class T(object):
            width = 100
            wrapX = True
            def __call__(self, p):
                return (p[0] * 100, p[1] * 100)
        for points in [[], [(0.5, 0.25)], iter([(0.2, 0.2), (0.6, 0.3)])]:
            draw = vorlith.splineRegionDrawer(points, 'pen')
            painter = support.RecordingPainter()
            try:
                draw(painter, T())
                error = None
            except IndexError as e:
                error = str(e)
            first = painter.named('drawLine')[:1]
            print(repr((error, len(painter.calls), first and first[0])))
        '''
        status, out, err = run_python(code, path_first=os.path.dirname(os.path.abspath(__file__)), args=['-O'])
        self.assertEqual(0, status, err)
        self.assertEqual([
            # No points: the pen is set, then there is no first control point.
            ('list index out of range', 1, []),
            # One point: a single zero-length line from the point to itself.
            (None, 2, (50.0, 25.0, 50.0, 25.0)),
            # No length is asked for: a generator of two points is outlined.
            (None, 1 + 32, lines_drawn([(0.2, 0.2), (0.6, 0.3)], Scaled(100))[0]),
        ], [ast.literal_eval(line) for line in out.splitlines()])


class FailureTest(unittest.TestCase):

    def test_failures_while_drawing(self):
        class NoPen(object):
            pass

        def refusing(*args):
            raise IOError('refused')

        good = [(0.2, 0.2), (0.6, 0.3)]
        rows = [
            # (points, painter, transformer, rebinding, error, entries)
            (good, NoPen(), Scaled(), None, AttributeError, ['api.vorlith.splineRegionDrawer.draw']),
            ([(0.2, 0.2), 5], RecordingPainter(), Scaled(), None, TypeError,
             ['api.vorlith.splineRegionDrawer.draw']),
            (good, RecordingPainter(), object(), None, AttributeError, ['api.vorlith.splineRegionDrawer.draw']),
            # Control points that cannot be subtracted fail inside splineSplit.
            (good, RecordingPainter(), Scaled(), ('Vec2', lambda *xy: xy), TypeError,
             ['api.vorlith.splineRegionDrawer.draw', 'api.vorlith.splineSplit', 'api.vorlith.wrapSubtract']),
            (good, RecordingPainter(), Scaled(), ('_drawline', refusing), IOError,
             ['api.vorlith.splineRegionDrawer.draw']),
            (good, RecordingPainter(), Scaled(), ('splineSplit', None), NameError,
             ['api.vorlith.splineRegionDrawer.draw']),
            (good, RecordingPainter(), Scaled(), ('splineSplit', lambda *a: 5), TypeError,
             ['api.vorlith.splineRegionDrawer.draw']),
        ]
        for points, painter, transformer, rebinding, error, entries in rows:
            draw = splineRegionDrawer(points, 'pen')
            name, value = rebinding or ('Vec2', Vec2)
            try:
                with rebound(vorlith, name, value):
                    if value is None:
                        del vorlith.__dict__[name]
                    draw(painter, transformer)
            except error:
                self.assertEqual(entries, tb_names(), (points, rebinding))
            else:
                self.fail('no %s' % error.__name__)

    def test_lines_painted_before_a_failure_stay(self):
        class Painter(RecordingPainter):
            def drawLine(self, *args):
                RecordingPainter.drawLine(self, *args)
                if len(self.named('drawLine')) == 5:
                    raise IOError('full')

        painter = Painter()
        draw = splineRegionDrawer([(0.2, 0.2), (0.6, 0.3)], 'pen')
        self.assertRaises(IOError, draw, painter, Scaled())
        self.assertEqual(5, len(painter.named('drawLine')))
        # The drawer stays usable.
        painter = RecordingPainter()
        draw(painter, Scaled())
        self.assertEqual(32, len(painter.named('drawLine')))

    def test_reference_counts(self):
        points = [Vec2(0.9, 0.2), (0.1, 0.3), [0.5, 0.8]]
        pen, painter, transformer = object(), RecordingPainter(), Scaled()
        bad = [(0.2, 0.2), object()]
        objects = [points, pen, painter, transformer, bad] + points

        def draw(ps):
            del painter.calls[:]
            splineRegionDrawer(ps, pen, 0.5)(painter, transformer)

        assert_refcounts_kept(self, objects, lambda: draw(points))
        assert_refcounts_kept(self, objects, lambda: draw(bad), expect=TypeError)
        assert_refcounts_kept(self, objects, lambda: draw(points[:1]), expect=AssertionError)
        assert_refcounts_kept(self, objects, lambda: splineRegionDrawer(points, pen, 'x'), expect=TypeError)


if __name__ == '__main__':
    unittest.main()
