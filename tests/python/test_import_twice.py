"""Importing each module twice in one process against each broken host: the
second import fails just as the first did (the initialiser runs again and
leaves no module behind), or succeeds once the host has been mended."""
import ast
import shutil
import unittest

import support
import test_quandel_import as quandel_hosts
from support import no_module
import test_vorlith_init as vorlith_hosts

TWICE = '''
import sys
%s

def attempt():
    try:
        import %s
    except Exception as e:
        return (type(e).__name__, str(e), %r in sys.modules)
    return ('ok',)

first = attempt()
second = attempt()
%s
print(repr((first, second, attempt())))
'''

VORLITH = 'api.vorlith'
QUANDEL = 'plugin.deformRegion.quandel'


def run_twice(root, module, mend='', prelude=''):
    rc, out, err = support.run_python(TWICE % (prelude, module, module, mend), path_first=root)
    if rc != 0:
        raise AssertionError('the importing process failed (%d):\n%s' % (rc, err))
    return ast.literal_eval(out.strip().splitlines()[-1])


def quandel_host(changes):
    files = dict(quandel_hosts.HOST)
    for path, text in changes.items():
        if text is None:
            del files[path]
        else:
            files[path] = text
    root = support.make_tree(files)
    support.link_built(root, 'plugin/deformRegion/quandel.so')
    return root


# Mends made between the second and the third import.
UNNAMED_CAPSULE = """
import ctypes
new = ctypes.pythonapi.PyCapsule_New
new.restype, new.argtypes = ctypes.py_object, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
table = ctypes.create_string_buffer(16)
vtable = new(ctypes.addressof(table), None, None)
"""

MEND_MUTABLE_MESH = UNNAMED_CAPSULE + """
class MutableMesh(object):
    __slots__ = tuple('s%%d' %% i for i in range(%d))
MutableMesh.__pyx_vtable__ = vtable
sys.modules['api.model.model'].MutableMesh = MutableMesh
""" % ((vorlith_hosts.SIZE - object.__basicsize__) // 8)

VORLITH_MENDS = {
    'no MutableMesh': MEND_MUTABLE_MESH,
    'named capsule': UNNAMED_CAPSULE + "sys.modules['api.model.model'].MutableMesh.__pyx_vtable__ = vtable",
    'no PNMPainter': "sys.modules['panda3d.core'].PNMPainter = type('PNMPainter', (object,), {})",
}


class VorlithImportTwiceTest(unittest.TestCase):

    def test_every_failure_repeats_or_clears_once_mended(self):
        for case, files, prelude, exc, message, _ in vorlith_hosts.FAILURES:
            if case == 'no Vec2':  # shown twice and mended by test_vorlith_init
                continue
            root = vorlith_hosts.host_tree(files, real_model=case != 'no model module')
            try:
                mend = VORLITH_MENDS.get(case, '')
                first, second, third = run_twice(root, VORLITH, mend, prelude)
            finally:
                shutil.rmtree(root)
            self.assertEqual((exc, message, False), first, case)
            self.assertEqual(first, second, case)
            self.assertEqual(('ok',) if mend else first, third, case)


MISSING_LPOINT2F = 'import hostlog\nhostlog.names.append(__name__)\nclass LPoint3f(object):\n    pass\n'

# (case, host changes, (exception, message), mend or '') for the rows that
# test_quandel_import does not already import twice.
QUANDEL_ROWS = [
    ('no api.model.model', {'api/model/model.py': None}, no_module('api.model.model'), ''),
    ('no panda3d.core', {'panda3d/core.py': None}, no_module('panda3d.core'), ''),
    ('no api.utils', {'api/utils.py': None}, no_module('api.utils'),
     "import types, api; api.utils = sys.modules['api.utils'] = types.ModuleType('api.utils')"),
    ('no deform', {'plugin/deformRegion/deform.py': None}, no_module('deform'),
     "import types; sys.modules['deform'] = types.ModuleType('deform'); sys.modules['deform'].OSRegion = 'top'"),
    ('no api.region_state_pb2', {'api/region_state_pb2.py': None}, no_module('api.region_state_pb2'), ''),
    ('no LPoint2f', {'panda3d/core.py': MISSING_LPOINT2F}, ('ImportError', 'cannot import name LPoint2f'),
     "sys.modules['panda3d.core'].LPoint2f = type('LPoint2f', (object,), {})"),
]


class QuandelImportTwiceTest(unittest.TestCase):

    def test_every_failure_repeats_or_clears_once_mended(self):
        for case, changes, error, mend in QUANDEL_ROWS:
            root = quandel_host(changes)
            try:
                first, second, third = run_twice(root, QUANDEL, mend)
            finally:
                shutil.rmtree(root)
            self.assertEqual(error + (False,), first, case)
            self.assertEqual(first, second, case)
            self.assertEqual(('ok',) if mend else first, third, case)


if __name__ == '__main__':
    unittest.main()
