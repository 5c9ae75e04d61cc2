"""splineSplit and wrapSubtract against a Python version of the same functions:
the points (values and types), the operations the vectors see and the errors
must be the same for host vectors, their subclasses, other number types and a
rebound wrapSubtract."""
import datetime
import unittest

from api import vorlith
from panda3d.core import LPoint2f, Vec2

import support
from support import f32, long

NAN = float('nan')


def ref_wrapSubtract(p1, p2, wrapX=True):
    d = p1 - p2
    if not wrapX:
        return d
    c = f32(float(d[0]))
    if c > 0.5:
        d[0] = c - 1.0
    elif c < -0.5:
        d[0] = c + 1.0
    return d


def ref_splineSplit(vecs, wrapX, tension=0.0, steps=40):
    wrapX = bool(wrapX)
    count = len(vecs)
    if count == 0:
        return []
    if count == 1:
        return [vorlith.Vec2(*vecs[0])]
    c = (1.0 - f32(float(tension))) * 0.5
    points = []
    i = 0
    while i < len(vecs):
        p2 = vecs[i]
        p1, p3, p4 = vecs[(i - 1) % count], vecs[(i + 1) % count], vecs[(i + 2) % count]
        p32 = vorlith.wrapSubtract(p3, p2, wrapX)
        back = vorlith.wrapSubtract(p2, p1, wrapX)
        m2 = p32 + back
        m2 *= c
        ahead = vorlith.wrapSubtract(p4, p3, wrapX)
        m3 = ahead + p32
        m3 *= c
        for tx in range(1, steps + 1):
            t = f32(float(tx) / steps)
            t2 = f32(t * t)
            t3 = f32(t2 * t)
            h1 = t + (t3 - (t2 + t2))
            h2 = t3 * -2.0 + t2 * 3.0
            h3 = t3 - t2
            points.append(p2 + (m2 * h1 + p32 * h2 + m3 * h3))
        i += 1
    return points


def typed(values):
    if isinstance(values, (list, tuple)):
        return [typed(v) for v in values]
    return (type(values).__name__, repr(values))


def outcome(action):
    try:
        return 'returned', typed(action())
    except Exception as e:
        return 'raised', type(e).__name__, str(e)


class Logged(Vec2):
    """A host vector subclass whose arithmetic is logged (the log shows each
    operand and the type of the other)."""
    log = []

    def _note(self, op, other):
        Logged.log.append((op, tuple(self), typed(other)))

    def __add__(self, other):
        self._note('+', other)
        return Logged(Vec2.__add__(self, other))

    def __sub__(self, other):
        self._note('-', other)
        return Logged(Vec2.__sub__(self, other))

    def __mul__(self, other):
        self._note('*', other)
        return Logged(Vec2.__mul__(self, other))


def loop(cls, points):
    return [cls(*p) for p in points]


SQUARE = [(0.2, 0.2), (0.8, 0.2), (0.8, 0.8), (0.2, 0.8)]
ACROSS = [(0.95, 0.4), (0.05, 0.45), (0.1, 0.7), (0.9, 0.6)]
LINE = [(0.1, 0.1), (0.9, 0.9)]


