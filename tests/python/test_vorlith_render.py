"""The render pass: the Transformer class, drawTex's steps and drawer walk,
and the mapping from projected coordinates to image pixels."""
import sys
import traceback
import unittest

from api import vorlith
from editor.window import EditorWindow
from panda3d.core import Vec2

import support
from support import PY3, builtins, long

SOURCE = 'api\\vorlith.cpp'


def entries(exc_info):
    """(function name, file name) of every traceback entry the module added."""
    return [(name, path) for path, _, name, _ in traceback.extract_tb(exc_info[2]) if path == SOURCE]


def typed_pair(values):
    return [(type(v).__name__, v) for v in values]


def pass_objects(win):
    """Runs one pass with a recording painter; returns (painter, transformer)
    as the one drawer received them."""
    got = []
    with support.painters_recorded(vorlith):
        vorlith.drawTex(win, [lambda painter, transformer: got.append((painter, transformer))])
    return got[0]


def mapping(width=512, height=256, shift=(0.0, 0.0, 0.0), scale=(1.0, 1.0, 1.0)):
    return pass_objects(EditorWindow(width, height, shift, scale))[1]


class Log(object):
    """Numbers and containers that write what is done with them into one list."""

    def __init__(self):
        self.steps = []

    def number(self, name):
        log = self.steps

        class Num(object):
            def __init__(self, label):
                self.label = label

            def __mul__(self, other):
                log.append('%s * %s' % (self.label, other.label))
                return Num('(%s * %s)' % (self.label, other.label))

            def __add__(self, other):
                log.append('%s + %s' % (self.label, other.label))
                return Num('(%s + %s)' % (self.label, other.label))

        return Num(name)

    def container(self, name, items):
        log = self.steps

        class Seq(object):
            def __getitem__(self, i):
                log.append('%s[%d]' % (name, i))
                return items[i]

        return Seq()


class FakeImage(object):
    def __init__(self, log, width, height):
        self.log, self.width, self.height = log, width, height

    def getReadXSize(self):
        self.log.steps.append('getReadXSize')
        return self.width

    def getReadYSize(self):
        self.log.steps.append('getReadYSize')
        return self.height


class LoggedWindow(object):
    """A window whose attribute reads are logged."""

    def __init__(self, log, image, scale, shift):
        self._log, self._values = log, {'PNMImage': image, 'projectScale': scale, 'projectShift': shift}

    def __getattr__(self, name):
        if name not in self._values:
            raise AttributeError(name)
        self._log.steps.append('win.' + name)
        return self._values[name]


