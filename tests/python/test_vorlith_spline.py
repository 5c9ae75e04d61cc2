"""splineSplit: subdividing a closed loop of control points with a Cardinal
spline, seam-aware through wrapSubtract."""
import sys
import traceback
import unittest

import api.vorlith as vorlith
from panda3d.core import Vec2

from support import assert_refcounts_kept, f32, long, not_an_integer, per_interpreter, rebound

splineSplit = vorlith.splineSplit


def xs(points):
    return [p[0] for p in points]


def tb_names():
    """The module's traceback entries of the exception being handled, outermost first."""
    return [name for path, _, name, _ in traceback.extract_tb(sys.exc_info()[2]) if path == 'api\\vorlith.cpp']


class Vec(object):
    """A vector of Python floats that logs the scalars it is multiplied by and
    which named vector (a control point) is the left operand of an addition."""

    def __init__(self, x, y, log, name=None):
        self.v = [x, y]
        self.log = log
        self.name = name

    def _new(self, x, y):
        return Vec(x, y, self.log)

    def __getitem__(self, i):
        return self.v[i]

    def __setitem__(self, i, value):
        self.v[i] = value

    def __sub__(self, o):
        return self._new(self.v[0] - o.v[0], self.v[1] - o.v[1])

    def __add__(self, o):
        if self.name:
            self.log.append(('add', self.name))
        return self._new(self.v[0] + o.v[0], self.v[1] + o.v[1])

    def __mul__(self, w):
        self.log.append(('mul', w))
        return self._new(self.v[0] * w, self.v[1] * w)

    def __imul__(self, w):
        self.log.append(('imul', w))
        self.v = [self.v[0] * w, self.v[1] * w]
        return self


class Unmultipliable(Vec):
    def _new(self, x, y):
        return Unmultipliable(x, y, self.log)

    def __mul__(self, w):
        raise ArithmeticError('no scaling')


class ValuesTest(unittest.TestCase):

    def assertXs(self, expected, points, y=None):
        # Vec2 holds float32: every expectation is within one rounding of its float32 value.
        self.assertEqual(len(expected), len(points))
        for e, p in zip(expected, points):
            self.assertAlmostEqual(f32(e), p[0], delta=1.5e-7)
            if y is not None:
                self.assertEqual(f32(y), p[1])

    def test_two_points_run_along_the_chord_and_back(self):
        out = splineSplit([Vec2(0.2, 0.5), Vec2(0.6, 0.5)], False, 0.0, 4)
        self.assertTrue(all(type(p) is Vec2 for p in out))
        self.assertXs([0.2625, 0.4, 0.5375, 0.6, 0.5375, 0.4, 0.2625, 0.2], out, y=0.5)

    def test_two_points_across_the_seam_take_the_short_way(self):
        loop = [Vec2(0.95, 0.5), Vec2(0.05, 0.5)]
        across = splineSplit(loop, True, steps=8)
        self.assertAlmostEqual(1.05, across[7][0], places=6)
        self.assertAlmostEqual(-0.05, across[15][0], places=6)
        self.assertTrue(all(x >= 0.95 for x in xs(across[:8])), xs(across))
        self.assertTrue(all(x <= 0.05 for x in xs(across[8:])), xs(across))
        # Without wrapping the same loop sweeps through the middle of the texture.
        plain = splineSplit(loop, False, steps=8)
        self.assertTrue(any(0.1 < x < 0.9 for x in xs(plain)))
        self.assertAlmostEqual(0.5, plain[3][0], places=6)

    def test_square_loop_passes_through_every_control_point(self):
        square = [Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)]
        out = splineSplit(square, False, 0.0, 40)
        self.assertEqual(160, len(out))
        for index, control in [(39, square[1]), (79, square[2]), (119, square[3]), (159, square[0])]:
            self.assertEqual(tuple(control), tuple(out[index]), index)
        # The default tension bulges a segment outwards: Catmull-Rom tangents.
        self.assertTrue(min(p[1] for p in out[:39]) < -0.01)

    def test_tension_one_gives_straight_chords_spaced_by_the_chord_weight(self):
        square = [Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)]
        out = splineSplit(square, False, 1.0, 4)
        self.assertXs([0.15625, 0.5, 0.84375, 1.0], out[:4], y=0.0)
        self.assertEqual([1.0] * 4, xs(out[4:8]))

    def test_steps_one_rotates_the_loop(self):
        loop = [Vec2(0.1, 0.2), Vec2(0.4, 0.9), Vec2(0.8, 0.3)]
        out = splineSplit(loop, False, 0.5, 1)
        for control, p in zip(loop[1:] + loop[:1], out):
            self.assertAlmostEqual(control[0], p[0], delta=1e-7)
            self.assertAlmostEqual(control[1], p[1], delta=1e-7)
        self.assertEqual(3, len(out))
        # Across the seam each point is reached the short way: shifted by one.
        out = splineSplit([Vec2(0.9, 0.2), Vec2(0.1, 0.2)], True, 0.0, 1)
        self.assertXs([1.1, -0.1], out)

    def test_steps_zero_or_negative_give_an_empty_list(self):
        loop = [Vec2(0, 0), Vec2(1, 0), Vec2(1, 1)]
        for steps in [0, -1, -40]:
            self.assertEqual([], splineSplit(loop, True, 0.0, steps))

    def test_steps_and_tension_are_converted(self):
        loop = [Vec2(0, 0), Vec2(1, 0)]
        self.assertEqual(4, len(splineSplit(loop, False, steps=2.9)))      # truncated
        self.assertEqual(2 * 40, len(splineSplit(loop, False)))            # the default
        self.assertEqual(splineSplit(loop, False, 1, 3), splineSplit(loop, False, tension=long(1), steps=long(3)))

    def test_short_loops(self):
        self.assertEqual([], splineSplit([], True))
        for point in [Vec2(0.25, 0.75), (0.25, 0.75), [0.25, 0.75]]:
            for wrapX, tension, steps in [(True, 0.0, 40), (False, 7.0, 0), (None, -1.0, -5)]:
                out = splineSplit([point], wrapX, tension, steps)
                self.assertEqual(1, len(out))
                self.assertIs(Vec2, type(out[0]))
                self.assertIsNot(point, out[0])
                self.assertEqual((0.25, 0.75), tuple(out[0]))


