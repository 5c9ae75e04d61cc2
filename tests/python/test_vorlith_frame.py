"""api.vorlith as imported: its namespace, docstrings, C-level entry table and
exported symbols."""
import ctypes
import subprocess
import types
import unittest

import api.vorlith as vorlith
import panda3d.core

from support import PY3, built_path, builtins, native

# Every entry the initialiser makes, in the order it makes them.
NAMESPACE = ['__builtins__', '__pyx_capi__', 'PNMPainter', 'Vec2',
             'wrapSubtract', 'scaleToTex', '_wrapSubtract', '_drawline', 'lineDrawer',
             'dotDrawer', 'splineSplit', 'splineRegionDrawer', 'Transformer', 'drawTex',
             '__test__']
FUNCTIONS = ['wrapSubtract', 'scaleToTex', '_wrapSubtract', '_drawline', 'lineDrawer',
             'dotDrawer', 'splineSplit', 'splineRegionDrawer', 'drawTex']
# Made by the interpreter: on Python 2 __name__, __doc__ and __package__
# before the initialiser runs, __file__ after it returns; on Python 3 the
# module and its import record (__spec__) are made first, with all of them.
if PY3:
    INTERPRETER_BEFORE = ['__name__', '__doc__', '__package__', '__loader__', '__spec__', '__file__']
    INTERPRETER_AFTER = []
else:
    INTERPRETER_BEFORE = ['__name__', '__doc__', '__package__']
    INTERPRETER_AFTER = ['__file__']

DOCSTRINGS = {
    'scaleToTex':
        "scaleToTex(p, win)\n\n"
        "    converts a vector describing a delta (praabably from wrapSubtract) into pixel units.\n"
        "    This is pretty much only useful for getting distances in texture pixels between points on a model.\n"
        "    Useful for things like seeing if the user clicked near enough to a drawn dot to be on it.\n"
        "    ",
    '_wrapSubtract': "_wrapSubtract(p1, p2, transformer)",
    '_drawline': "_drawline(painter, p1, p2, transformer)",
    'lineDrawer':
        "lineDrawer(p1, p2, pen)\n\n"
        "    returns a callable (closure) for drawing lines. Use result as a drawer with drawTex\n\n"
        "    This handels wrapping if appropiate,\n"
        "    which means if you auctualy wish to draw the long way around a loop,\n"
        "    you need to break up the line into multiple lines.\n"
        "    ",
    'dotDrawer':
        "dotDrawer(points, pen, penSize)\n\n"
        "    returns a callable (closure) for drawing dots. Use result as a drawer with drawTex\n"
        "    ",
    'splineSplit':
        "splineSplit(list vecs, bool wrapX, float tension=0.0, int steps=40)\n\n"
        "    Takes a list of points defining a closed loop, and subdivides it using a Cardinal spline.\n"
        "    ",
    'splineRegionDrawer':
        "splineRegionDrawer(points, pen, float tension=0.0)\n\n"
        "    returns a callable (closure) for drawing closed spline based loops. Use result as a drawer with drawTex\n"
        "    ",
    'drawTex':
        "drawTex(win, drawers)\n\n"
        "    drawers should be an iterable of drawers (see dotDrawer, lineDrawer etc)\n"
        "    redraws the texture for the model in the passed window using the drawers (in order)\n\n"
        "    Should be called from drawTexture event\n"
        "    ",
    'Transformer':
        "\n    Used to transform data in the projected coordinate system to the texture one (uv)\n"
        "    Used by drawTex\n"
        "    ",
    'Transformer.__init__': "Transformer.__init__(self, call, wrapX, width)",
    'Transformer.__call__': "Transformer.__call__(self, p)",
}

SIGNATURES = {
    'cWrapSubtract':
        "struct __pyx_t_3api_5model_5model_vec2 (struct __pyx_t_3api_5model_5model_vec2, "
        "struct __pyx_t_3api_5model_5model_vec2)",
    'cWrapSubtractInPlace':
        "void (struct __pyx_t_3api_5model_5model_vec2, struct __pyx_t_3api_5model_5model_vec2, "
        "struct __pyx_t_3api_5model_5model_vec2 *)",
}


def lookup(dotted):
    obj = vorlith
    for part in dotted.split('.'):
        obj = getattr(obj, part)
    return obj


