"""Recursion that cycles through the modules, with the interpreter's recursion
limit raised far past what the C stack holds: it ends in the interpreter's
error for recursion too deep (RecursionError; RuntimeError on Python 2), never
in a crash, and the interpreter works normally afterwards. Every run is a child
process, so a crash shows as its exit status."""
import os
import resource
import subprocess
import sys
import textwrap
import unittest

import support

PRELUDE = '''
import sys, threading
from api import vorlith
from plugin.deformRegion import quandel
from editor.painters import NoopPainter, RecordingPainter
from editor.window import EditorWindow
from panda3d.core import PNMBrush, Vec2

pen = PNMBrush.makeSpot((1, 1, 1, 1), 1, False)
win = EditorWindow(8, 4)
depth = [0]

def drawers():
    return [vorlith.lineDrawer(Vec2(0.9, 0.1), Vec2(0.1, 0.2), pen), vorlith.dotDrawer([Vec2(0.5, 0.5)], pen, 2),
            vorlith.splineRegionDrawer([Vec2(0.9, 0.6), Vec2(0.1, 0.6), Vec2(0.0, 0.8)], pen)]

class Host(object):
    def __init__(self, **attrs):
        self.__dict__.update(attrs)

def rebound(module, name, value, run):
    old = getattr(module, name)
    setattr(module, name, value)
    try:
        run()
    finally:
        setattr(module, name, old)
'''

# (name, body of cycle(): starts a recursion that only the stack can end)
CYCLES = [
    ('transformer calls _drawline', '''
        painter = NoopPainter()
        def call(p):
            depth[0] += 1
            vorlith._drawline(painter, p, p, t)
        t = vorlith.Transformer(call, True, 8)
        vorlith._drawline(painter, (0.1, 0.1), (0.2, 0.2), t)
    '''),
    ('transformer formats each failure and raises again', '''
        import traceback
        painter = NoopPainter()
        def call(p):
            depth[0] += 1
            try:
                vorlith._drawline(painter, p, p, t)
            except RuntimeError:
                traceback.format_exc(5)
                raise
        t = vorlith.Transformer(call, True, 8)
        vorlith._drawline(painter, (0.1, 0.1), (0.2, 0.2), t)
    '''),
    ('setPen calls drawTex', '''
        class Painter(NoopPainter):
            def setPen(self, pen):
                depth[0] += 1
                vorlith.drawTex(win, drawers())
        rebound(vorlith, 'PNMPainter', Painter, lambda: vorlith.drawTex(win, drawers()))
    '''),
    ('sandDeform calls apply', '''
        def sandDeform(mesh, region, dr, dt, flag):
            depth[0] += 1
            return quandel.apply(None, None, mesh, region, dr, dt)
        rebound(quandel, 'deform', Host(sandDeform=sandDeform),
                lambda: quandel.apply(None, None, None, object(), 0.5, 0.25))
    '''),
    ('region.apex calls isApex', '''
        class Region(object):
            @property
            def apex(self):
                depth[0] += 1
                return quandel.isApex(self)
        quandel.isApex(Region())
    '''),
    ('host release calls SandingRegionDealloc', '''
        def release():
            depth[0] += 1
            quandel.SandingRegionDealloc()
        rebound(quandel, 'api', Host(utils=Host(SandingRegionDealloc=release)), quandel.SandingRegionDealloc)
    '''),
    ('setPen calls the drawer itself', '''
        class Painter(NoopPainter):
            def setPen(self, pen):
                depth[0] += 1
                d(self, t)
        d = vorlith.lineDrawer(Vec2(0.1, 0.1), Vec2(0.2, 0.2), pen)
        t = vorlith.Transformer(lambda p: (0, 0), True, 8)
        d(Painter(), t)
    '''),
    ('transformer is its own call', '''
        t = vorlith.Transformer(None, True, 8)
        t.call = t
        t((0.5, 0.5))
    '''),
]

