"""What each interpreter makes of the modules: how they are made and
imported, the str type of their names, keyword names, integer and truth
conversions, -O, function objects and the interpreter's own messages. Every
table runs on every interpreter; a row says what Python 2 and Python 3 do."""
import math
import os
import re
import shutil
import subprocess
import sys
import unittest
import weakref

import support
from support import PY3, run_python

from api import vorlith
from api.model import model
from editor.window import EditorWindow
from panda3d.core import Vec2
from plugin.deformRegion import quandel

MODULES = (vorlith, quandel)


def exported_symbols(path):
    """The dynamic symbols a shared object defines."""
    out = subprocess.check_output(['nm', '-D', '--defined-only', path])
    return sorted(line.split()[-1] for line in support.native(out).splitlines() if line.strip())


def error_of(call):
    try:
        call()
    except Exception as e:  # noqa: B902 (every error is compared)
        return type(e), str(e)
    return None


class TreeForOneInterpreterTest(unittest.TestCase):
    def test_modules_carry_the_interpreters_suffix(self):
        # As Python 3 names extension modules: another 3.x finds no module of this tree.
        import sysconfig
        suffix = sysconfig.get_config_var('EXT_SUFFIX') if PY3 else '.so'
        for module in (vorlith, quandel, model, sys.modules['panda3d.core']):
            self.assertTrue(module.__file__.endswith(suffix), module.__file__)

    def test_a_tree_for_another_interpreter_says_which_it_is_for(self):
        # The tree's own package markers, with the record of another interpreter's build.
        root = support.make_tree({})
        self.addCleanup(shutil.rmtree, root)
        for package in ('api', 'plugin', 'panda3d'):
            os.makedirs(os.path.join(root, package))
            shutil.copy(os.path.join(support.TREE_DIR, package, '__init__.py'), os.path.join(root, package))
            with open(os.path.join(support.TREE_DIR, package, '_built_for.py')) as f:
                record = f.read()
            with open(os.path.join(root, package, '_built_for.py'), 'w') as f:
                f.write(re.sub(r"(?m)^PYTHON = .*$", "PYTHON = '/elsewhere/python2.70'",
                               record.replace('VERSION = (%d, %d)' % sys.version_info[:2], 'VERSION = (2, 70)')))
        for package in ('api', 'plugin', 'panda3d'):
            rc, out, err = run_python('import %s.anything' % package, path_first=root)
            self.assertNotEqual(0, rc)
            last = err.strip().splitlines()[-1]
            self.assertIn('ImportError: %s: the tree %s was built for Python 2.70 (/elsewhere/python2.70' % (
                package, root), last)
            self.assertIn('not for this Python %d.%d' % sys.version_info[:2], last)


