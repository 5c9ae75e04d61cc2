"""Importing api.vorlith against broken host trees: each failure of the
initialiser, what it leaves behind, and importing again once the host is mended."""
import ast
import shutil
import unittest

import api.model.model
import support
from support import PY3, link_built, make_tree, mesh_model_source, no_module, no_module_attribute, run_python

SIZE = api.model.model.MutableMesh.__basicsize__
INTERPRETER = {'__name__', '__doc__', '__package__', '__file__'} | ({'__loader__', '__spec__'} if PY3 else set())

# Imports the module and prints what the failure looked like: exception type
# and text, the initialiser's traceback entries (file, name), the namespace as
# the failing initialiser left it (its entry's frame globals), and whether the
# module is still in sys.modules.
PROBE = """
import sys, traceback
%s
try:
    import api.vorlith
except Exception as e:
    globals().get('mend', lambda: None)()  # what the code run first broke, for the traceback module
    tb = sys.exc_info()[2]
    entries = [(f, n, l > 0) for f, l, n, _ in traceback.extract_tb(tb) if n.startswith('init ')]
    left = None
    while tb is not None:
        if tb.tb_frame.f_code.co_name == 'init api.vorlith':
            left = sorted(tb.tb_frame.f_globals)
        tb = tb.tb_next
    print(repr((type(e).__name__, str(e), entries, left, 'api.vorlith' in sys.modules)))
else:
    print(repr(None))
"""

NO_PANDA = {'panda3d/__init__.py': ''}


def panda(source):
    return {'panda3d/__init__.py': '', 'panda3d/core.py': source}


def model(source):
    return {'api/model/model.py': source}


def host_tree(files, real_model=True):
    """api.vorlith from the build beside the given host files; the real
    api.model.model stand-in unless the files bring their own."""
    base = {'api/__init__.py': '', 'api/model/__init__.py': ''}
    base.update(files)
    root = make_tree(base)
    link_built(root, 'api/vorlith.so')
    if real_model and 'api/model/model.py' not in files:
        link_built(root, 'api/model/model.so')
    return root


def run_in(root, code):
    rc, out, err = run_python(code, path_first=root)
    if rc != 0:
        raise AssertionError('subprocess failed:\n' + err)
    return ast.literal_eval(out.strip().splitlines()[-1])


BEFORE_MESH = ['__builtins__', '__pyx_capi__']

# (case, host files, code run first, exception, message, namespace entries left)
FAILURES = [
    ('model raises', model("raise RuntimeError('host model broken')\n"), '',
     'RuntimeError', 'host model broken', BEFORE_MESH),
    ('no model module', {}, '',
     no_module('api.model.model')[0], no_module('api.model.model')[1], BEFORE_MESH),
    ('no MutableMesh', model("vertices = []\n"), '',
     'AttributeError', no_module_attribute('api.model.model', 'MutableMesh'), BEFORE_MESH),
    ('not a type', model("MutableMesh = 42\n"), '',
     'TypeError', 'api.model.model.MutableMesh is not a type object', BEFORE_MESH),
    ('larger', model(mesh_model_source(SIZE + 8)), '',
     'ValueError', 'api.model.model.MutableMesh has the wrong size, try recompiling. '
                   'Expected %d, got %d' % (SIZE, SIZE + 8), BEFORE_MESH),
    ('smaller', model(mesh_model_source(SIZE - 8)), '',
     'ValueError', 'api.model.model.MutableMesh has the wrong size, try recompiling. '
                   'Expected %d, got %d' % (SIZE, SIZE - 8), BEFORE_MESH),
    ('no vtable', model(mesh_model_source(SIZE, vtable=None)), '',
     'KeyError', "'__pyx_vtable__'", BEFORE_MESH),
    ('vtable only on a base', model(mesh_model_source(SIZE, base_holds_vtable=True)), '',
     'KeyError', "'__pyx_vtable__'", BEFORE_MESH),
    ('named capsule', model(mesh_model_source(SIZE, vtable="capsule('vtable')")), '',
     'ValueError', 'PyCapsule_GetPointer called with incorrect name', BEFORE_MESH),
    ('not a capsule', model(mesh_model_source(SIZE, vtable="5")), '',
     'ValueError', 'PyCapsule_GetPointer called with invalid PyCapsule object', BEFORE_MESH),
    ('no panda3d.core', NO_PANDA, '',
     no_module('panda3d.core')[0], no_module('panda3d.core')[1], BEFORE_MESH),
    ('no PNMPainter', panda("class Vec2(object): pass\n"), '',
     'ImportError', 'cannot import name PNMPainter', BEFORE_MESH),
    ('no Vec2', panda("class PNMPainter(object): pass\n"), '',
     'ImportError', 'cannot import name Vec2', BEFORE_MESH + ['PNMPainter']),
    ('no builtin object', {},
     'import %s as b; kept = b.object; del b.object\ndef mend(): b.object = kept' % support.builtins.__name__,
     'NameError', "name 'object' is not defined", ['__builtins__']),
]


