"""Transformer's methods and the closures the module makes (drawers' draw,
drawTex's mapping function) handled as a host handles ordinary functions:
attributes, names, copies, pickling. Each behaviour is compared with an
ordinary nested Python function."""
import copy
import gc
import pickle
import unittest
import weakref

import api.vorlith as vorlith
import support
from support import PY3
from editor.painters import NoopPainter, RecordingPainter
from editor.window import EditorWindow
from panda3d.core import Vec2


def ordinary():
    """An ordinary nested function, the reference for every row."""
    def draw(painter, transformer):
        pass
    return draw


def captured_transformer():
    """The Transformer a drawTex pass hands its drawers."""
    seen = []
    with_painter = vorlith.PNMPainter
    vorlith.PNMPainter = NoopPainter
    try:
        vorlith.drawTex(EditorWindow(8, 4), [lambda painter, transformer: seen.append(transformer)])
    finally:
        vorlith.PNMPainter = with_painter
    return seen[0]


# Each kind of function object the module makes: a maker (a new object for
# each call where the kind is made per call) and its __name__.
KINDS = [
    ('line draw', lambda: vorlith.lineDrawer(Vec2(0, 0), Vec2(1, 1), 'pen'), 'draw'),
    ('dot draw', lambda: vorlith.dotDrawer([Vec2(0, 0)], 'pen', 2), 'draw'),
    ('region draw', lambda: vorlith.splineRegionDrawer([Vec2(0, 0), Vec2(1, 1)], 'pen'), 'draw'),
    ('mapping function', lambda: captured_transformer().call, 'transformer'),
    ('Transformer.__init__', lambda: vorlith.Transformer.__dict__['__init__'], '__init__'),
    ('Transformer.__call__', lambda: vorlith.Transformer.__dict__['__call__'], '__call__'),
]


class Text(str):
    pass


class Table(dict):
    pass


def outcome(action):
    """What an action gives: ('ok', value) or (exception class, message)."""
    try:
        return 'ok', action()
    except Exception as e:
        return type(e), str(e)


def write(f, attr, value):
    setattr(f, attr, value)
    return getattr(f, attr) is value


def delete(f, attr):
    delattr(f, attr)
    return getattr(f, attr)


VALUES = ['new', Text('new'), u'new', 1, None, {}, Table(), ()]
# On Python 3 the func_ names are no aliases: ordinary attributes, as on a function.
WRITABLE = ['__name__', 'func_name', '__doc__', 'func_doc', '__module__', '__dict__', 'func_dict',
            '__globals__', 'func_globals'] + (['__annotations__'] if PY3 else [])

# Both picklers of the interpreter, the one written in Python and the C one,
# with the error class each raises for an object it cannot save by reference.
PICKLERS = [('pickle', pickle.dumps, pickle.PicklingError),
            ('pickle._dumps', pickle._dumps, None) if PY3 else
            ('cPickle', support.cPickle.dumps, support.cPickle.PicklingError)]
PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)


SHARED = [vorlith.Transformer.__dict__[name] for name in ('__init__', '__call__')]
SAVED = ('__name__', '__qualname__', '__doc__', '__module__', '__dict__')


class CallProtocolTest(unittest.TestCase):

    @unittest.skipUnless(PY3, 'Python 2 calls every object through its type')
    def test_called_as_the_interpreters_functions_are(self):
        # Without these the interpreter falls back to an argument tuple and a
        # keyword dict for every call, and binds a method object per call.
        vectorcall, method_descriptor = 1 << 11, 1 << 17
        for f in [vorlith.Transformer.__call__, vorlith.lineDrawer(Vec2(0, 0), Vec2(1, 1), None)]:
            for flag in (vectorcall, method_descriptor):
                self.assertEqual(flag & type(ordinary()).__flags__, flag & type(f).__flags__, (f, flag))