RUN = '''
def attempt():
    depth[0] = 0
    try:
        cycle()
    except RuntimeError as e:
        outcome = '%s: %s' % (type(e).__name__, e)
    else:
        outcome = 'returned'
    # The same pass as a fresh interpreter makes, recorded.
    made = []
    def painter(image):
        made.append(RecordingPainter(image))
        return made[-1]
    rebound(vorlith, 'PNMPainter', painter, lambda: vorlith.drawTex(win, drawers()))
    calls = [(name, tuple('pen' if a is pen else a for a in args)) for name, args in made[0].calls]
    return '%s after %d levels; then %r' % (outcome, depth[0], calls)

sys.setrecursionlimit(LIMIT)
if STACK:
    threading.stack_size(STACK)
    seen = []
    worker = threading.Thread(target=lambda: seen.append(attempt()))
    worker.start()
    worker.join()
    print(seen[0])
else:
    print(attempt())
'''

LIMITS = [20000, 100000, 1000000]
# From 3.12 the interpreter bounds C-level recursion itself, apart from the
# recursion limit and far below what a stack holds.
C_RECURSION_BOUNDED = sys.version_info >= (3, 12)
# Whichever ends the recursion, the stack check or the interpreter's limit.
TOO_DEEP = support.per_interpreter('RuntimeError', 'RecursionError') + ': maximum recursion depth exceeded'


def child_source(body, limit, stack):
    cycle = 'def cycle():\n' + ''.join('    %s\n' % line for line in textwrap.dedent(body).splitlines())
    return PRELUDE + cycle + RUN.replace('LIMIT', str(limit)).replace('STACK', str(stack))


def start(body, limit, stack=0, unlimited=False):
    env = dict(os.environ)
    env['PYTHONPATH'] = support.TREE_DIR
    limits = (lambda: resource.setrlimit(resource.RLIMIT_STACK, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))) \
        if unlimited else None
    return subprocess.Popen([support.PYTHON, '-c', child_source(body, limit, stack)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, preexec_fn=limits)


def reference_pass():
    """The painter calls of the after-pass, made by a child that never recursed."""
    rc, out, err = support.run_python(child_source('pass', 1000, 0))
    assert rc == 0, err
    return out.split('; then ', 1)[1]


class DeepRecursionTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.after = reference_pass()

    def check(self, runs):
        """runs: [(label, process)]; each must end its cycle in TOO_DEEP.
        Returns the message and the number of levels of each."""
        ends = []
        for label, proc in runs:
            out, err = [support.native(data) for data in proc.communicate()]
            self.assertEqual(0, proc.returncode, '%s: exit status %d\n%s' % (label, proc.returncode, err[-3000:]))
            outcome, rest = out.split(' after ', 1)
            self.assertEqual(TOO_DEEP, outcome[:len(TOO_DEEP)], label + ': ' + out)
            self.assertEqual(self.after, rest.split('; then ', 1)[1], label)
            ends.append((outcome, int(rest.split(' levels', 1)[0])))
        return ends

    def test_cycles_raise_at_any_recursion_limit(self):
        self.check([('%s at %d' % (name, limit), start(body, limit)) for name, body in CYCLES for limit in LIMITS])

    def test_cycles_raise_in_a_thread_with_a_small_stack(self):
        self.check([('%s in a 256 KiB thread' % name, start(body, 1000000, stack=256 * 1024))
                    for name, body in CYCLES])

    def test_unlimited_stack_reaches_the_interpreter_limit(self):
        # With no stack rlimit the interpreter's own limit ends the cycle (two
        # counted frames a level), 30000 levels deep: several times what an
        # 8 MiB stack holds, so the check did not refuse early.
        name, body = CYCLES[0]
        [(_, levels)] = self.check([(name + ' on an unlimited stack', start(body, 60000, unlimited=True))])
        if C_RECURSION_BOUNDED:
            # There the interpreter's bound ends it, whatever the stack.
            [(_, bounded)] = self.check([(name + ' on the default stack', start(body, 60000))])
            self.assertEqual(bounded, levels)
        else:
            self.assertGreater(levels, 29000)


if __name__ == '__main__':
    unittest.main()