class SplineTest(unittest.TestCase):

    def assertSame(self, make, wrapX, tension, steps, label):
        ours = outcome(lambda: vorlith.splineSplit(make(), wrapX, tension, steps))
        ref = outcome(lambda: ref_splineSplit(make(), wrapX, tension, steps))
        self.assertEqual(ours, ref, label)

    def test_host_vectors(self):
        for cls in (Vec2, LPoint2f):
            for points in (SQUARE, ACROSS, LINE, SQUARE[:3]):
                for wrapX in (True, False):
                    for tension, steps in ((0.0, 16), (0.5, 3), (-1.0, 1), (1.0, 7), (NAN, 2), (0.25, 0)):
                        self.assertSame(lambda: loop(cls, points), wrapX, tension, steps,
                                        (cls.__name__, points, wrapX, tension, steps))

    def test_subclass_sees_the_same_operations(self):
        logs = []
        for split in (vorlith.splineSplit, ref_splineSplit):
            del Logged.log[:]
            points = typed(split(loop(Logged, ACROSS), True, 0.0, 4))
            logs.append((points, list(Logged.log)))
        self.assertEqual(logs[0], logs[1])
        self.assertTrue(logs[0][1])

    def test_other_number_types(self):
        rows = [
            ('complex', lambda: [complex(0.1, 0.2), complex(0.7, 0.1), complex(0.4, 0.9)], False),
            ('floats', lambda: [0.1, 0.7, 0.4], False),
            ('mixed vector types', lambda: [Vec2(0.1, 0.2), LPoint2f(0.5, 0.5), Vec2(0.9, 0.1)], True),
            ('dates', lambda: [datetime.date(2020, 1, 1), datetime.date(2020, 3, 1)], False),
            ('sets', lambda: [set([1]), set([2])], False),
        ]
        for label, make, wrapX in rows:
            self.assertSame(make, wrapX, 0.0, 3, label)

    def test_rebound_wrapSubtract(self):
        """Differences of built-in types whose multiplication by a float is
        answered by float's own operator, or by nobody."""
        class Half(object):
            def __add__(self, other):
                return 0.5

            __radd__ = __add__

        rows = [
            ('bools', lambda p1, p2, wrapX: True),
            ('ints', lambda p1, p2, wrapX: 3),
            ('longs', lambda p1, p2, wrapX: long(3)),
            ('timedeltas', iter_answers([datetime.timedelta(1), Half(), Half()])),
            ('strings', lambda p1, p2, wrapX: 'ab'),
        ]
        for label, wrap in rows:
            results = []
            for split in (vorlith.splineSplit, ref_splineSplit):
                if hasattr(wrap, 'reset'):
                    wrap.reset()
                with support.rebound(vorlith, 'wrapSubtract', wrap):
                    results.append(outcome(lambda: split(loop(Vec2, SQUARE[:2]), True, 0.0, 2)))
            self.assertEqual(results[0], results[1], label)

    def test_more_points_than_the_loop_first_asks_for(self):
        """An outline longer than the room the result list starts with, and a
        loop that grows while it is split (a rebound wrapSubtract appends to it
        once): every point is there, in order."""
        self.assertSame(lambda: loop(Vec2, SQUARE), True, 0.0, 1100, 'a long outline')
        for added in (1, 40):
            results = []
            for split in (vorlith.splineSplit, ref_splineSplit):
                vecs = loop(Vec2, SQUARE)
                grow = [Vec2(0.5, 0.5 + k * 1e-3) for k in range(added)]

                def wrap(p1, p2, wrapX):
                    vecs.extend(grow)
                    del grow[:]
                    return ref_wrapSubtract(p1, p2, wrapX)
                with support.rebound(vorlith, 'wrapSubtract', wrap):
                    results.append(outcome(lambda: split(vecs, True, 0.0, 3)))
            self.assertEqual(results[0], results[1], added)
            self.assertEqual(3 * (4 + added), len(results[0][1]))


def iter_answers(answers):
    """A wrapSubtract answering with `answers` in turn, over and over."""
    state = {'i': 0}

    def wrap(p1, p2, wrapX):
        value = answers[state['i'] % len(answers)]
        state['i'] += 1
        return value

    wrap.reset = lambda: state.update(i=0)
    return wrap


class WrapSubtractTest(unittest.TestCase):

    def test_against_python(self):
        rows = [
            (Vec2(0.95, 0.2), Vec2(0.05, 0.1)), (Vec2(0.05, 0.2), Vec2(0.95, 0.1)), (Vec2(0.3, 0.2), Vec2(0.8, 0.1)),
            (LPoint2f(0.9, 0.0), LPoint2f(0.1, 0.0)), (Vec2(0.9, 0.0), LPoint2f(0.1, 0.0)),
            (Logged(0.9, 0.0), Vec2(0.1, 0.0)), (Vec2(0.9, 0.0), Logged(0.1, 0.0)),
            (set([1, 2]), set([2])), (datetime.date(2020, 1, 2), datetime.date(2020, 1, 1)),
            (complex(1, 2), complex(0, 1)), (0.9, 0.1), (3, 1),
        ]
        for p1, p2 in rows:
            for wrapX in (True, False):
                self.assertEqual(outcome(lambda: vorlith.wrapSubtract(p1, p2, wrapX)),
                                 outcome(lambda: ref_wrapSubtract(p1, p2, wrapX)), (p1, p2, wrapX))


if __name__ == '__main__':
    unittest.main()
