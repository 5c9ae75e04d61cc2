"""What the pass hands the painter: the engine's painter walks every integer of
a line's longer extent, inside the image or not, and turns a floor or ceil
that does not fit an int32 into -2**31. So a line or point the painter
finishes quickly goes on exactly as given; a longer line is cut to a window
round the image so that the stamps inside the image stay those of the whole
line; and a non-finite coordinate, a point too far out or a line missing the
window is not handed on at all. walkmodel decides the stamps, in float32 as
the engine does."""
import math
import time
import unittest

from api import vorlith
from editor.window import EditorWindow
from panda3d.core import PNMBrush, PNMImage, PNMPainter, Vec2

import support
from walkmodel import f32, stamps, walk_length

NAN, INF = float('nan'), float('inf')
# Pen centre shifts of the engine's brushes: a transparent pen, a pixel, spots of 2 to 128 pixels.
SHIFTS = [-0.5, 0.0, 0.5, 1.0, 1.5, 2.0, 3.5, 7.5, 15.5, 31.5, 63.5]
IMAGE = (64, 48)
# The longest walk the pass may hand on: twice the least window (2**16) as
# given, eight times the window and its margins once cut.
MOST_WALK = 8 * (2 ** 16 + 2 * 256 + 2) + 2


class Pixels(object):
    """A transformer whose points are pixels already."""

    def __init__(self, width=IMAGE[0], wrapX=False):
        self.width, self.wrapX = width, wrapX

    def __call__(self, p):
        return p


def handed(p1, p2, transformer=None):
    painter = support.RecordingPainter()
    vorlith._drawline(painter, p1, p2, transformer or Pixels())
    return painter.named('drawLine')


def painted(calls, shift):
    """{(X, Y): strengths} of the calls' stamps touching the image, for a pen of that shift."""
    size = max(1, int(2 * shift + 1))
    out = {}
    for args in calls:
        for key, strengths in stamps(*(tuple(args) + (shift, size) + IMAGE)).items():
            out.setdefault(key, []).extend(strengths)
    return out


def assert_bounded(test, calls, label):
    """Every call finite, within int32 after any pen shift, and a walk the painter finishes."""
    for args in calls:
        test.assertTrue(all(abs(f32(v)) <= 2 ** 30 for v in args), (label, args))
        for shift in (-0.5, 0.0, 63.5):
            test.assertLessEqual(walk_length(*(tuple(args) + (shift,))), MOST_WALK, (label, args))


class AsGivenTest(unittest.TestCase):

    def test_walks_the_painter_finishes_go_on_as_the_very_objects(self):
        rows = [
            ('inside', (3.25, 4.5), (60.75, 40.125)),
            ('from -1e5', (-1e5, 10.5), (20.25, 30.75)),
            ('long, far out, short walk', (1e8, 2e8), (1e8 + 100, 2e8)),
            ('near 2**30', (2.0 ** 30, 5.0), (2.0 ** 30 - 3, 9.0)),
            ('ints', (-70000, 3), (60000, 5)),
            ('not numbers the pass reads', ('a', NAN), ('b', INF)),
        ]
        for label, p1, p2 in rows:
            calls = handed(p1, p2)
            self.assertEqual(len(calls), 1, label)
            for got, given in zip(calls[0], p1 + p2):
                self.assertIs(got, given, label)

    def test_points_the_painter_finishes_go_on(self):
        for x, y in [(5, 5), (1000000000, 3), (-3, -(2 ** 30))]:
            painter = support.RecordingPainter()
            vorlith.dotDrawer([(x, y)], 'pen', 0)(painter, Pixels(wrapX=False))
            self.assertEqual(painter.named('drawPoint'), [(x, y)])