class WidthsTest(unittest.TestCase):
    """The weights reach the vectors as Python floats made in double from the
    single-precision t, t squared and t cubed; the tangent scale in double from
    the single-precision tension."""

    def test_weights_tangent_scale_and_operand_order(self):
        log = []
        loop = [Vec(0.1, 0.2, log, 'a'), Vec(0.7, 0.4, log, 'b')]
        splineSplit(loop, False, 0.3, 3)
        c = (1.0 - f32(0.3)) * 0.5
        expected = []
        for start in ['a', 'b']:
            expected += [('imul', c), ('imul', c)]
            for tx in [1, 2, 3]:
                t = f32(tx / 3.0)
                t2 = f32(t * t)
                t3 = f32(t2 * t)
                expected += [('mul', t + (t3 - (t2 + t2))), ('mul', t3 * -2.0 + t2 * 3.0),
                             ('mul', t3 - t2), ('add', start)]
        self.assertEqual(expected, log)
        self.assertNotEqual(0.35, c)  # the fixture would not tell the widths apart otherwise


class LookupTest(unittest.TestCase):

    def test_wrapSubtract_is_looked_up_and_gets_a_plain_flag(self):
        calls = []

        def recording(p1, p2, wrapX):
            calls.append((p1, p2, wrapX))
            return p1 - p2

        a, b, c = Vec2(0, 0), Vec2(1, 0), Vec2(1, 1)
        for wrapX, flag in [(1, True), ([], False)]:
            del calls[:]
            with rebound(vorlith, 'wrapSubtract', recording):
                splineSplit([a, b, c], wrapX, 0.0, 2)
            self.assertEqual([(b, a), (a, c), (c, b),     # chord, back, ahead of segment 0
                              (c, b), (b, a), (a, c),
                              (a, c), (c, b), (b, a)], [(p, q) for p, q, _ in calls])
            self.assertTrue(all(f is flag for _, _, f in calls))

    def test_Vec2_is_looked_up(self):
        with rebound(vorlith, 'Vec2', lambda *xy: ('made',) + xy):
            self.assertEqual([('made', 1, 2)], splineSplit([(1, 2)], False))

    def test_missing_names(self):
        for name, loop in [('wrapSubtract', [Vec2(0, 0), Vec2(1, 0)]), ('Vec2', [(1, 2)])]:
            with rebound(vorlith, name, None):
                del vorlith.__dict__[name]
                with self.assertRaises(NameError) as caught:
                    splineSplit(loop, True)
            self.assertEqual("name '%s' is not defined" % name, str(caught.exception))