class AttributeTest(unittest.TestCase):
    longMessage = True

    def setUp(self):
        # Transformer's methods are one object each: put back what the rows write.
        self.saved = [[(attr, getattr(f, attr)) for attr in SAVED] for f in SHARED]

    def tearDown(self):
        for f, saved in zip(SHARED, self.saved):
            for attr, value in saved:
                setattr(f, attr, value)
        for f in SHARED:
            f.__dict__.clear()

    def test_writes_and_deletes_behave_as_on_a_function(self):
        for kind, make, _ in KINDS:
            for attr in WRITABLE:
                # One object each through the writes and the delete: some kinds are shared objects.
                g, f = ordinary(), make()
                for value in VALUES:
                    self.assertEqual(outcome(lambda: write(g, attr, value)),
                                     outcome(lambda: write(f, attr, value)), (kind, attr, value))
                self.assertEqual(outcome(lambda: delete(g, attr)), outcome(lambda: delete(f, attr)), (kind, attr))

    def test_qualname_takes_strings_as_name_does(self):
        for kind, make, _ in KINDS:
            f = make()
            for value in VALUES + ['<deleted>']:
                act = (lambda: delete(f, '__qualname__')) if value == '<deleted>' else \
                    (lambda: write(f, '__qualname__', value))
                expected = (lambda: delete(ordinary(), '__name__')) if value == '<deleted>' else \
                    (lambda: write(ordinary(), '__name__', value))
                want = outcome(expected)
                if want[0] is TypeError:
                    want = (TypeError, '__qualname__ must be set to a string object')
                self.assertEqual(want, outcome(act), (kind, value))

    def test_values_read_before_any_write(self):
        for kind, make, name in KINDS:
            f = make()
            self.assertEqual(name, f.__name__, kind)
            self.assertEqual('api.vorlith', f.__module__, kind)
            self.assertIs(vorlith.__dict__, f.__globals__, kind)
            self.assertIsNone(f.__defaults__, kind)
            self.assertEqual({}, f.__dict__, kind)
            if PY3:
                self.assertIsNone(f.__kwdefaults__, kind)
                self.assertEqual({}, f.__annotations__, kind)
                self.assertTrue(f.__code__.co_varnames, kind)
                self.assertIn(type(f.__closure__), (type(None), tuple), kind)
                for alias in ('func_name', 'func_doc', 'func_globals', 'func_defaults', 'func_dict'):
                    self.assertFalse(hasattr(f, alias), (kind, alias))
            else:
                self.assertIs(f.__name__, f.func_name, kind)
                self.assertIs(f.__doc__, f.func_doc, kind)
                self.assertIs(vorlith.__dict__, f.func_globals, kind)
                self.assertIsNone(f.func_defaults, kind)
                self.assertIs(f.__dict__, f.func_dict, kind)

    def test_closure_cells_as_on_a_function(self):
        # A tuple of cells holding what was captured (None for a method), read-only with the
        # interpreter's own error, under both names on Python 2.
        def capturing(a, b):
            def draw(painter, transformer):
                return a, b
            return draw
        names = ['__closure__'] + ([] if PY3 else ['func_closure'])
        for kind, make, _ in KINDS:
            f, g = make(), capturing(1, 2)
            for name in names:
                cells = getattr(f, name)
                if kind.startswith('Transformer.'):
                    self.assertIsNone(cells, kind)
                else:
                    self.assertEqual(type(getattr(g, name)), type(cells), kind)
                    self.assertEqual([type(c) for c in getattr(g, name)][:1], [type(c) for c in cells][:1], kind)
                for action in (lambda x: setattr(x, name, ()), lambda x: delattr(x, name)):
                    self.assertEqual(outcome(lambda: action(g))[0], outcome(lambda: action(f))[0], (kind, name))
        p1, p2, pen = Vec2(0, 0), Vec2(1, 1), 'pen'
        self.assertEqual([p1, p2, pen], [c.cell_contents for c in vorlith.lineDrawer(p1, p2, pen).__closure__])

    def test_weak_references(self):
        for kind, make, _ in KINDS[:4]:
            f = make()
            ref = weakref.ref(f)
            self.assertIs(f, ref(), kind)
            del f
            gc.collect()
            self.assertIsNone(ref(), kind)

    def test_defaults_are_written_as_on_a_function(self):
        # Written, read back and deleted as on an ordinary function (the body
        # keeps matching its arguments by its own signature).
        names = ['__defaults__'] + (['__kwdefaults__'] if PY3 else ['func_defaults'])
        writes = {'__defaults__': [(1,), None, (), 'x'], 'func_defaults': [(1,), None, 'x'],
                  '__kwdefaults__': [{'a': 1}, None, 'x']}
        for kind, make, _ in KINDS:
            for name in names:
                f, g = make(), ordinary()
                self.assertEqual(getattr(g, name), getattr(f, name), (kind, name))
                for value in writes[name]:
                    self.assertEqual(outcome(lambda: setattr(g, name, value)),
                                     outcome(lambda: setattr(f, name, value)), (kind, name, value))
                    self.assertEqual(getattr(g, name), getattr(f, name), (kind, name, value))
                setattr(f, name, writes[name][0])
                setattr(g, name, writes[name][0])
                self.assertEqual(outcome(lambda: delattr(g, name)), outcome(lambda: delattr(f, name)), (kind, name))
                self.assertEqual(getattr(g, name), getattr(f, name), (kind, name))

    def test_attributes_are_per_object_and_aliases_agree(self):
        for kind, make, name in KINDS[:3]:
            a, b = make(), make()
            a.layer = 3
            a.__name__, a.__qualname__, a.__doc__, a.__module__ = 'first', 'q.first', 'doc', 'host'
            self.assertEqual(({'layer': 3}, 'first', 'q.first', 'doc', 'host'),
                             (a.__dict__, a.__name__, a.__qualname__, a.__doc__, a.__module__), kind)
            self.assertEqual(({}, name, None, 'api.vorlith'), (b.__dict__, b.__name__, b.__doc__, b.__module__),
                             kind)
            if not PY3:
                self.assertEqual(({'layer': 3}, 'first', 'doc'), (a.func_dict, a.func_name, a.func_doc), kind)
                a.func_name, a.func_doc = 'second', 'other'
                self.assertEqual(('second', 'other'), (a.__name__, a.__doc__), kind)
            self.assertEqual(getattr(b, '__qualname__'), getattr(make(), '__qualname__'), kind)

    def test_writes_and_copies_keep_reference_counts(self):
        value, table = Text('v'), {}
        for kind, make, _ in KINDS:
            f = make()

            def rewrite():
                for attr in ('__name__', '__qualname__', '__doc__', '__module__'):
                    setattr(f, attr, value)
                    setattr(f, attr, 'x')
                f.__dict__ = table
                f.__dict__ = {}
                del f.__doc__, f.__module__
                f.__reduce_ex__(2), copy.copy(f), copy.deepcopy(f)
            support.assert_refcounts_kept(self, [value, table, f], rewrite)

    def test_repr_keeps_the_made_name(self):
        f = KINDS[0][1]()
        f.__name__ = f.__qualname__ = 'renamed'
        self.assertTrue(repr(f).startswith('<function lineDrawer.<locals>.draw at 0x'), repr(f))

    def test_written_drawer_still_draws(self):
        d = KINDS[0][1]()
        d.__name__, d.__doc__, d.__dict__ = 'x', 'y', {'layer': 1}
        painter = NoopPainter()
        d(painter, vorlith.Transformer(lambda p: p, True, 1))
        self.assertEqual(1, d.layer)

    def test_objects_made_after_others_were_freed_start_fresh(self):
        # Freed function objects and records are reused, by any kind: a new
        # one shows nothing of whatever object stood there before.
        def drawn(drawer):
            painter = RecordingPainter()
            drawer(painter, vorlith.Transformer(lambda p: (p[0] * 8, p[1] * 4), True, 8))
            return painter.calls

        drawers = [lambda: vorlith.lineDrawer(Vec2(0.1, 0.2), Vec2(0.9, 0.3), 'line pen'),
                   lambda: vorlith.dotDrawer([Vec2(0.5, 0.5), Vec2(0.25, 0.75)], 'dot pen', 1),
                   lambda: vorlith.splineRegionDrawer([Vec2(0.2, 0.2), Vec2(0.6, 0.4), Vec2(0.3, 0.8)], 'pen')]
        expected = [drawn(make()) for make in drawers]
        makers = [make for _, make, _ in KINDS[:4]]
        for order in (makers, makers[::-1]):
            used = [make() for make in order for _ in range(3)]
            for f in used:
                f.layer, f.__name__, f.__qualname__, f.__doc__, f.__module__ = 1, 'old', 'q.old', 'doc', 'host'
            del used, f
            for (kind, make, name), make_drawer, calls in zip(KINDS[:3], drawers, expected):
                f = make()
                self.assertEqual(({}, name, None, 'api.vorlith'), (f.__dict__, f.__name__, f.__doc__, f.__module__),
                                 kind)
                self.assertEqual(calls, drawn(make_drawer()), kind)

    def test_cycles_through_written_attributes_are_collected(self):
        class Marker(object):
            pass

        class Name(str):
            pass

        def through_dict(f, m):
            f.marker = m

        def through_doc(f, m):
            f.__doc__ = m

        def through_module(f, m):
            f.__module__ = m

        def through_name(f, m):
            name = Name('n')
            name.marker = m
            f.__name__ = f.__qualname__ = name

        for kind, make, _ in KINDS[:4]:
            for link in (through_dict, through_doc, through_module, through_name):
                f, m = make(), Marker()
                m.f = f
                link(f, m)
                gone = weakref.ref(m)
                del f, m
                gc.collect()
                self.assertIsNone(gone(), (kind, link.__name__))