class TransformerTest(unittest.TestCase):

    def test_class_is_made_like_a_class_statement(self):
        T = vorlith.Transformer
        self.assertIs(type(T), type)
        self.assertEqual(T.__bases__, (object,))
        self.assertEqual(T.__name__, 'Transformer')
        self.assertEqual(T.__module__, 'api.vorlith')
        if PY3:
            # As a class statement makes it: the type holds it, not the class dict.
            self.assertEqual(T.__qualname__, 'Transformer')
            self.assertNotIn('__qualname__', T.__dict__)
        else:
            self.assertEqual(T.__dict__['__qualname__'], 'Transformer')
        self.assertEqual(T.__doc__,
                         '\n    Used to transform data in the projected coordinate system to the texture one (uv)\n'
                         '    Used by drawTex\n    ')
        methods = [('__init__', 'Transformer.__init__(self, call, wrapX, width)', ('self', 'call', 'wrapX', 'width')),
                   ('__call__', 'Transformer.__call__(self, p)', ('self', 'p'))]
        for name, doc, params in methods:
            function = T.__dict__[name]
            self.assertEqual(function.__name__, name)
            self.assertEqual(function.__qualname__, 'Transformer.' + name)
            self.assertEqual(function.__module__, 'api.vorlith')
            self.assertEqual(function.__doc__, doc)
            self.assertEqual(function.__code__.co_varnames, params)
            if PY3:
                self.assertIs(getattr(T, name), function)  # no unbound methods
            else:
                self.assertIsNone(getattr(T, name).im_self)  # an unbound method
        t = T(len, True, 3)
        self.assertIs(t.__call__.__self__, t)
        self.assertIs(t.__call__.__func__, T.__dict__['__call__'])
        self.assertEqual(T.__call__(t, 'abcd'), 4)

    def test_attributes_are_stored_as_given_and_call_is_read_at_each_call(self):
        result = object()
        t = vorlith.Transformer(lambda p: result, 0, 7.5)
        self.assertEqual((type(t.wrapX), t.wrapX, type(t.width), t.width), (int, 0, float, 7.5))
        self.assertIs(t((1, 2)), result)  # whatever call returns, even not a pair
        t.call = lambda p: ('replaced', p)
        self.assertEqual(t(5), ('replaced', 5))
        t.extra = 1  # instances have an ordinary dict
        self.assertEqual(sorted(vars(t)), ['call', 'extra', 'width', 'wrapX'])

    def test_init_sets_call_then_wrapX_then_width(self):
        order = []
        self_test = self

        class Refusing(vorlith.Transformer):
            def __setattr__(self, name, value):
                # The name as an assignment statement passes it: an interned str.
                intern = getattr(sys, 'intern', None) or builtins.intern
                self_test.assertTrue(type(name) is str and name is intern(name), name)
                order.append(name)
                if name == 'width':
                    raise RuntimeError('no width')
                object.__setattr__(self, name, value)

        try:
            Refusing(len, True, 10)
        except RuntimeError:
            self.assertIn(('api.vorlith.Transformer.__init__', SOURCE), entries(sys.exc_info()))
        else:
            self.fail('RuntimeError not raised')
        self.assertEqual(order, ['call', 'wrapX', 'width'])

    def test_missing_call_attribute(self):
        t = vorlith.Transformer(len, True, 10)
        del t.call
        with self.assertRaises(AttributeError):
            try:
                t((1, 2))
            except AttributeError:
                self.assertEqual(entries(sys.exc_info()), [('api.vorlith.Transformer.__call__', SOURCE)])
                raise


