"""Seam-aware differences (wrapSubtract, _wrapSubtract) and their conversion to
texture pixels (scaleToTex), including what they do to their arguments'
reference counts."""
import math
import sys
import traceback
import unittest

import api.vorlith as vorlith
from editor.window import EditorWindow
from panda3d.core import Vec2

from support import assert_refcounts_kept, builtins, f32, rebound


class Seq(object):
    """A list-like difference that is not a list: reached through the generic
    item protocol. Holds doubles."""

    def __init__(self, items):
        self.items = list(items)

    def __getitem__(self, i):
        return self.items[i]

    def __setitem__(self, i, value):
        self.items[i] = value


class Subtracts(object):
    """p1 whose difference with anything is a preset object."""

    def __init__(self, difference):
        self.difference = difference

    def __sub__(self, other):
        return self.difference


class Number(object):
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class Truth(object):
    """A wrapX flag with a truth value of its own; None raises."""

    def __init__(self, value):
        self.value = value

    def __nonzero__(self):
        if self.value is None:
            raise ZeroDivisionError('truth asked')
        return self.value
    __bool__ = __nonzero__


class Transformer(object):
    def __init__(self, wrapX):
        self.wrapX = wrapX


def called_entry():
    """(file, function) of the traceback entry below the test's own frame:
    the one the called function added."""
    filename, _, name, _ = traceback.extract_tb(sys.exc_info()[2])[1]
    return filename, name


class WrapSubtractTest(unittest.TestCase):

    def test_seam_rule(self):
        # (p1, p2, expected difference); exactly +-0.5 stay, the rule applies once.
        cases = [
            ((0.75, 0.0), (0.25, 0.0), (0.5, 0.0)),
            ((0.25, 0.0), (0.75, 0.0), (-0.5, 0.0)),
            ((0.875, 0.0), (0.125, 0.0), (-0.25, 0.0)),
            ((0.125, 0.0), (0.875, 0.0), (0.25, 0.0)),
            ((0.95, 0.2), (0.05, 0.1), (-0.1, 0.1)),
            ((0.05, 0.1), (0.95, 0.2), (0.1, -0.1)),
            ((0.2, 3.5), (0.1, 0.5), (0.1, 3.0)),
            ((0.25, 0.0), (0.75, -4.0), (-0.5, 4.0)),
            ((1.7, 0.0), (0.0, 0.0), (0.7, 0.0)),
            ((-1.7, 0.0), (0.0, 0.0), (-0.7, 0.0)),
            ((0.3, 0.0), (0.3, 0.0), (0.0, 0.0)),
        ]
        for p1, p2, (dx, dy) in cases:
            a, b = Vec2(*p1), Vec2(*p2)
            for args in [(a, b), (a, b, True)]:
                d = vorlith.wrapSubtract(*args)
                self.assertIsInstance(d, Vec2)
                self.assertAlmostEqual(dx, d[0], places=6, msg=(p1, p2))
                self.assertAlmostEqual(dy, d[1], places=6, msg=(p1, p2))
            self.assertEqual((f32(p1[0]), f32(p1[1])), (a[0], a[1]))
            self.assertEqual((f32(p2[0]), f32(p2[1])), (b[0], b[1]))

    def test_nan_stays(self):
        d = vorlith.wrapSubtract(Subtracts([float('nan'), 1.0]), None)
        self.assertTrue(math.isnan(d[0]))

    def test_without_wrapping_the_plain_difference(self):
        a, b = Vec2(0.95, 0.2), Vec2(0.05, 0.1)
        d = vorlith.wrapSubtract(a, b, False)
        self.assertAlmostEqual(0.9, d[0], places=6)
        marker = object()
        self.assertIs(marker, vorlith.wrapSubtract(Subtracts(marker), None, False))

    def test_adjusted_x_has_single_precision(self):
        # Whatever holds the difference, an adjusted x is float32(x) -+ 1 and y
        # is left as the subtraction made it; an unadjusted x keeps its value.
        for make in [list, Seq]:
            d = make([0.7, 0.1])
            self.assertIs(d, vorlith.wrapSubtract(Subtracts(d), None))
            self.assertEqual([-0.30000001192092896, 0.1], [d[0], d[1]], make)
            d = make([-0.7, 0.1])
            vorlith.wrapSubtract(Subtracts(d), None)
            self.assertEqual(f32(-0.7) + 1.0, d[0])
            x = 0.1 + 1e-12
            d = make([x, 0.1])
            vorlith.wrapSubtract(Subtracts(d), None)
            self.assertIs(x, d[0])
        d = [Number(0.8), 0.0]
        vorlith.wrapSubtract(Subtracts(d), None)
        self.assertEqual(f32(0.8) - 1.0, d[0])

    def test_touches_only_element_0(self):
        for x, accesses in [(0.75, ['d[0]', 'd[0]=']), (0.25, ['d[0]'])]:
            log = []
            vorlith.wrapSubtract(Subtracts(LoggedSeq(log, 'd', [x, 0.0])), None)
            self.assertEqual(accesses, log, x)

    def test_failures_of_the_operations(self):
        # (p1, p2, exception, message): the operations' own errors, with this function's entry.
        cases = [
            (Subtracts((0.75, 0.0)), None, TypeError, "'tuple' object does not support item assignment"),
            (Subtracts([]), None, IndexError, 'list index out of range'),
            (Subtracts(['x', 0.0]), None, TypeError, None),
            (Subtracts(3.0), None, TypeError, None),
            (object(), object(), TypeError, None),
        ]
        for p1, p2, exc, message in cases:
            try:
                vorlith.wrapSubtract(p1, p2)
            except exc as e:
                if message is not None:
                    self.assertEqual(message, str(e))
                self.assertEqual(('api\\vorlith.cpp', 'api.vorlith.wrapSubtract'), called_entry())
            else:
                self.fail('no %s for %r' % (exc.__name__, p1))
        # A tuple that needs no adjusting is returned as it is.
        t = (0.25, 0.0)
        self.assertIs(t, vorlith.wrapSubtract(Subtracts(t), None))


