"""Importing plugin.deformRegion.quandel against small host trees made here:
what the initialiser binds, in which order, and how each broken host fails it."""
import ast
import shutil
import unittest

import support
from api.model import model as real_model
from support import PY3, no_module, no_module_attribute

# The MutableMesh record size the modules are built against (the real host is
# built from the same declarations). A Python class with __slots__ fakes a
# type of any size: each slot adds one pointer to object's instance size.
BUILT_SIZE = real_model._instanceSize()
POINTER = 8
MATCHING_SLOTS = (BUILT_SIZE - object.__basicsize__) // POINTER

FAKE_MODEL = '''
import ctypes
import hostlog
hostlog.names.append(__name__)

_new = ctypes.pythonapi.PyCapsule_New
_new.restype = ctypes.py_object
_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
_table = ctypes.create_string_buffer(16)


class MutableMesh(object):
    __slots__ = tuple('s%%d' %% i for i in range(%(slots)d))

%(vtable)s
'''

UNNAMED_VTABLE = 'MutableMesh.__pyx_vtable__ = _new(ctypes.addressof(_table), None, None)'


def fake_model(slots=MATCHING_SLOTS, vtable=UNNAMED_VTABLE):
    return FAKE_MODEL % {'slots': slots, 'vtable': vtable}


def logged(body=''):
    return 'import hostlog\nhostlog.names.append(__name__)\n' + body


# A complete host: each module logs its import; getBase records which names
# the module namespace holds at the moment it is called.
HOST = {
    'hostlog.py': 'names = []\nseen = None\n',
    'api/__init__.py': '',
    'api/model/__init__.py': '',
    'api/model/model.py': fake_model(),
    'api/utils.py': logged(),
    'api/region_state_pb2.py': logged('class MergeState(object):\n    pass\n'),
    'panda3d/__init__.py': '',
    'panda3d/core.py': logged('class LPoint2f(object):\n    pass\n\nclass LPoint3f(object):\n    pass\n'),
    'zembra/__init__.py': '',
    'zembra/pandabase.py': logged('''
import sys

def getBase():
    q = sys.modules['plugin.deformRegion.quandel']
    hostlog.seen = sorted(k for k in vars(q) if not k.startswith('__'))
    return 'the base'
'''),
    'plugin/__init__.py': '',
    'plugin/deformRegion/__init__.py': '',
    'plugin/deformRegion/deform.py': logged('OSRegion = "sibling"\n'),
}

# Imports the module twice (the second attempt shows what a failed first one
# left behind), runs `mend`, then imports once more; prints one outcome a line.
PROBE = '''
import sys, traceback

def attempt():
    try:
        import plugin.deformRegion.quandel as q
    except Exception as e:
        # [0] is this frame; the initialiser's entry comes next, then any host frames.
        entry = traceback.extract_tb(sys.exc_info()[2])[1]
        return (type(e).__name__, str(e), entry[0], entry[2],
                'plugin.deformRegion.quandel' in sys.modules)
    return ('ok', q.deform.OSRegion)

print(repr(attempt()))
print(repr(attempt()))
%s
print(repr(attempt()))
'''

INIT_ENTRY = ('plugin\\deformRegion\\quandel.cpp', 'init plugin.deformRegion.quandel')