class InitialiserTest(unittest.TestCase):
    @unittest.skipUnless(support.which('nm'), 'nm is not installed')
    def test_only_the_initialiser_is_exported(self):
        for rel, short in (('api/vorlith.so', 'vorlith'), ('plugin/deformRegion/quandel.so', 'quandel')):
            expected = ('PyInit_' if PY3 else 'init') + short
            self.assertEqual([expected], exported_symbols(support.built_path(rel)), rel)

    def test_the_module_knows_its_import_before_its_own_imports_run(self):
        # A finder sees the imports the initialiser makes and records, at the
        # first of them, what the module being made knows of itself.
        code = '''
            import sys
            seen = {}
            class Spy(object):
                def find_module(self, name, path=None):
                    self.look(name)
                def find_spec(self, name, path=None, target=None):
                    self.look(name)
                def look(self, name):
                    for dotted in ('api.vorlith', 'plugin.deformRegion.quandel'):
                        m = sys.modules.get(dotted)
                        if m is not None and dotted not in seen:
                            found = getattr(m, '__spec__', None)
                            seen[dotted] = (getattr(found, 'name', None), getattr(m, '__package__', None),
                                            type(getattr(m, '__loader__', None)).__name__)
            sys.meta_path.insert(0, Spy())
            import api.vorlith, plugin.deformRegion.quandel
            for dotted in sorted(seen):
                print('%s %s %s %s' % ((dotted,) + seen[dotted]))
        '''
        rc, out, err = run_python(code)
        self.assertEqual(0, rc, err)
        if PY3:
            self.assertEqual(['api.vorlith api.vorlith api ExtensionFileLoader',
                              'plugin.deformRegion.quandel plugin.deformRegion.quandel plugin.deformRegion '
                              'ExtensionFileLoader'], out.splitlines())
        else:
            # Python 2 gives the module its identity only once the initialiser is done.
            for line in out.splitlines():
                self.assertIn(' None ', line)

    def test_imports_under_warnings_as_errors(self):
        for flags in (['-W', 'error'], ['-W', 'error', '-O']):
            rc, out, err = run_python('import api.vorlith, plugin.deformRegion.quandel; print("ok")', args=flags)
            self.assertEqual((0, 'ok'), (rc, out.strip()), (flags, err))

    def test_importing_again_after_removal_gives_a_complete_module(self):
        code = '''
            import sys
            import api.vorlith as first
            import plugin.deformRegion.quandel as firstq
            names = sorted(n for n in dir(first) if not n.startswith('__'))
            qnames = sorted(n for n in dir(firstq) if not n.startswith('__'))
            del sys.modules['api.vorlith'], sys.modules['plugin.deformRegion.quandel']
            import api.vorlith as second
            import plugin.deformRegion.quandel as secondq
            assert names == sorted(n for n in dir(second) if not n.startswith('__')), names
            assert qnames == sorted(n for n in dir(secondq) if not n.startswith('__')), qnames
            from panda3d.core import Vec2
            print(second.wrapSubtract(Vec2(0.9, 0), Vec2(0.1, 0)))
        '''
        rc, out, err = run_python(code)
        self.assertEqual(0, rc, err)
        self.assertEqual('LVector2f(-0.20000005, 0)', out.strip())


class RelativeImportTest(unittest.TestCase):
    """quandel's `import deform`: the package's own module first, the
    top-level one only when the package has none."""

    def tree(self, sibling=None, top=None):
        files = {'plugin/__init__.py': '', 'plugin/deformRegion/__init__.py': ''}
        if sibling is not None:
            files['plugin/deformRegion/deform.py'] = sibling
        if top is not None:
            files['deform.py'] = top
        root = support.make_tree(files)
        self.addCleanup(shutil.rmtree, root)
        support.link_built(root, 'plugin/deformRegion/quandel.so')
        return root

    def outcome(self, root):
        code = '''
            import sys
            try:
                from plugin.deformRegion import quandel
                print('bound %s' % quandel.deform.WHERE)
            except ImportError as e:
                print('%s: %s' % (type(e).__name__, e))
        '''
        rc, out, err = run_python(code, path_first=root)
        self.assertEqual(0, rc, err)
        return out.strip()

    body = 'OSRegion = object\ndef sandDeform(*a): pass\nWHERE = %r\n'

    def test_table(self):
        missing_other = 'import no_such_helper_module\n'
        rows = [
            ('sibling', self.body % 'sibling', self.body % 'top', 'bound sibling'),
            ('top level only', None, self.body % 'top', 'bound top'),
            # The sibling exists: its own failing import is not the sibling missing.
            ('sibling failing', missing_other, self.body % 'top',
             ('ModuleNotFoundError' if PY3 else 'ImportError') + ': No module named '
             + ("'no_such_helper_module'" if PY3 else 'no_such_helper_module')),
            ('sibling raising ImportError', 'raise ImportError("deform is broken")\n', self.body % 'top',
             'ImportError: deform is broken'),
        ]
        for label, sibling, top, expected in rows:
            self.assertEqual(expected, self.outcome(self.tree(sibling, top)), label)