class CutTest(unittest.TestCase):

    def assertSameStamps(self, p1, p2, label):
        calls = handed(p1, p2)
        self.assertEqual(len(calls), 1, label)
        assert_bounded(self, calls, label)
        seen = 0
        for shift in SHIFTS:
            whole = painted([p1 + p2], shift)
            seen += len(whole)
            self.assertEqual(painted(calls, shift), whole, (label, shift, calls))
        self.assertTrue(seen, label)
        return calls[0]

    def test_a_far_end_moves_and_every_stamp_inside_stays(self):
        # From inside (ends with every kind of fraction) to far out, in many directions.
        near = [(20.25, 30.75), (972.8 / 16, 0.1), (33.3, 21.7), (0.0, 47.0), (-5.125, 12.6)]
        for i, start in enumerate(near):
            for distance in (2e5, 5e5, 1e6, 4e6):
                for k in range(8):
                    angle = 2 * math.pi * (k + 0.37 * i) / 8
                    far = (start[0] + distance * math.cos(angle), start[1] + distance * math.sin(angle))
                    args = self.assertSameStamps(start, far, (start, far))
                    self.assertIs(args[0], start[0])
                    self.assertIs(args[1], start[1])

    def test_a_far_first_end_along_an_axis_moves_and_every_stamp_inside_stays(self):
        for p1, p2 in [((-5e5, 20.25), (30.3, 20.25)), ((3e6, 7.1), (-20.5, 7.1)),
                       ((30.3, -4e6), (30.3, 10.9)), ((17.7, 1e7), (17.7, 20.3))]:
            args = self.assertSameStamps(p1, p2, (p1, p2))
            self.assertIs(args[2], p2[0])
            self.assertIs(args[3], p2[1])

    def test_a_far_first_end_off_the_axes_follows_the_line(self):
        # The engine measures each step from the first end: from far out its
        # steps carry that end's float32 rounding, which no shorter call can
        # repeat. Each column's (or row's) painted centre stays within that
        # rounding of the whole line's.
        for p1, p2 in [((-5e5, 1e5), (30.3, 20.1)), ((2e6, -3e5), (10.5, 40.25)),
                       ((40.2, 3e6), (20.7, 5.5)), ((-1e6, -1e6), (10.1, 3.3))]:
            calls = handed(p1, p2)
            assert_bounded(self, calls, (p1, p2))
            slack = 4 * max(abs(v) for v in p1) * 2.0 ** -24
            for shift in SHIFTS:
                whole, cut = centres(painted([p1 + p2], shift)), centres(painted(calls, shift))
                self.assertEqual(sorted(whole), sorted(cut), (p1, p2, shift))
                for k in whole:
                    self.assertAlmostEqual(whole[k], cut[k], delta=slack, msg=(p1, p2, shift, k))

    def test_a_line_through_the_window_from_far_to_far(self):
        p1, p2 = (-3e6, 20.5), (3e6, 30.5)
        calls = handed(p1, p2)
        assert_bounded(self, calls, 'across')
        self.assertEqual(len(calls), 1)
        for shift in (0.0, 1.5):
            whole, cut = centres(painted([p1 + p2], shift)), centres(painted(calls, shift))
            self.assertEqual(sorted(whole), sorted(cut))


def centres(stamped):
    """The strength-weighted minor coordinate of each column of an x-major line."""
    sums = {}
    for (x, y), strengths in stamped.items():
        s = sum(strengths)
        total, weight = sums.get(x, (0.0, 0.0))
        sums[x] = (total + y * s, weight + s)
    return dict((x, t / w) for x, (t, w) in sums.items() if w > 0)


class LeftOutTest(unittest.TestCase):

    def test_nothing_is_handed_on_that_cannot_show(self):
        rows = [
            ('y NaN', (3.0, NAN), (5.0, 5.0)),
            ('x NaN', (NAN, 1.0), (5.0, 5.0)),
            ('inf', (1.0, INF), (5.0, 5.0)),
            ('-inf', (-INF, 1.0), (5.0, 5.0)),
            ('1e300, infinite in float32', (1e300, 1.0), (5.0, 5.0)),
            ('an int past float32', (10 ** 39, 1), (5, 5)),
            ('2**31 to far below', (2.0 ** 31, 1.0), (5.0, -1e7)),
            ('far above', (3.0, 1e7), (5.0, 2e7)),
            ('far left', (-1e9, 5.0), (-1e8, 6.0)),
        ]
        for label, p1, p2 in rows:
            self.assertEqual(handed(p1, p2), [], label)

    def test_a_point_too_far_out_is_not_handed_on_and_drawPoint_is_still_read(self):
        for x, y in [(2 ** 31 - 1, 5), (5, -(2 ** 31)), (2 ** 30 + 1, 2 ** 30 + 1)]:
            reads = []

            class Painter(support.RecordingPainter):
                def __getattribute__(self, name):
                    reads.append(name)
                    return object.__getattribute__(self, name)

            painter = Painter()
            vorlith.dotDrawer([(x, y)], 'pen', 0)(painter, Pixels(wrapX=False))
            self.assertEqual(painter.named('drawPoint'), [], (x, y))
            self.assertEqual(reads.count('drawPoint'), 1, (x, y))


class Hostile(object):
    """A transformer putting one end of every segment far off, the other in the image."""

    def __init__(self, value, axis, width=IMAGE[0], wrapX=True):
        self.value, self.axis, self.width, self.wrapX = value, axis, width, wrapX
        self.count = 0

    def __call__(self, p):
        self.count += 1
        x, y = p[0] * IMAGE[0], p[1] * IMAGE[1]
        if self.count % 3 == 0:
            return (self.value, y) if self.axis == 0 else (x, self.value)
        return x, y