class ArgumentsTest(unittest.TestCase):

    def test_type_errors(self):
        class Listish(list):
            pass

        rows = [
            (((Vec2(0, 0),), True), "Argument 'vecs' has incorrect type (expected list, got tuple)"),
            ((Listish(), True), "Argument 'vecs' has incorrect type (expected list, got Listish)"),
            ((None, True), "object of type 'NoneType' has no len()"),
            # Conversions come before the list check.
            (((), True, 'x'), per_interpreter('a float is required', 'must be real number, not str')),
            (((), True, 0.0, 'x'), not_an_integer('x')),
            # complex lost its __int__ in Python 3.10.
            (((), True, 0.0, 1.5j),
             "can't convert complex to int" if hasattr(complex, '__int__') else not_an_integer(1.5j)),
        ]
        for args, message in rows:
            with self.assertRaises(TypeError) as caught:
                splineSplit(*args)
            self.assertEqual(message, str(caught.exception), args)

    def test_steps_beyond_32_bits_overflow(self):
        for steps in [2 ** 31, -2 ** 31 - 1]:
            self.assertRaises(OverflowError, splineSplit, [], True, 0.0, steps)
        self.assertEqual([], splineSplit([Vec2(0, 0), Vec2(1, 0)], True, 0.0, -2 ** 31))

    def test_failing_truth_value(self):
        class Undecided(object):
            def __nonzero__(self):
                raise ZeroDivisionError('undecided')
            __bool__ = __nonzero__

        self.assertRaises(ZeroDivisionError, splineSplit, [], Undecided())


class FailureTest(unittest.TestCase):

    def test_traceback_entries(self):
        rows = [
            # wrapSubtract cannot subtract the elements.
            ([object(), object()], TypeError, ['api.vorlith.splineSplit', 'api.vorlith.wrapSubtract']),
            # The weighted sum fails inside the weight evaluation.
            ([Unmultipliable(0, 0, []), Unmultipliable(1, 0, [])], ArithmeticError,
             ['api.vorlith.splineSplit', 'api.vorlith._spline']),
            # A single element that does not unpack.
            ([5], TypeError, ['api.vorlith.splineSplit']),
            (None, TypeError, ['api.vorlith.splineSplit']),
        ]
        for loop, error, names in rows:
            try:
                splineSplit(loop, True, 0.0, 2)
            except error:
                self.assertEqual(names, tb_names(), loop)
            else:
                self.fail('no %s for %r' % (error.__name__, loop))

    def test_loop_changed_by_a_callback(self):
        def changing(loop, change):
            calls = []

            def wrap(p1, p2, wrapX):
                calls.append(1)
                if len(calls) == 4:     # first call of segment 1
                    change(loop)
                return p1 - p2
            return wrap

        # Walked as a Python for loop walks a list; neighbours stay modulo the first length.
        loop = [Vec2(0, 0), Vec2(1, 0)]
        with rebound(vorlith, 'wrapSubtract', changing(loop, lambda l: l.append(Vec2(5, 5)))):
            out = splineSplit(loop, False, 0.0, 3)
        self.assertEqual(9, len(out))
        self.assertEqual((1.0, 0.0), tuple(out[8]))     # from element 2 towards element (2 + 1) % 2
        loop = [Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)]
        with rebound(vorlith, 'wrapSubtract', changing(loop, lambda l: l.__delitem__(slice(3, None)))):
            with self.assertRaises(IndexError) as caught:
                splineSplit(loop, False, 0.0, 3)
        self.assertEqual('list index out of range', str(caught.exception))

    def test_reference_counts(self):
        loop = [Vec2(0.9, 0.1), Vec2(0.1, 0.5), (0.3, 0.3)]
        single = [(0.5, 0.5)]
        bad = [Vec2(0, 0), object()]
        objects = loop + single + bad + [loop, single, bad]
        assert_refcounts_kept(self, objects, lambda: splineSplit(loop[:2], True, 0.0, 5))
        assert_refcounts_kept(self, objects, lambda: splineSplit(single, True))
        assert_refcounts_kept(self, objects, lambda: splineSplit(loop, True), expect=TypeError)
        assert_refcounts_kept(self, objects, lambda: splineSplit(bad, True), expect=TypeError)
        assert_refcounts_kept(self, objects, lambda: splineSplit(vecs=loop[:2], wrapX=True, steps='x'),
                              expect=TypeError)


if __name__ == '__main__':
    unittest.main()