class TextTest(unittest.TestCase):
    def test_names_docs_and_capi_keys_are_str(self):
        Transformer = vorlith.Transformer
        draw = vorlith.lineDrawer(Vec2(0, 0), Vec2(1, 1), None)
        objects = [getattr(m, n) for m in MODULES for n in dir(m)
                   if callable(getattr(m, n)) and not isinstance(getattr(m, n), type)]
        for f in objects + [draw, Transformer.__init__, Transformer.__call__]:
            for attr in ('__name__', '__qualname__', '__module__'):
                if attr == '__qualname__' and not PY3 and not hasattr(f, attr):
                    continue
                self.assertIs(str, type(getattr(f, attr)), (f, attr))
            self.assertIn(type(f.__doc__), (str, type(None)), f)
        self.assertEqual([str, str], [type(k) for k in vorlith.__pyx_capi__])
        self.assertIs(str, type(Transformer.__doc__))

    def test_builtins_have_their_qualified_names(self):
        if not PY3:
            self.skipTest('Python 2 built-ins have no __qualname__')
        for m in MODULES:
            for name in dir(m):
                f = getattr(m, name)
                if type(f).__name__ == 'builtin_function_or_method':
                    self.assertEqual(name, f.__qualname__)
                    self.assertEqual(m.__name__, f.__module__)


class KeywordNameTest(unittest.TestCase):
    def test_table(self):
        a, b = Vec2(0.9, 0.1), Vec2(0.1, 0.2)
        # Python 3 refuses a key that is no str itself, before the function runs.
        strings = "keywords must be strings" if PY3 else "wrapSubtract() keywords must be strings"
        rows = [
            ({1: True}, (TypeError, strings)),
            ({b'wrapX' if PY3 else u'nope': True},
             (TypeError, strings) if PY3 else (TypeError, "wrapSubtract() got an unexpected keyword argument 'nope'")),
            ({u'caf\xe9': 1}, (TypeError, u"wrapSubtract() got an unexpected keyword argument 'caf\xe9'"
                                if PY3 else "wrapSubtract() got an unexpected keyword argument 'caf\xc3\xa9'")),
            ({'p1': a}, (TypeError, "wrapSubtract() got multiple values for keyword argument 'p1'")),
        ]
        for keywords, expected in rows:
            self.assertEqual(expected, error_of(lambda: vorlith.wrapSubtract(a, b, **keywords)), keywords)


class Index(object):
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class IntOnly(object):
    def __int__(self):
        return 7


class LongOnly(object):
    def __long__(self):
        return 7


class Truth(object):
    def __init__(self, v):
        self.v = v

    def __bool__(self):
        return self.v
    __nonzero__ = __bool__


class NumberTest(unittest.TestCase):
    def steps(self, value):
        """splineSplit's step count taken from `value`: the points it makes for a two-point loop."""
        return len(vorlith.splineSplit([Vec2(0.1, 0.1), Vec2(0.2, 0.2)], False, 0.0, value)) // 2

    def test_integer_conversion(self):
        rows = [
            (3, 3),
            (True, 1),
            (support.long(5), 5),
            (IntOnly(), 7),
            (Index(4), 4 if PY3 else TypeError),
            (LongOnly(), TypeError if PY3 else 7),
            ('3', TypeError),
        ]
        for value, expected in rows:
            if expected is TypeError:
                self.assertRaises(TypeError, self.steps, value)
            else:
                self.assertEqual(expected, self.steps(value), value)

    def test_truth_through_the_interpreters_slot(self):
        a, b = Vec2(0.9, 0.1), Vec2(0.1, 0.2)
        self.assertEqual(Vec2(-0.20000004768371582, -0.10000000149011612), vorlith.wrapSubtract(a, b, Truth(True)))
        self.assertEqual(a - b, vorlith.wrapSubtract(a, b, Truth(False)))
        broken = Truth('yes')
        self.assertRaises(TypeError, vorlith.wrapSubtract, a, b, broken)

    def test_comparisons_python_3_refuses(self):
        # A dot's seam test compares x + penSize with the width: a str pen size
        # fails on its addition anywhere, a str width only where comparing fails.
        win = EditorWindow(16, 16, (0, 0, 0), (1, 1, 1))
        from editor.painters import RecordingPainter
        painter = RecordingPainter(win.PNMImage)
        transformer = vorlith.Transformer(lambda p: (p[0] * 16, p[1] * 16), True, '16')
        call = lambda: vorlith.dotDrawer([Vec2(0.99, 0.5)], None, 3)(painter, transformer)  # noqa: E731
        if PY3:
            self.assertEqual(TypeError, error_of(call)[0])
        else:
            self.assertIsNone(error_of(call))