LOOP = [(0.2, 0.3), (0.8, 0.4), (0.5, 0.9), (0.1, 0.7)]
HOSTILE = [(NAN, 1), (INF, 1), (-INF, 1), (1e300, 1), (2.0 ** 31, 1), (1e7, 1), (-1e7, 1), (3e38, 1),
           (5e5, 1), (2.0 ** 31, 0), (-1e12, 0)]


class HostilePassTest(unittest.TestCase):

    def drawers(self):
        pen = PNMBrush.makeSpot((1, 1, 1, 1), 2, False)
        return ([vorlith.lineDrawer(p, q, pen) for p, q in zip(LOOP, LOOP[1:])] +
                [vorlith.splineRegionDrawer(LOOP, pen, 0.3)])

    def test_every_call_finite_and_every_walk_bounded(self):
        for value, axis in HOSTILE:
            for wrapX in (True, False):
                painter = support.RecordingPainter()
                transformer = Hostile(value, axis, wrapX=wrapX)
                for draw in self.drawers():
                    draw(painter, transformer)
                label = (value, axis, wrapX)
                assert_bounded(self, painter.named('drawLine'), label)
                self.assertTrue(painter.named('drawLine'), label)

    def test_dots_far_out_are_left_out_and_unconvertible_ones_still_raise(self):
        for value, axis in HOSTILE:
            painter = support.RecordingPainter()
            draw = vorlith.dotDrawer(LOOP * 3, 'pen', 3)
            try:
                draw(painter, Hostile(value, axis))
            except (ValueError, OverflowError):
                self.assertTrue(value != value or abs(value) >= 2 ** 31, value)
            for x, y in painter.named('drawPoint'):
                self.assertTrue(abs(x) <= 2 ** 30 and abs(y) <= 2 ** 30, value)
            self.assertTrue(painter.named('drawPoint'), value)

    def test_a_pass_with_bad_vertices_ends_at_once(self):
        # Through drawTex, its own transformer and the stand-in painter: a
        # projection that sends every y far off or to NaN.
        for scale in (NAN, INF, 1e300, 2.0 ** 31, 1e7, -1e7):
            win = EditorWindow(1024, 512, projectShift=(0, 0, 0), projectScale=(1, 1, scale))
            start = time.time()
            vorlith.drawTex(win, self.drawers())
            self.assertLess(time.time() - start, 2.0, scale)
            with support.painters_recorded(vorlith) as made:
                vorlith.drawTex(win, self.drawers())
            assert_bounded(self, made[0].named('drawLine'), scale)

    def test_ordinary_scene_calls_are_unchanged(self):
        drawers = self.drawers()
        win = EditorWindow(1024, 512, projectShift=(0, 0, 0), projectScale=(1, 1, 1))
        with support.painters_recorded(vorlith) as made:
            vorlith.drawTex(win, drawers)
        t = vorlith.Transformer(lambda p: (p[0] * 1024, p[1] * 512), True, 1024)
        painter = support.RecordingPainter()
        for draw in drawers:
            draw(painter, t)
        self.assertEqual(made[0].calls, painter.calls)
        self.assertTrue(all(abs(v) < 2048 for args in painter.named('drawLine') for v in args))


class StandInPixelsTest(unittest.TestCase):
    """The stand-in painter's pixels: a segment the painter can finish, cut by
    the pass, paints what it paints handed on whole."""

    def test_cut_and_whole_paint_the_same_pixels(self):
        rows = [((20.25, 30.75), (5e5, 1.5e5)), ((33.3, 21.7), (-2e5, -6e5)), ((10.5, 12.5), (10.5, 4e5)),
                ((-5e5, 20.25), (30.3, 20.25)), ((30.3, 3e6), (30.3, 10.9)), ((-1e5, 10.5), (60.25, 30.75))]
        blank = [(0.0, 0.0, 0.0)] * (IMAGE[0] * IMAGE[1])
        for p1, p2 in rows:
            for pen in (PNMBrush.makeSpot((1, 0.5, 0.25, 1), 2, False), PNMBrush.makeSpot((1, 1, 1, 1), 1.5, True),
                        PNMBrush.makePixel((0.2, 0.9, 0.4, 1))):
                images = []
                for draw in ('whole', 'pass'):
                    image = PNMImage(*IMAGE)
                    painter = PNMPainter(image)
                    painter.setPen(pen)
                    if draw == 'whole':
                        painter.drawLine(*(p1 + p2))
                    else:
                        vorlith._drawline(painter, p1, p2, Pixels())
                    images.append([image.getXel(x, y) for y in range(IMAGE[1]) for x in range(IMAGE[0])])
                self.assertEqual(images[0], images[1], (p1, p2))
                self.assertNotEqual(images[0], blank, (p1, p2))


if __name__ == '__main__':
    unittest.main()