class CopyTest(unittest.TestCase):
    longMessage = True

    def test_copies_are_the_object_itself(self):
        reference = ordinary()
        for kind, make, _ in KINDS:
            f = make()
            for how in (copy.copy, copy.deepcopy):
                self.assertIs(reference, how(reference))
                self.assertIs(f, how(f), (kind, how.__name__))

    def test_state_holding_drawers_deep_copies(self):
        drawers = [make() for _, make, _ in KINDS[:3]]
        undo = [{'drawers': drawers, 'layer': [1]}, drawers[0]]
        copied = copy.deepcopy(undo)
        self.assertIsNot(undo[0], copied[0])
        self.assertIsNot(undo[0]['layer'], copied[0]['layer'])
        self.assertEqual([id(d) for d in drawers], [id(d) for d in copied[0]['drawers']])
        self.assertIs(copied[0]['drawers'][0], copied[1])

    def test_captured_transformer_copies_with_its_function(self):
        t = captured_transformer()
        for how in (copy.copy, copy.deepcopy):
            c = how(t)
            self.assertIsNot(t, c)
            self.assertIs(type(t), type(c))
            self.assertIs(t.call, c.call)
            self.assertEqual((t.wrapX, t.width), (c.wrapX, c.width))
            self.assertEqual(t((0.5, 0.5)), c((0.5, 0.5)))