def capsule_api():
    api = ctypes.pythonapi
    api.PyCapsule_GetName.restype = ctypes.c_char_p
    api.PyCapsule_GetName.argtypes = [ctypes.py_object]
    api.PyCapsule_GetPointer.restype = ctypes.c_void_p
    api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    return api


class NamespaceTest(unittest.TestCase):

    def test_holds_exactly_the_module_entries(self):
        self.assertEqual(sorted(NAMESPACE + INTERPRETER_BEFORE + INTERPRETER_AFTER), sorted(vorlith.__dict__))
        self.assertEqual('api.vorlith', vorlith.__name__)
        self.assertIsNone(vorlith.__doc__)

    def test_entries_are_what_they_say(self):
        self.assertIs(builtins, vorlith.__dict__['__builtins__'])
        self.assertIs(panda3d.core.PNMPainter, vorlith.PNMPainter)
        self.assertIs(panda3d.core.Vec2, vorlith.Vec2)
        self.assertIs(dict, type(vorlith.__test__))
        self.assertEqual({}, vorlith.__test__)
        for name in FUNCTIONS:
            f = getattr(vorlith, name)
            self.assertIs(types.BuiltinFunctionType, type(f), name)
            self.assertEqual(name, f.__name__)
            if PY3:
                self.assertEqual(name, f.__qualname__)
            self.assertEqual('api.vorlith', f.__module__, name)
        self.assertIs(type, type(vorlith.Transformer))
        self.assertEqual((object,), vorlith.Transformer.__bases__)
        self.assertEqual('api.vorlith', vorlith.Transformer.__module__)
        for name in ['__name__', '__module__'] + (['__qualname__'] if PY3 else []):
            self.assertIs(str, type(getattr(vorlith.Transformer, name)), name)
        for f in [getattr(vorlith, name) for name in FUNCTIONS] + [vorlith.Transformer.__dict__['__init__']]:
            self.assertIs(str, type(f.__name__), f)
            self.assertIs(str, type(f.__module__), f)
            self.assertIs(str, type(f.__doc__), f)
        self.assertEqual([str] * 2, [type(k) for k in vorlith.__pyx_capi__])

    def test_entries_were_made_in_order(self):
        # A plain dict iterates in an order that follows its insertion history
        # wherever keys collide: replaying the expected insertions into a new
        # dict must give the module dict's own order.
        replay = {}
        for key in INTERPRETER_BEFORE + NAMESPACE + INTERPRETER_AFTER:
            replay[key] = None
        self.assertEqual(list(replay), list(vorlith.__dict__))

    def test_module_functions_do_not_bind_as_methods(self):
        class Host(object):
            f = vorlith.wrapSubtract
        self.assertIs(vorlith.wrapSubtract, Host().f)
        self.assertIs(vorlith.wrapSubtract, Host.f)

    def test_docstrings(self):
        self.assertEqual("wrapSubtract(p1, p2, bool wrapX=True)",
                         vorlith.wrapSubtract.__doc__.split('\n')[0])
        self.assertTrue(vorlith.wrapSubtract.__doc__.split('\n', 1)[1].strip())
        for name, doc in sorted(DOCSTRINGS.items()):
            self.assertEqual(doc, lookup(name).__doc__, name)


class CapiTest(unittest.TestCase):

    def test_exactly_the_two_entry_points_under_their_signatures(self):
        capi = vorlith.__pyx_capi__
        self.assertIs(dict, type(capi))
        self.assertEqual(sorted(SIGNATURES), sorted(capi))
        api = capsule_api()
        for key, signature in SIGNATURES.items():
            self.assertEqual('PyCapsule', type(capi[key]).__name__)
            name = signature.encode('ascii')  # compared byte for byte
            self.assertEqual(name, api.PyCapsule_GetName(capi[key]), key)
            self.assertTrue(api.PyCapsule_GetPointer(capi[key], name), key)


class ExportsTest(unittest.TestCase):

    def test_each_product_exports_only_its_initialiser(self):
        prefix = 'PyInit_' if PY3 else 'init'
        for rel, init in [('api/vorlith.so', prefix + 'vorlith'),
                          ('plugin/deformRegion/quandel.so', prefix + 'quandel')]:
            out = native(subprocess.check_output(['nm', '-D', '--defined-only', built_path(rel)]))
            symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
            self.assertEqual([init], symbols, rel)


if __name__ == '__main__':
    unittest.main()
