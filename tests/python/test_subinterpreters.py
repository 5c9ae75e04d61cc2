"""Both modules live in one interpreter per process, the first to make them:
an import in any other interpreter fails with a clean ImportError, leaves
nothing in that interpreter's sys.modules and leaves the first interpreter's
modules as they were. Each case runs in a child process (a crash shows as its
exit status); Python 2's Py_NewInterpreter is covered by the C++ tests."""
import ast
import os
import subprocess
import sys
import unittest

import support

PRELUDE = r'''
import ast, os, sys
try:
    import _xxsubinterpreters as interpreters
except ImportError:
    import _interpreters as interpreters
if hasattr(interpreters, 'new_config'):
    KINDS = {'legacy': lambda: interpreters.create('legacy'), 'isolated': lambda: interpreters.create('isolated')}
elif sys.version_info >= (3, 12):
    KINDS = {'legacy': lambda: interpreters.create(isolated=False), 'isolated': interpreters.create}
else:
    KINDS = {'legacy': interpreters.create}

READ, WRITE = os.pipe()
SUB = """
import os, sys
result = None
try:
%s
except BaseException as e:
    result = (type(e).__name__, str(e), %r in sys.modules)
os.write(%d, repr(result).encode())
"""

def in_sub(kind, body, module=''):
    """Runs body (which may set `result`) in a new interpreter of `kind` and
    destroys it; returns the result."""
    script = SUB % (''.join('    %s\n' % line for line in body.splitlines()), module, WRITE)
    sub = KINDS[kind]()
    try:
        interpreters.run_string(sub, script)
    finally:
        interpreters.destroy(sub)
    return ast.literal_eval(os.read(READ, 65536).decode())

def attempt(module):
    """Imports module here: ('ok',), or the failure and whether it stayed in sys.modules."""
    try:
        __import__(module)
    except Exception as e:
        return (type(e).__name__, str(e), module in sys.modules)
    return ('ok',)

def rss():
    with open('/proc/self/statm') as f:
        return int(f.read().split()[1]) * os.sysconf('SC_PAGE_SIZE')

PARENTS = 'import api, plugin.deformRegion'

def refused(module):
    """A sub-interpreter's body importing module after its parents."""
    return '%s\nimport %s\nresult = ("imported", %r in sys.modules)\n' % (PARENTS, module, module)
'''

# What the main interpreter runs after every cycle: its results, read through
# its own namespace (a painter and a deform rebound there must be the ones used).
RESULTS = {
    'api.vorlith': '''
from api import vorlith
from editor.painters import RecordingPainter
from editor.window import EditorWindow
from panda3d.core import PNMBrush, Vec2
pen = PNMBrush.makeSpot((1, 0, 0, 1), 1, False)
win = EditorWindow(16, 8)

def results():
    made = []
    def painter(image):
        made.append(RecordingPainter(image))
        return made[-1]
    vorlith.PNMPainter, old = painter, vorlith.PNMPainter
    try:
        vorlith.drawTex(win, [vorlith.lineDrawer(Vec2(0.9, 0.1), Vec2(0.1, 0.2), pen),
                              vorlith.dotDrawer([Vec2(0.0, 0.5)], pen, 2)])
    finally:
        vorlith.PNMPainter = old
    d = vorlith.wrapSubtract(Vec2(0.95, 0.2), Vec2(0.05, 0.1))
    return [(name, tuple('pen' if a is pen else a for a in args)) for name, args in made[0].calls], d[0], d[1]
''',
    'plugin.deformRegion.quandel': '''
from plugin.deformRegion import quandel

class Host(object):
    def __init__(self, **attrs):
        self.__dict__.update(attrs)

def results():
    seen = []
    quandel.deform, old = Host(sandDeform=lambda *args: seen.append(args)), quandel.deform
    try:
        quandel.apply(None, None, 'mesh', 'region', 0.1, 0.25)
    finally:
        quandel.deform = old
    return seen, quandel.filterMeshes(['a', 'b'], Host(meshes=[1]))
''',
}

CYCLES = '''
module = sys.modules[MODULE]
expected = results()
in_sub('legacy', 'pass')  # whatever a first interpreter loads in this one
modules = dict((k, id(v)) for k, v in sys.modules.items())
namespace = dict((k, id(v)) for k, v in vars(module).items())
refusal = ('ImportError', 'module %s can be loaded in only one interpreter of a process, '
           'and another interpreter of this process has loaded it' % MODULE, False)

def cycle(kind):
    outcome = in_sub(kind, refused(MODULE), MODULE)
    if kind == 'isolated':
        assert outcome[0] == 'ImportError' and not outcome[2], outcome
    else:
        assert outcome == refusal, outcome
    assert dict((k, id(v)) for k, v in sys.modules.items()) == modules, 'sys.modules changed'
    assert dict((k, id(v)) for k, v in vars(module).items()) == namespace, 'module globals changed'
    assert results() == expected, results()

for _ in range(10):
    if 'isolated' in KINDS:
        cycle('isolated')
for _ in range(WARM):
    cycle('legacy')
before = rss()
for _ in range(COUNT):
    cycle('legacy')
print(rss() - before)
'''