class ImportTest(unittest.TestCase):
    longMessage = True

    def host(self, changes=None):
        """A host tree with files replaced (path: source) or taken out (path: None)."""
        files = dict(HOST)
        for path, text in (changes or {}).items():
            if text is None:
                del files[path]
            else:
                files[path] = text
        root = support.make_tree(files)
        self.addCleanup(shutil.rmtree, root)
        support.link_built(root, 'plugin/deformRegion/quandel.so')
        return root

    def run_in(self, root, code):
        rc, out, err = support.run_python(code, path_first=root)
        self.assertEqual(0, rc, err)
        return [ast.literal_eval(line) for line in out.splitlines()]

    def test_namespace_is_bound_in_order(self):
        root = self.host()
        out, = self.run_in(root, '''
            import sys, hostlog, %s as builtins
            import plugin.deformRegion.quandel as q
            m = sys.modules
            print(repr({
                'log': hostlog.names,
                'seen by getBase': hostlog.seen,
                'names': sorted(vars(q)),
                'bound': [q.api is m['api'], q.proto is m['api.region_state_pb2'],
                          q.deform is m['plugin.deformRegion.deform'], q.time is m['time'],
                          q.LPoint2f is m['panda3d.core'].LPoint2f,
                          q.LPoint3f is m['panda3d.core'].LPoint3f,
                          q.getBase is m['zembra.pandabase'].getBase,
                          q.__builtins__ is builtins],
                'values': [q.OSRegion, q.base, q.sandingRegion, q.__doc__, q.__name__],
                'functions': [(f.__name__, f.__module__, f.__doc__) for f in
                              (q.filterMeshes, q.isApex, q.MKSandingRegion, q.GETSandingRegion,
                               q.SandingRegionDealloc, q.apply)],
            }))
        ''' % support.builtins.__name__)
        self.assertEqual(['api.model.model', 'api.utils', 'plugin.deformRegion.deform',
                          'api.region_state_pb2', 'panda3d.core', 'zembra.pandabase'], out['log'])
        self.assertEqual(['LPoint2f', 'LPoint3f', 'OSRegion', 'api', 'deform', 'getBase', 'proto', 'time'],
                         out['seen by getBase'])
        self.assertEqual(sorted(['GETSandingRegion', 'LPoint2f', 'LPoint3f', 'MKSandingRegion', 'OSRegion',
                                 'SandingRegionDealloc', '__builtins__', '__doc__', '__file__', '__name__',
                                 '__package__', 'api', 'apply', 'base', 'deform', 'filterMeshes', 'getBase',
                                 'isApex', 'proto', 'sandingRegion', 'time'] +
                                (['__loader__', '__spec__'] if PY3 else [])), out['names'])
        self.assertEqual([True] * 8, out['bound'])
        self.assertEqual(['sibling', 'the base', None, None, 'plugin.deformRegion.quandel'], out['values'])
        mod = 'plugin.deformRegion.quandel'
        self.assertEqual([('filterMeshes', mod, None),
                          ('isApex', mod, ' return true if region has an apex set'),
                          ('MKSandingRegion', mod, None), ('GETSandingRegion', mod, None),
                          ('SandingRegionDealloc', mod, None), ('apply', mod, None)], out['functions'])

    def test_deform_is_the_sibling_when_the_package_holds_one(self):
        top = 'OSRegion = "top level"\n'
        for changes, expected in [({'deform.py': top}, 'sibling'),
                                  ({'deform.py': top, 'plugin/deformRegion/deform.py': None}, 'top level')]:
            root = self.host(changes)
            first = self.run_in(root, PROBE % '')[0]
            self.assertEqual(('ok', expected), first, changes)

    def test_broken_hosts_fail_the_import_and_leave_no_module(self):
        raising_base = 'def getBase():\n    raise LookupError("no engine base")\n'
        rows = [
            ('getBase raises', {'zembra/pandabase.py': raising_base},
             ('LookupError', 'no engine base')),
            ('deform without OSRegion', {'plugin/deformRegion/deform.py': 'x = 1\n'},
             ('ImportError', 'cannot import name OSRegion')),
            ('host module missing', {'zembra/pandabase.py': None}, no_module('zembra.pandabase')),
            ('panda3d.core without LPoint3f', {'panda3d/core.py': 'class LPoint2f(object):\n    pass\n'},
             ('ImportError', 'cannot import name LPoint3f')),
            ('MutableMesh missing', {'api/model/model.py': 'x = 1\n'},
             ('AttributeError', no_module_attribute('api.model.model', 'MutableMesh'))),
            # An import failing inside the sibling is its own failure, not a
            # sign that there is no sibling: the top-level deform is not tried.
            ('sibling imports a missing module',
             {'plugin/deformRegion/deform.py': 'import nosuchmodule\n', 'deform.py': 'OSRegion = "top level"\n'},
             no_module('nosuchmodule')),
            ('sibling raises ImportError',
             {'plugin/deformRegion/deform.py': 'raise ImportError("sibling broken")\n',
              'deform.py': 'OSRegion = "top level"\n'},
             ('ImportError', 'sibling broken')),
            ('MutableMesh not a type', {'api/model/model.py': 'MutableMesh = 1\n'},
             ('TypeError', 'api.model.model.MutableMesh is not a type object')),
            ('MutableMesh of another size', {'api/model/model.py': fake_model(slots=MATCHING_SLOTS + 1)},
             ('ValueError', 'api.model.model.MutableMesh has the wrong size, try recompiling. '
                            'Expected %d, got %d' % (BUILT_SIZE, BUILT_SIZE + POINTER))),
            ('no vtable capsule', {'api/model/model.py': fake_model(vtable='')},
             ('KeyError', "'__pyx_vtable__'")),
            ('named vtable capsule', {'api/model/model.py': fake_model(
                vtable='_name = b"vtab"  # the capsule keeps a pointer into it\n'
                       'MutableMesh.__pyx_vtable__ = _new(ctypes.addressof(_table), _name, None)')},
             ('ValueError', 'PyCapsule_GetPointer called with incorrect name')),
            ('vtable not a capsule', {'api/model/model.py': fake_model(
                vtable='MutableMesh.__pyx_vtable__ = 7')},
             ('ValueError', 'PyCapsule_GetPointer called with invalid PyCapsule object')),
        ]
        for name, changes, error in rows:
            root = self.host(changes)
            first, second, _ = self.run_in(root, PROBE % '')
            self.assertEqual(error + INIT_ENTRY + (False,), first, name)
            self.assertEqual(first, second, name)

    def test_a_mended_host_imports_in_the_same_process(self):
        rows = [
            ('getBase raises',
             {'zembra/pandabase.py': 'def getBase():\n    raise LookupError("no engine base")\n'},
             'sys.modules["zembra.pandabase"].getBase = lambda: "base"'),
            ('MutableMesh of another size',
             {'api/model/model.py': fake_model(slots=MATCHING_SLOTS + 1)},
             'sys.modules["api.model.model"].MutableMesh = type("MutableMesh", (object,), '
             '{"__slots__": tuple("s%d" % i for i in range(' + str(MATCHING_SLOTS) + ')), '
             '"__pyx_vtable__": sys.modules["api.model.model"].MutableMesh.__dict__.get("__pyx_vtable__")})'),
        ]
        for name, changes, mend in rows:
            root = self.host(changes)
            first, second, third = self.run_in(root, PROBE % mend)
            self.assertEqual(first, second, name)
            self.assertEqual(('ok', 'sibling'), third, name)


if __name__ == '__main__':
    unittest.main()