class MappingTest(unittest.TestCase):

    def test_values(self):
        rows = [
            # shift, scale, point, pixels
            ((0.0, 0.0, 0.0), (1.0, 1.0, 1.0), (0.5, 0.25), (256.0, 64.0)),
            ((0.0, 0.0, 0.25), (1.0, 1.0, 2.0), (0.5, 0.25), (256.0, 256.0)),
            # x uses neither shift nor scale and never wraps
            ((9.0, 9.0, 0.0), (9.0, 9.0, 1.0), (1.0, 0.0), (512.0, 0.0)),
            ((0.0, 0.0, 0.0), (1.0, 1.0, 1.0), (-0.25, 0.5), (-128.0, 128.0)),
            ((0.0, 0.0, 0.0), (1.0, 1.0, 1.0), (1.75, 2.0), (896.0, 512.0)),
        ]
        for shift, scale, point, pixels in rows:
            transform = mapping(512, 256, shift, scale)
            for p in (point, list(point), Vec2(*point)):
                xy = transform(p)
                self.assertIs(type(xy), tuple)
                self.assertEqual(xy, pixels, (shift, scale, p))

    def test_operations_run_in_order_on_the_objects_themselves(self):
        log = Log()
        image = FakeImage(log, log.number('width'), log.number('height'))
        scale = log.container('s', [None, None, log.number('s2')])
        shift = log.container('f', [None, None, log.number('f2')])
        win = LoggedWindow(log, image, scale, shift)
        made = []
        real = vorlith.Transformer

        def transformer_factory(call, wrapX, width):
            log.steps.append('Transformer')
            made.append((call, wrapX, width))
            return real(call, wrapX, width)

        got = []
        with support.painters_recorded(vorlith) as painters, \
                support.rebound(vorlith, 'Transformer', transformer_factory):
            vorlith.drawTex(win, [lambda painter, t: (log.steps.append('drawer'), got.append(t))])
        self.assertEqual(log.steps, ['win.PNMImage', 'getReadXSize', 'getReadYSize', 'win.projectScale',
                                     'win.projectShift', 'Transformer', 'drawer'])
        self.assertIs(painters[0].image, image)
        call, wrapX, width = made[0]
        self.assertIs(wrapX, True)
        self.assertIs(width, image.width)  # the very object the image returned
        self.assertIs(got[0].call, call)

        del log.steps[:]
        p = log.container('p', [log.number('p0'), log.number('p1')])
        x, y = call(p)
        self.assertEqual(log.steps, ['p[0]', 'p0 * width', 'p[1]', 'f[2]', 'p1 + f2', 's[2]',
                                     '(p1 + f2) * s2', '((p1 + f2) * s2) * height'])
        self.assertEqual((x.label, y.label), ('(p0 * width)', '(((p1 + f2) * s2) * height)'))

    def test_mixed_kinds_of_number(self):
        seen = []

        class Doubling(object):
            def __rmul__(self, other):
                seen.append(other)
                return other * 2

        rows = [
            # shift, scale, height, point, y
            ((0.0, 0.0, 0.25), (1.0, 1.0, Doubling()), 256, (0.5, 0.25), 256.0),
            ((0, 0, 1), (1, 1, 3), long(256), (0.5, 1), long(1536)),
            ((0.0, 0.0, 0.25), (1.0, 1.0, long(2)), 256, (0.5, 0.25), 256.0),
            ((0.0, 0.0, 0.25), (1.0, 1.0, 2.0), long(256), (0.5, 0.25), 256.0),
            ((0.0, 0.0, 0.25), (1.0, 1.0, True), 256, (0.5, 0.25), 128.0),
        ]
        for shift, scale, height, point, y in rows:
            image = FakeImage(Log(), 512, height)
            t = pass_objects(LoggedWindow(Log(), image, scale, shift))[1]
            self.assertEqual(typed_pair(t(point)), typed_pair((point[0] * 512, y)), (shift, scale, height))
        self.assertEqual(typed_pair(seen), typed_pair([0.5]))

    def test_function_object(self):
        call = mapping().call
        self.assertEqual((call.__name__, call.__qualname__, call.__module__, call.__doc__),
                         ('transformer', 'drawTex.<locals>.transformer', 'api.vorlith', None))
        self.assertEqual(call.__code__.co_varnames, ('p',))
        t = mapping()
        self.assertIsNot(t.call, call)  # every pass makes its own

    def test_kept_transformer_sees_shift_and_scale_changed_in_place(self):
        shift, scale = [0.0, 0.0, 0.0], [1.0, 1.0, 1.0]
        t = pass_objects(EditorWindow(512, 256, shift, scale))[1]
        shift[2], scale[2] = 0.25, 2.0
        self.assertEqual(t((0.5, 0.25)), (256.0, 256.0))

    def test_errors(self):
        rows = [
            ('short point', (0.5,), (0.0, 0.0, 0.0), (1.0, 1.0, 1.0), IndexError),
            ('short shift', (0.5, 0.5), (0.0, 0.0), (1.0, 1.0, 1.0), IndexError),
            ('short scale', (0.5, 0.5), (0.0, 0.0, 0.0), (1.0,), IndexError),
            ('not a number', (None, 0.5), (0.0, 0.0, 0.0), (1.0, 1.0, 1.0), TypeError),
            ('not indexable', 0.5, (0.0, 0.0, 0.0), (1.0, 1.0, 1.0), TypeError),
        ]
        for label, point, shift, scale, error in rows:
            call = mapping(512, 256, shift, scale).call
            try:
                call(point)
            except error:
                self.assertEqual(entries(sys.exc_info()), [('api.vorlith.drawTex.transformer', SOURCE)], label)
            else:
                self.fail(label)


