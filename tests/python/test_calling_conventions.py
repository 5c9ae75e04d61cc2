# -*- coding: utf-8 -*-
"""How the modules' functions match their arguments, the messages callers see
when that fails, and the declared conversions of arguments."""
import unittest

import api.vorlith as vorlith
import plugin.deformRegion.quandel as quandel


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


class RaisingTruth(object):
    def __nonzero__(self):
        raise ZeroDivisionError('truth asked')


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
    # Keywords left over once the parameters are filled.
    ('wrapSubtract', (A, B, True), {'p1': A}, "wrapSubtract() got multiple values for keyword argument 'p1'"),
    ('wrapSubtract', (A, B), {u'p2': B}, "wrapSubtract() got multiple values for keyword argument 'p2'"),
    ('_wrapSubtract', (A, B, None), {'transformer': None},
     "_wrapSubtract() got multiple values for keyword argument 'transformer'"),
    ('wrapSubtract', (A, B), {'z': 1}, "wrapSubtract() got an unexpected keyword argument 'z'"),
    ('wrapSubtract', (A,), {'p2': B, 'z': 1}, "wrapSubtract() got an unexpected keyword argument 'z'"),
    ('wrapSubtract', (A, B), {u'p\xe9': 1}, "wrapSubtract() got an unexpected keyword argument 'p\xc3\xa9'"),
    ('wrapSubtract', (A, B), {1: 2}, 'wrapSubtract() keywords must be strings'),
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


class TruthValueTest(unittest.TestCase):

    def test_off_values_return_the_difference_unread(self):
        for off in [False, None, 0, 0L, 0.0, '', u'', [], Falsy()]:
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
    (((), True, 'x'), TypeError, 'a float is required'),
    (((), RaisingTruth(), 'x'), ZeroDivisionError, 'truth asked'),
    (([], True, 1), None, None),
    (([], True, integral('__float__', 0.5)), None, None),
    (([], True, 0.0, 2 ** 31 - 1), None, None),
    (([], True, 0.0, -2 ** 31), None, None),
    (([], True, 0.0, 7L), None, None),
    (([], True, 0.0, 2.9), None, None),
    (([], True, 0.0, integral('__int__', 3)), None, None),
    (([], True, 0.0, integral('__long__', 3L)), None, None),
    (([], True, 0.0, 2 ** 31), OverflowError, None),
    (([], True, 0.0, -2 ** 31 - 1), OverflowError, None),
    (([], True, 0.0, 2 ** 64), OverflowError, None),
    (([], True, 0.0, 'x'), TypeError, 'an integer is required'),
    (([], True, 0.0, integral('__int__', 'x')), TypeError, '__int__ returned non-int (type str)'),
    (([], True, 0.0, integral('__long__', 1.5)), TypeError, '__long__ returned non-long (type float)'),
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


if __name__ == '__main__':
    unittest.main()