BASELINE = '''
for _ in range(WARM):
    in_sub('legacy', PARENTS)
before = rss()
for _ in range(COUNT):
    in_sub('legacy', PARENTS)
print(rss() - before)
'''

# A first interpreter other than the main one: it has the modules, working;
# once it is gone, nobody else may load them.
SUB_FIRST = '''
first = in_sub('legacy', """
from api import vorlith
from plugin.deformRegion import quandel
from panda3d.core import Vec2
d = vorlith.wrapSubtract(Vec2(0.95, 0.2), Vec2(0.05, 0.1))
result = (round(d[0], 6), round(d[1], 6), quandel.filterMeshes(['a'], type('S', (), {'meshes': [0]})))
""")
print(repr((first, attempt('api.vorlith'), attempt('plugin.deformRegion.quandel'),
            in_sub('legacy', refused('api.vorlith'), 'api.vorlith'))))
'''

# The main interpreter's first import fails; it is still the one the module
# is for: another interpreter is refused, and the main one's next import works.
MAIN_FAILS_FIRST = '''
import types
sys.modules['api.model.model'] = types.ModuleType('api.model.model')
failed = attempt(MODULE)
del sys.modules['api.model.model']
other = in_sub('legacy', refused(MODULE), MODULE)
print(repr((failed[0], other, attempt(MODULE))))
'''

COUNT = 1000
WARM = 50
# Growth beyond the baseline's allowed over the 1,000 cycles: the noise of the
# resident size, far below what keeping a module or namespace a cycle costs.
SLACK = 2 * 1024 * 1024
LIMIT_SECONDS = 900
HAVE_SUBINTERPRETERS = sys.version_info >= (3, 9)
SANITIZED = bool(os.environ.get('SANITIZED'))


def start(source, module=''):
    env = dict(os.environ)
    env['PYTHONPATH'] = support.TREE_DIR
    code = 'MODULE, WARM, COUNT = %r, %d, %d\n' % (module, WARM, COUNT) + PRELUDE + source
    return subprocess.Popen([support.PYTHON, '-c', code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def finish(test, proc, label):
    try:
        out, err = [support.native(data) for data in proc.communicate(timeout=LIMIT_SECONDS)]
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise AssertionError('%s: no end after %d s' % (label, LIMIT_SECONDS))
    test.assertEqual(0, proc.returncode, '%s: exit status %d\n%s' % (label, proc.returncode, err[-3000:]))
    return out.strip().splitlines()[-1]


@unittest.skipUnless(HAVE_SUBINTERPRETERS, 'Python 2 has no sub-interpreters from Python code (see the C++ tests)')
class SubinterpreterTest(unittest.TestCase):
    longMessage = True

    def test_other_interpreters_are_refused_and_the_main_one_kept(self):
        runs = [(module, start(RESULTS[module] + CYCLES, module)) for module in sorted(RESULTS)]
        baseline = start(BASELINE)
        grown = dict((module, int(finish(self, proc, module))) for module, proc in runs)
        allowed = int(finish(self, baseline, 'baseline')) + SLACK
        if SANITIZED:
            return  # the sanitizer's allocator holds on to freed memory: the resident size says nothing
        for module, growth in sorted(grown.items()):
            self.assertLessEqual(growth, allowed, '%s: grew %d bytes in %d cycles' % (module, growth, COUNT))

    def test_a_first_subinterpreter_keeps_the_modules(self):
        first, vorlith, quandel, later = ast.literal_eval(finish(self, start(SUB_FIRST), 'sub first'))
        self.assertEqual((-0.1, 0.1, ['a']), first)
        for module, outcome in [('api.vorlith', vorlith), ('plugin.deformRegion.quandel', quandel),
                                ('api.vorlith', later)]:
            self.assertEqual(('ImportError', False), (outcome[0], outcome[2]), outcome)
            self.assertIn('module %s can be loaded in only one interpreter' % module, outcome[1])

    def test_a_failed_first_import_keeps_the_module_for_its_interpreter(self):
        for module in sorted(RESULTS):
            failed, refused, retried = ast.literal_eval(finish(self, start(MAIN_FAILS_FIRST, module), module))
            self.assertNotEqual('ok', failed, module)
            self.assertEqual(('ImportError', False), (refused[0], refused[2]), refused)
            self.assertEqual(('ok',), retried, module)


if __name__ == '__main__':
    unittest.main()