class OptimizeTest(unittest.TestCase):
    def test_assertions_follow_the_flag(self):
        code = '''
            from api import vorlith
            try:
                vorlith.splineRegionDrawer([(0.1, 0.1)], None)
                print('made')
            except AssertionError as e:
                print('AssertionError: %s' % e)
        '''
        for flags, expected in (([], 'AssertionError: region must have at least 2 points'), (['-O'], 'made'),
                                (['-OO'], 'made')):
            rc, out, err = run_python(code, args=flags)
            self.assertEqual((0, expected), (rc, out.strip()), (flags, err))


class FunctionObjectTest(unittest.TestCase):
    def kinds(self):
        draw = vorlith.lineDrawer(Vec2(0, 0), Vec2(1, 1), None)
        return [draw, vorlith.Transformer.__init__, vorlith.Transformer.__call__]

    def test_methods_are_the_functions_themselves_on_python_3(self):
        T = vorlith.Transformer
        for f in (T.__init__, T.__call__):
            if PY3:
                self.assertIs(T.__dict__[f.__name__], f)
            else:
                self.assertIs(T.__dict__[f.__name__], f.im_func)

    def test_attributes_of_the_interpreters_functions(self):
        def ordinary():
            pass
        py3_only = ['__kwdefaults__', '__annotations__']
        aliases = ['func_name', 'func_doc', 'func_dict', 'func_globals', 'func_defaults', 'func_code', 'func_closure']
        for f in self.kinds():
            for name in py3_only + aliases:
                self.assertEqual(hasattr(ordinary, name), hasattr(f, name), (f, name))
            self.assertIsNotNone(weakref.ref(f)())
            self.assertIs(vorlith.__dict__, f.__globals__)

    def test_closure_cells_hold_the_captured_values(self):
        p1, p2, pen = Vec2(0, 0), Vec2(1, 1), object()
        draw = vorlith.lineDrawer(p1, p2, pen)
        self.assertEqual([p1, p2, pen], [c.cell_contents for c in draw.__closure__])
        self.assertIsNone(vorlith.Transformer.__call__.__closure__)
        self.assertRaises((AttributeError, TypeError), setattr, draw, '__closure__', ())


class InterpreterMessageTest(unittest.TestCase):
    def test_messages_are_the_running_interpreters(self):
        # Each of ours beside a built-in of another module with the same
        # form, whose message is the interpreter's: 3.12 and later name the
        # function with its module.
        def named_as(builtin, ours, text):
            qualified = '%s.%s' % (builtin.__module__, builtin.__name__)
            if qualified + '(' in text:
                return text.replace(qualified, '%s.%s' % (ours.__module__, ours.__name__))
            return text.replace(builtin.__name__, ours.__name__)
        rows = [
            (quandel.isApex, (), math.sqrt, ()),
            (quandel.isApex, (1, 2), math.sqrt, (1, 2)),
            (quandel.SandingRegionDealloc, (1,), os.getpid, (1,)),
        ]
        for ours, args, builtin, builtin_args in rows:
            kind, text = error_of(lambda: builtin(*builtin_args))
            self.assertEqual((kind, named_as(builtin, ours, text)), error_of(lambda: ours(*args)), (ours, args))
        # The float conversion, as math's functions make it.
        expected = error_of(lambda: math.sqrt('x'))
        self.assertEqual(expected, error_of(lambda: quandel.apply(None, None, None, None, 'x', 1.0)))
        # A missing attribute.
        self.assertEqual(error_of(lambda: object().apex), error_of(lambda: quandel.isApex(object())))


