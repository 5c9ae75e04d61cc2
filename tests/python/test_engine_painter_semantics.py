"""What the real engine answers to single expressions over PNMPainter and
PNMBrush, row by row from the reference table, against the stand-in on the
engine version this interpreter stands for (1.11 on 3.x, 1.10 on 2.7)."""
import json
import re
import time
import unittest

import panda3d.core as core

import engine_rows
import support

PAINT_WORDS = ('PNMPainter', 'PNMBrush', 'painter', 'footprint')

# Rows whose engine outcome the stand-in does not reproduce, and why.
LEFT_OUT = {
    # The engine's binding internals (DtoolClassDict, this_*, reference counting) and
    # rectangle-filling API nothing of ours uses: the painting names are checked below.
    "sorted(n for n in dir(PNMBrush) if not n.startswith('_'))": 'binding internals',
    "sorted(n for n in dir(PNMPainter) if not n.startswith('_'))": 'binding internals',
}
# The engine aborts the process on these (its allocation of the brush fails); the
# stand-in raises a clear ValueError instead.
CRASHED = 'crashed (signal 6 SIGABRT)'
# The engine walks 2^31 or more steps on these; the stand-in finishes at once with the
# same pixels.
HANGS = re.compile(r'^did not finish in \d+ s$')


def footprint(pen):
    img, background = core.PNMImage(16, 16), core.PNMImage(16, 16)
    img.fill(0.5)
    background.fill(0.5)
    painter = core.PNMPainter(img)
    painter.setPen(pen)
    painter.drawPoint(8, 8)
    return support.count_changed(img, background)


def painting_names(ns):
    ns.update(footprint=footprint, long=support.long)


def outcome(row):
    return engine_rows.evaluate(row, painting_names)


class SemanticsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rows = [r for r in engine_rows.load_rows() if engine_rows.mentions(r, PAINT_WORDS)]

    def test_rows_give_the_engine_outcome(self):
        failures = []
        for row in self.rows:
            expected = engine_rows.expected(row)
            if expected.startswith('not run') or row['expr'] in LEFT_OUT:
                continue
            got = outcome(row)
            if expected == CRASHED:
                if not got.startswith('raise ValueError: PNMBrush.make_spot(): radius'):
                    failures.append('%s\n    engine aborts; stand-in: %s' % (row['expr'], got))
            elif HANGS.match(expected) or expected.startswith('crashed'):
                # The stand-in neither hangs nor crashes: it answers as the engine does where
                # it finishes (the other version), else with the None every drawing call gives.
                other = row['py2.7' if support.PY3 else 'py3.12']
                want = other if other.startswith('ok') else 'ok NoneType None'
                if got != want:
                    failures.append('%s\n    engine: %s; stand-in: %s' % (row['expr'], expected, got))
            elif got != expected:
                failures.append('%s\n    engine:   %s\n    stand-in: %s' % (row['expr'], expected, got))
        self.assertEqual(failures, [], '%d rows differ:\n%s' % (len(failures), '\n'.join(failures)))

    def test_the_painting_names_are_there(self):
        for cls, wanted in ((core.PNMBrush, ['BE_blend', 'BE_darken', 'BE_lighten', 'BE_set', 'makeImage',
                                             'makePixel', 'makeSpot', 'makeTransparent']),
                            (core.PNMPainter, ['drawLine', 'drawPoint', 'drawRectangle', 'fill', 'getFill',
                                               'getPen', 'pen', 'setFill', 'setPen'])):
            self.assertEqual([n for n in wanted if not hasattr(cls, n)], [])
            self.assertEqual([n for n in wanted if not hasattr(cls, re.sub('([A-Z])', r'_\1', n).lower())
                              and not n.startswith('BE_') and n not in ('fill', 'pen')], [])

    def test_calls_the_engine_cannot_finish_return_at_once(self):
        rows = [r for r in self.rows if HANGS.match(engine_rows.expected(r))]
        self.assertTrue(rows)
        start = time.time()
        for row in rows:
            self.assertEqual(outcome(row), 'ok NoneType None', row['expr'])
        self.assertLess(time.time() - start, 2.0)

    def test_the_costliest_lines_take_no_time(self):
        # The engine takes up to 88 s on one of these (a walk of 2^31 steps); the
        # stand-in steps only what can reach the image.
        with open(engine_rows.FIXTURE) as f:
            rows = json.load(f)['line_cost']['rows']
        space = dict(nan=float('nan'), inf=float('inf'), PNMBrush=core.PNMBrush)
        start = time.time()
        for row in rows:
            pen = row['painter'].split(' with pen ', 1)[1]
            painter = core.PNMPainter(core.PNMImage(64, 32))
            if pen != 'default pen':
                painter.setPen(eval('PNMBrush.' + pen, space))
            space['painter'] = painter
            self.assertIsNone(eval(row['expr'], space), row['expr'])
        self.assertLess(time.time() - start, 2.0, '%d rows' % len(rows))


if __name__ == '__main__':
    unittest.main()