class InitFailureTest(unittest.TestCase):

    def test_failure_table(self):
        for case, files, prelude, exc, message, left in FAILURES:
            root = host_tree(files, real_model=case != 'no model module')
            try:
                got = run_in(root, PROBE % prelude)
            finally:
                shutil.rmtree(root)
            self.assertIsNotNone(got, case)
            name, text, entries, namespace, still_loaded = got
            self.assertEqual((exc, message), (name, text), case)
            self.assertEqual([('api\\vorlith.cpp', 'init api.vorlith', True)], entries, case)
            self.assertEqual(sorted(left), sorted(set(namespace) - INTERPRETER), case)
            self.assertFalse(still_loaded, case)

    def test_import_runs_again_after_a_failure(self):
        root = host_tree(panda("class PNMPainter(object): pass\n"))
        try:
            got = run_in(root, """
                import sys
                def attempt():
                    try:
                        import api.vorlith
                    except ImportError as e:
                        return str(e)
                    return 'imported'
                first, second = attempt(), attempt()
                import panda3d.core
                class Vec2(object): pass
                panda3d.core.Vec2 = Vec2
                third = attempt()
                import api.vorlith
                print(repr((first, second, third, api.vorlith.Vec2 is Vec2,
                            sorted(api.vorlith.__pyx_capi__), api.vorlith.wrapSubtract(0.9, 0.1, False))))
                """)
        finally:
            shutil.rmtree(root)
        self.assertEqual(('cannot import name Vec2', 'cannot import name Vec2', 'imported', True,
                          ['cWrapSubtract', 'cWrapSubtractInPlace'], 0.9 - 0.1), got)

    def test_a_replaced_module_entry_is_left_alone(self):
        root = host_tree(panda("import sys\nsys.modules['api.vorlith'] = 'replacement'\n"
                               "class PNMPainter(object): pass\n"))
        try:
            got = run_in(root, """
                import sys
                try:
                    import api.vorlith
                except ImportError:
                    pass
                print(repr(sys.modules.get('api.vorlith')))
                """)
        finally:
            shutil.rmtree(root)
        # Python 3's import machinery itself drops the entry of a failed import.
        self.assertEqual(None if PY3 else 'replacement', got)

    def test_matching_version_does_not_warn(self):
        rc, out, err = run_python('import api.vorlith', args=['-W', 'error'])
        self.assertEqual(0, rc, err)

    def test_importing_again_after_the_entry_was_dropped_gives_a_whole_module(self):
        got = run_in(None, """
            import sys
            import api.vorlith as first
            names = sorted(vars(first))
            del sys.modules['api.vorlith']
            import api.vorlith as second
            print(repr((second is sys.modules['api.vorlith'], names == sorted(vars(second)),
                        sorted(second.__pyx_capi__), second.wrapSubtract(0.9, 0.1, False),
                        second.Transformer(len, True, 3)('abcd'))))
            """)
        self.assertEqual((True, True, ['cWrapSubtract', 'cWrapSubtractInPlace'], 0.9 - 0.1, 4), got)

    @unittest.skipUnless(PY3, 'module specs are Python 3 import machinery')
    def test_spec_loader_and_package_are_set_before_the_imports_run(self):
        # panda3d.core is imported by the initialiser: it sees what import has set by then.
        root = host_tree(panda("import sys\n"
                               "m = sys.modules['api.vorlith']\n"
                               "seen = (m.__name__, m.__spec__.name, m.__loader__ is m.__spec__.loader,\n"
                               "        m.__package__, m.__spec__.origin == m.__file__)\n"
                               "class PNMPainter(object): pass\n"
                               "class Vec2(object): pass\n"))
        try:
            got = run_in(root, """
                import api.vorlith, panda3d.core
                print(repr(panda3d.core.seen))
                """)
        finally:
            shutil.rmtree(root)
        self.assertEqual(('api.vorlith', 'api.vorlith', True, 'api', True), got)


if __name__ == '__main__':
    unittest.main()