class PickleTest(unittest.TestCase):
    longMessage = True

    def test_pickling_fails_with_the_picklers_error(self):
        # Python 2: the pickler's PicklingError for every protocol. Python 3:
        # the error an ordinary nested function gets, which differs between
        # the picklers, protocols and versions; a class's own functions are
        # found by their qualified name there, and pickle as a reference.
        def error(dumps, obj, proto):
            try:
                dumps(obj, proto)
            except Exception as e:
                return type(e)
            return None

        for label, dumps, pickling_error in PICKLERS:
            for proto in PROTOCOLS:
                expected = error(dumps, ordinary(), proto) if PY3 else pickling_error
                self.assertIsNotNone(expected, (label, proto))
                for kind, make, _ in KINDS:
                    f = make()
                    if PY3 and kind.startswith('Transformer.'):
                        self.assertIs(f, pickle.loads(dumps(f, proto)), (kind, label, proto))
                        continue
                    self.assertIs(expected, error(dumps, f, proto), (kind, label, proto))
                    self.assertIs(expected, error(dumps, [1, {'d': f}], proto), (kind, label, proto))
                self.assertIs(expected, error(dumps, captured_transformer(), proto), (label, proto))

    def test_renamed_to_a_module_global_pickles_by_reference(self):
        # As for a function: the name and module it carries are where it is saved.
        f = KINDS[0][1]()
        f.__name__ = f.__qualname__ = 'held'  # Python 3's pickle goes by the qualified name
        vorlith.held = f
        try:
            for label, dumps, _ in PICKLERS:
                for proto in PROTOCOLS:
                    self.assertIs(f, pickle.loads(dumps(f, proto)), (label, proto))
        finally:
            del vorlith.held


if __name__ == '__main__':
    unittest.main()