class DrawTexTest(unittest.TestCase):

    def setUp(self):
        self.win = EditorWindow(64, 32)
        self.calls = []

    def drawer(self, name):
        def draw(painter, transformer):
            self.calls.append((name, painter, transformer))
        return draw

    def run_pass(self, drawers):
        with support.painters_recorded(vorlith) as painters:
            result = vorlith.drawTex(self.win, drawers)
        return result, painters

    def test_empty_pass_still_makes_painter_and_transformer(self):
        made = []
        real = vorlith.Transformer
        with support.rebound(vorlith, 'Transformer', lambda *a: made.append(a) or real(*a)):
            result, painters = self.run_pass([])
        self.assertIsNone(result)
        self.assertEqual(len(painters), 1)
        self.assertIs(painters[0].image, self.win.PNMImage)
        self.assertEqual(painters[0].calls, [])
        self.assertEqual(len(made), 1)

    def test_every_drawer_gets_the_same_painter_and_transformer_in_order(self):
        result, painters = self.run_pass((self.drawer('a'), self.drawer('b'), self.drawer('c')))
        self.assertEqual([c[0] for c in self.calls], ['a', 'b', 'c'])
        self.assertTrue(all(c[1] is painters[0] and c[2] is self.calls[0][2] for c in self.calls))
        t = self.calls[0][2]
        self.assertIsInstance(t, vorlith.Transformer)
        self.assertEqual((t.wrapX, t.width), (True, 64))
        self.run_pass([self.drawer('next')])
        self.assertIsNot(self.calls[-1][2], t)  # nothing kept between passes

    def test_generator_is_consumed_once(self):
        pulled = []

        def drawers():
            for name in 'xyz':
                pulled.append(name)
                yield self.drawer(name)

        gen = drawers()
        self.run_pass(gen)
        self.assertEqual(pulled, ['x', 'y', 'z'])
        self.assertEqual([c[0] for c in self.calls], ['x', 'y', 'z'])
        self.assertEqual(list(gen), [])

    def test_drawer_appended_during_the_pass_runs(self):
        drawers = []
        drawers.append(lambda p, t: drawers.append(self.drawer('appended')))
        self.run_pass(drawers)
        self.assertEqual([c[0] for c in self.calls], ['appended'])

    def test_drawer_taken_out_of_the_list_stays_alive_while_it_runs(self):
        drawers = [vorlith.lineDrawer((0.1, 0.5), (0.2, 0.5), 'pen')]

        class Clearing(support.RecordingPainter):
            def setPen(self, pen):
                del drawers[:]  # the running drawer's last reference but the pass's own
                support.RecordingPainter.setPen(self, pen)

        painters = []
        with support.rebound(vorlith, 'PNMPainter', lambda image: painters.append(Clearing(image)) or painters[-1]):
            vorlith.drawTex(self.win, drawers)
        self.assertEqual(painters[0].calls, [('setPen', ('pen',)), ('drawLine', (6.4, 16.0, 12.8, 16.0))])

    def test_failures_end_the_pass(self):
        error = ValueError('drawer failed')

        def raising(painter, transformer):
            raise error

        rows = [
            ('drawer raises', [self.drawer('a'), raising, self.drawer('b')], ValueError, ['a']),
            ('not callable', [self.drawer('a'), 5, self.drawer('b')], TypeError, ['a']),
            ('wrong arity', [self.drawer('a'), lambda p: None, self.drawer('b')], TypeError, ['a']),
            ('drawers None', None, TypeError, []),
            ('not iterable', 5, TypeError, []),
        ]
        for label, drawers, exc, ran in rows:
            del self.calls[:]
            with support.painters_recorded(vorlith) as painters:
                try:
                    vorlith.drawTex(self.win, drawers)
                except exc as e:
                    self.assertEqual(entries(sys.exc_info()), [('api.vorlith.drawTex', SOURCE)], label)
                    if exc is ValueError:
                        self.assertIs(e, error)
                else:
                    self.fail(label)
            self.assertEqual([c[0] for c in self.calls], ran, label)
            self.assertEqual(len(painters), 1, label)

    def test_window_and_global_failures(self):
        class NoShift(object):
            PNMImage = EditorWindow(8, 8).PNMImage
            projectScale = (1.0, 1.0, 1.0)

        class NoSize(object):
            PNMImage = object()
            projectScale = projectShift = (1.0, 1.0, 1.0)

        for label, win, exc in [('no image', object(), AttributeError), ('no shift', NoShift(), AttributeError),
                                ('image without size', NoSize(), AttributeError)]:
            with support.painters_recorded(vorlith):
                self.assertRaises(exc, vorlith.drawTex, win, [])
        for name in ('PNMPainter', 'Transformer'):
            saved = vorlith.__dict__.pop(name)
            try:
                with self.assertRaises(NameError) as cm:
                    vorlith.drawTex(self.win, [])
                self.assertEqual(str(cm.exception), "name '%s' is not defined" % name)
            finally:
                setattr(vorlith, name, saved)
        # the builtins are the second place a global is looked up
        builtins = support.builtins
        saved = vorlith.__dict__.pop('Transformer')
        builtins.Transformer = lambda *a: ('builtin', a)
        try:
            self.run_pass([self.drawer('a')])
        finally:
            del builtins.Transformer
            vorlith.Transformer = saved
        self.assertEqual(self.calls[0][2][0], 'builtin')

    def test_painter_rejecting_the_image(self):
        def refuse(image):
            raise TypeError('not an image')

        with support.rebound(vorlith, 'PNMPainter', refuse):
            self.assertRaises(TypeError, vorlith.drawTex, self.win, [self.drawer('a')])
        self.assertEqual(self.calls, [])