class UnderWrapSubtractTest(unittest.TestCase):

    def test_follows_the_transformers_wrapX(self):
        a, b = Vec2(0.95, 0.2), Vec2(0.05, 0.1)
        self.assertAlmostEqual(-0.1, vorlith._wrapSubtract(a, b, Transformer(True))[0], places=6)
        self.assertAlmostEqual(0.9, vorlith._wrapSubtract(a, b, Transformer(False))[0], places=6)

    def test_calls_wrapSubtract_as_bound_at_the_call(self):
        calls = []
        result = object()

        def recording(*args, **kwargs):
            calls.append((args, kwargs))
            return result
        a, b, flag = object(), object(), object()
        with rebound(vorlith, 'wrapSubtract', recording):
            self.assertIs(result, vorlith._wrapSubtract(a, b, Transformer(flag)))
        self.assertEqual(1, len(calls))
        (args, kwargs), = calls
        self.assertEqual({}, kwargs)
        self.assertEqual(3, len(args))
        for expected, got in zip((a, b, flag), args):
            self.assertIs(expected, got)
        # Back to the module's own.
        self.assertAlmostEqual(-0.1, vorlith._wrapSubtract(Vec2(0.95, 0), Vec2(0.05, 0), Transformer(1))[0],
                               places=6)

    def test_found_among_the_builtins_or_not_at_all(self):
        own = vorlith.wrapSubtract
        try:
            del vorlith.wrapSubtract
            # The name is looked up before the transformer is read.
            try:
                vorlith._wrapSubtract(1, 2, object())
            except NameError as e:
                self.assertEqual("name 'wrapSubtract' is not defined", str(e))
                self.assertEqual(('api\\vorlith.cpp', 'api.vorlith._wrapSubtract'), called_entry())
            else:
                self.fail('no NameError')
            with rebound(builtins, 'wrapSubtract', lambda *a: ('builtin',) + a):
                self.assertEqual(('builtin', 1, 2, True), vorlith._wrapSubtract(1, 2, Transformer(True)))
        finally:
            vorlith.wrapSubtract = own


class Window(object):
    """The window members scaleToTex uses, logging each use into `log`."""

    def __init__(self, log, width, height, scale):
        self.log, self.width, self.height, self.scale = log, width, height, scale

    def getModelTexture(self):
        self.log.append('getModelTexture')
        return self

    def getXSize(self):
        self.log.append('getXSize')
        return self.width

    def getYSize(self):
        self.log.append('getYSize')
        return self.height

    @property
    def projectScale(self):
        self.log.append('projectScale')
        return LoggedSeq(self.log, 's', self.scale)


class LoggedSeq(Seq):
    def __init__(self, log, name, items):
        Seq.__init__(self, items)
        self.log, self.name = log, name

    def __getitem__(self, i):
        self.log.append('%s[%d]' % (self.name, i))
        return Seq.__getitem__(self, i)

    def __setitem__(self, i, value):
        self.log.append('%s[%d]=' % (self.name, i))
        Seq.__setitem__(self, i, value)


