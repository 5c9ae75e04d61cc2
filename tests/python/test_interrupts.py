"""Ctrl-C in a long pass: the signal's handler runs between drawers and every
few thousand points, as in a Python loop, and its exception ends the call
with the function's traceback entry; what was painted stays painted."""
import os
import signal
import subprocess
import time
import unittest

import support

# Runs `call` after saying so on stdout; the test sends SIGINT from outside,
# as a terminal's Ctrl-C comes (a thread of the child could not: the pass
# holds the interpreter lock). Prints the traceback's last entry and what
# `painted()` counts then.
HARNESS = '''
import sys, time, traceback
from api import vorlith
from panda3d.core import Vec2, PNMBrush
from editor.window import EditorWindow

def painted_pixels(img):
    return sum(1 for y in range(img.getYSize()) for x in range(img.getXSize())
               if img.getRedVal(x, y) or img.getGreenVal(x, y) or img.getBlueVal(x, y))
%s
sys.stdout.write('started\\n')
sys.stdout.flush()
try:
    call()
    print('finished')
except KeyboardInterrupt:
    caught = time.time()
    entry = traceback.extract_tb(sys.exc_info()[2])[-1]
    print('%%r %%s %%d' %% (caught, entry[2], painted()))
'''

# The stand-in painter runs no Python code: only the modules' own checks can
# let the handler run.
PASS = '''
win = EditorWindow(256, 128)
pen = PNMBrush.makeSpot((1, 1, 1, 1), 1, False)
drawers = [vorlith.splineRegionDrawer([(0.1, 0.1), (0.9, 0.2), (0.5, 0.9)], pen) for _ in range(200000)]
call = lambda: vorlith.drawTex(win, drawers)
painted = lambda: painted_pixels(win.PNMImage)
'''

SPLIT = '''
points = [Vec2(0.1 * i, 0.5) for i in range(8)]
call = lambda: vorlith.splineSplit(points, True, 0.0, 10 ** 8)
painted = lambda: 0
'''

REGION = '''
win = EditorWindow(256, 128)
pen = PNMBrush.makeSpot((1, 1, 1, 1), 1, False)
# One region whose outline is long: its points come from a rebound splineSplit.
outline = [Vec2((i % 1000) / 1000.0, 0.5) for i in range(3000000)]
vorlith.splineSplit = lambda *a: outline
drawer = vorlith.splineRegionDrawer([(0.1, 0.1), (0.9, 0.2)], pen)
call = lambda: vorlith.drawTex(win, [drawer])
painted = lambda: painted_pixels(win.PNMImage)
'''


def interrupted(setup):
    """(when the signal was sent, the child's last line, its stderr)."""
    env = dict(os.environ, PYTHONPATH=support.TREE_DIR)
    child = subprocess.Popen([support.PYTHON, '-c', HARNESS % setup], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env)
    assert support.native(child.stdout.readline()).strip() == 'started'
    time.sleep(0.2)
    sent = time.time()
    child.send_signal(signal.SIGINT)
    out, err = child.communicate()
    return sent, support.native(out).strip(), support.native(err)


class InterruptTest(unittest.TestCase):
    def test_table(self):
        # (label, setup, the entry the interrupt is reported at, whether painting had begun)
        rows = [
            ('a pass over many drawers', PASS, 'api.vorlith.drawTex', True),
            ('a huge splineSplit', SPLIT, 'api.vorlith.splineSplit', False),
            ("a region's long outline", REGION, 'api.vorlith.splineRegionDrawer.draw', True),
        ]
        for label, setup, entry, paints in rows:
            sent, last, err = interrupted(setup)
            fields = last.split()
            self.assertEqual(3, len(fields), (label, last, err))
            # From the signal to the handler's exception, the child's own teardown left out.
            self.assertLess(float(fields[0]) - sent, 0.5, label)
            self.assertEqual(entry, fields[1], label)
            self.assertEqual(paints, int(fields[2]) > 0, (label, last))


if __name__ == '__main__':
    unittest.main()