class Slotted(object):
    __slots__ = ('x',)


LongNamed = type('L' * 120, (object,), {'__slots__': ()})


class PropertyRefuses(object):
    __slots__ = ()

    @property
    def apex(self):
        raise AttributeError('the property refuses')


class OwnLookup(object):
    def __getattr__(self, name):
        raise AttributeError('its own lookup refuses %s' % name)


class NamedAlready(AttributeError):
    """An AttributeError that names itself: the interpreter leaves it as it is."""

    def __init__(self):
        AttributeError.__init__(self, 'named already')
        self.name = 'elsewhere'


class WatchedName(AttributeError):
    """An AttributeError whose name is a property: the interpreter's setting of
    it runs the setter (which refuses when `refuse` is set)."""
    seen = []
    refuse = False

    @property
    def name(self):
        return self.__dict__.get('given')

    @name.setter
    def name(self, value):
        WatchedName.seen.append(value)
        if WatchedName.refuse:
            raise LookupError('no name wanted')
        self.__dict__['given'] = value


class Raises(object):
    """An object whose own lookup raises what `make` makes."""

    def __init__(self, make):
        self.make = make

    def __getattr__(self, name):
        raise self.make()


class MissingAttributeTest(unittest.TestCase):
    def test_reported_as_the_interpreters_own_lookup_reports_it(self):
        # Message, and where the interpreter attaches them the name and the
        # object: objects without an instance dict, a type name past the
        # message's cut, a property's and a lookup's own errors, errors that
        # name themselves or whose naming runs code (or fails), and an error
        # that is not an AttributeError at all.
        def error(o, read):
            del WatchedName.seen[:]
            try:
                read()
            except Exception as e:
                return (type(e), str(e), getattr(e, 'name', None), getattr(e, 'obj', None) is o,
                        list(WatchedName.seen))
            self.fail('no error')
        raising = [Raises(make) for make in (lambda: AttributeError, NamedAlready, WatchedName,
                                             lambda: LookupError('not an attribute error'))]
        for o in [object(), None, 1, 2.5, (), Slotted(), LongNamed(), PropertyRefuses(), OwnLookup(),
                  Index(3)] + raising:
            self.assertEqual(error(o, lambda: o.apex), error(o, lambda: quandel.isApex(o)), o)
        WatchedName.refuse = True
        try:
            o = raising[2]
            self.assertEqual(error(o, lambda: o.apex), error(o, lambda: quandel.isApex(o)))
        finally:
            WatchedName.refuse = False


class UnchangedTest(unittest.TestCase):
    def test_traceback_entries_name_the_source_file(self):
        import traceback
        try:
            vorlith.wrapSubtract(None, 1)
        except TypeError:
            entry = traceback.extract_tb(sys.exc_info()[2])[-1]
        self.assertEqual(('api\\vorlith.cpp', 'api.vorlith.wrapSubtract'), tuple(entry)[0:3:2])
        try:
            quandel.isApex(object())
        except AttributeError:
            entry = traceback.extract_tb(sys.exc_info()[2])[-1]
        self.assertEqual(('plugin\\deformRegion\\quandel.cpp', 'plugin.deformRegion.quandel.isApex'),
                         tuple(entry)[0:3:2])

    def test_the_host_type_check(self):
        self.assertTrue(isinstance(model.MutableMesh, type))


if __name__ == '__main__':
    unittest.main()