class CallingConventionTest(unittest.TestCase):

    def test_count_and_keyword_messages(self):
        t = vorlith.Transformer(len, True, 10)
        call = mapping().call
        w, d = EditorWindow(8, 8), []
        rows = [
            (lambda: vorlith.drawTex(w), 'drawTex() takes exactly 2 positional arguments (1 given)'),
            (lambda: vorlith.drawTex(drawers=d), 'drawTex() takes exactly 2 positional arguments (0 given)'),
            (lambda: vorlith.drawTex(w, d, d), 'drawTex() takes exactly 2 positional arguments (3 given)'),
            (lambda: vorlith.drawTex(w, d, win=w), "drawTex() got multiple values for keyword argument 'win'"),
            (lambda: vorlith.drawTex(w, d, x=1), "drawTex() got an unexpected keyword argument 'x'"),
            (lambda: t.__call__(1, 2), '__call__() takes exactly 2 positional arguments (3 given)'),
            (lambda: t(), '__call__() takes exactly 2 positional arguments (1 given)'),
            (lambda: t(q=1), '__call__() takes exactly 2 positional arguments (1 given)'),
            (lambda: vorlith.Transformer(len, True), '__init__() takes exactly 4 positional arguments (3 given)'),
            (lambda: vorlith.Transformer(len, True, 1, 2), '__init__() takes exactly 4 positional arguments (5 given)'),
            (lambda: vorlith.Transformer(len, True, 1, wrapX=1),
             "__init__() got multiple values for keyword argument 'wrapX'"),
            (lambda: call(p=(1, 2)), 'transformer() takes no keyword arguments'),
            (lambda: call((1, 2), p=(1, 2)), 'transformer() takes no keyword arguments'),
            (lambda: call(), 'transformer() takes exactly one argument (0 given)'),
            (lambda: call((1, 2), (1, 2)), 'transformer() takes exactly one argument (2 given)'),
        ]
        for action, message in rows:
            with self.assertRaises(TypeError) as cm:
                action()
            self.assertEqual(str(cm.exception), message)
        # keywords are matched by name, self included
        t2 = vorlith.Transformer(call=len, wrapX=False, width=4)
        self.assertEqual((t2.call, t2.wrapX, t2.width), (len, False, 4))
        self.assertEqual(vorlith.Transformer.__dict__['__call__'](self=t2, p='abc'), 3)
        self.assertIsNone(vorlith.drawTex(drawers=[], win=w))


class ReferenceTest(unittest.TestCase):

    def test_passes_keep_reference_counts(self):
        shift, scale = [0.0, 0.0, 0.0], [1.0, 1.0, 1.0]
        win = EditorWindow(64, 32, shift, scale)
        point, short = Vec2(0.5, 0.5), (0.5,)

        def uses_transformer(painter, transformer):
            transformer(point)

        def short_point(painter, transformer):
            transformer(short)

        def raising(painter, transformer):
            raise KeyError('x')

        good, bad, failing = [uses_transformer], [uses_transformer, short_point], [raising]
        objects = [win, win.PNMImage, shift, scale, point, short, good, bad, failing, uses_transformer, raising]
        # painters that are not kept after the pass
        with support.rebound(vorlith, 'PNMPainter', support.RecordingPainter):
            support.assert_refcounts_kept(self, objects, lambda: vorlith.drawTex(win, good))
            support.assert_refcounts_kept(self, objects, lambda: vorlith.drawTex(win, iter(good)))
            support.assert_refcounts_kept(self, objects, lambda: vorlith.drawTex(win, bad), IndexError)
            support.assert_refcounts_kept(self, objects, lambda: vorlith.drawTex(win, failing), KeyError)
            support.assert_refcounts_kept(self, objects, lambda: vorlith.drawTex(win), TypeError)
            t = vorlith.Transformer(len, True, 3)
            support.assert_refcounts_kept(self, objects + [t], lambda: t.__call__(point, point), TypeError)


if __name__ == '__main__':
    unittest.main()