class ScaleToTexTest(unittest.TestCase):

    def test_scales_in_place_by_the_model_texture(self):
        win = EditorWindow(1024, 512, projectScale=(1.0, 1.0, 2.0))
        p = Vec2(0.5, 0.25)
        self.assertIsNone(vorlith.scaleToTex(p, win))
        self.assertEqual((512.0, 256.0), (p[0], p[1]))

    def test_steps_in_order(self):
        log = []

        class Scale(object):
            """s[2]: multiplied by the height, never the other way round."""

            def __mul__(self, height):
                log.append('s[2]*%r' % height)
                return 3.0 * height
        p = LoggedSeq(log, 'p', [0.5, 0.1])
        vorlith.scaleToTex(p, Window(log, 10, 7, [9.0, 9.0, Scale()]))
        self.assertEqual(['getModelTexture', 'getXSize', 'getYSize', 'projectScale',
                          'p[0]', 'p[0]=', 'p[1]', 's[2]', 's[2]*7', 'p[1]='], log)
        # y scales by s[2] * height, worked out first.
        self.assertEqual([5.0, 0.1 * (3.0 * 7)], p.items)

    def test_failure_leaves_x_scaled(self):
        log = []
        p = LoggedSeq(log, 'p', [0.5, 0.25])
        try:
            vorlith.scaleToTex(p, Window(log, 1024, 512, [1.0, 1.0]))
        except IndexError:
            self.assertEqual(('api\\vorlith.cpp', 'api.vorlith.scaleToTex'), called_entry())
        else:
            self.fail('no IndexError')
        self.assertEqual([512.0, 0.25], p.items)


class ReferenceCountTest(unittest.TestCase):

    def test_arguments_keep_their_counts(self):
        a, b = Vec2(0.95, 0.2), Vec2(0.05, 0.1)
        flag, raising = Truth(False), Truth(None)
        adjusted, kept, tup = [0.75, 0.0], [0.25, 0.0], (0.75, 0.0)
        by_list, by_tuple = Subtracts(adjusted), Subtracts(tup)
        on, off = Transformer(True), Transformer(False)
        win = EditorWindow(64, 32, projectScale=(1.0, 1.0, 2.0))
        short = Window([], 64, 32, [1.0])
        p = Vec2(0.5, 0.25)

        def without_wrapSubtract():
            own = vorlith.wrapSubtract
            del vorlith.wrapSubtract
            try:
                vorlith._wrapSubtract(a, b, on)
            finally:
                vorlith.wrapSubtract = own

        # (action, objects whose counts it must keep, exception or None)
        cases = [
            (lambda: vorlith.wrapSubtract(a, b), [a, b], None),
            (lambda: vorlith.wrapSubtract(a, b, flag), [a, b, flag], None),
            (lambda: (adjusted.__setitem__(0, 0.75), vorlith.wrapSubtract(by_list, a)),
             [by_list, adjusted, a], None),
            (lambda: vorlith.wrapSubtract(Subtracts(kept), a), [kept, kept[0], a], None),
            (lambda: vorlith.wrapSubtract(a, b, raising), [a, b, raising], ZeroDivisionError),
            (lambda: vorlith.wrapSubtract(by_tuple, a), [by_tuple, tup, a], TypeError),
            (lambda: vorlith.wrapSubtract(a, b, True, p1=a), [a, b], TypeError),
            (lambda: vorlith.wrapSubtract(a, b, z=a), [a, b], TypeError),
            (lambda: vorlith.wrapSubtract(a), [a], TypeError),
            (lambda: vorlith._wrapSubtract(a, b, on), [a, b, on], None),
            (lambda: vorlith._wrapSubtract(a, b, off), [a, b, off], None),
            (lambda: vorlith._wrapSubtract(a, b, flag), [a, b, flag], AttributeError),
            (without_wrapSubtract, [a, b, on], NameError),
            (lambda: vorlith.scaleToTex(p, win), [p, win], None),
            (lambda: vorlith.scaleToTex([0.5, 0.25], short), [short], IndexError),
            (lambda: vorlith.scaleToTex(p, a), [p, a], AttributeError),
        ]
        for action, objects, expect in cases:
            assert_refcounts_kept(self, objects, action, expect)


if __name__ == '__main__':
    unittest.main()
