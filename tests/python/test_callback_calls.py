"""Python functions the modules call back (deform.sandDeform, painter methods,
a rebound wrapSubtract): whatever their shape (nested, with defaults, *args,
**kwargs, closures, generators, future statements, hand-made code objects),
each call binds its arguments as calling the function from Python does."""
import __future__
import sys
import types
import unittest

import support
from support import f32
from plugin.deformRegion import deform, quandel

CO_NESTED, CO_NOFREE = 0x10, 0x40
# The flag the interpreter's fast call trusted; Python 3.11 dropped it.
HAS_NOFREE = sys.version_info < (3, 11)


def module_level(m, r, dr, dt, smooth):
    return ('module', m, r, dr, dt, smooth)


def future_division():
    ns = {}
    exec(compile('def divides(m, r, dr, dt, smooth):\n    return (1 / 2, dr / 2)\n', '<future>', 'exec',
                 __future__.division.compiler_flag, True), ns)
    return ns['divides']


def with_cell():
    def has_cell(m, r, dr, dt, smooth):
        def inner():
            return dr
        return ('cell', inner())
    return has_cell


def claims_no_cells(drop=0):
    """has_cell's code marked as having no free or cell variables, which it
    has (and without the flags in `drop`)."""
    f = with_cell()
    c = f.__code__
    flags = (c.co_flags | CO_NOFREE) & ~drop
    if support.PY3:
        code = c.replace(co_flags=flags)
    else:
        code = types.CodeType(c.co_argcount, c.co_nlocals, c.co_stacksize, flags, c.co_code, c.co_consts,
                              c.co_names, c.co_varnames, c.co_filename, c.co_name, c.co_firstlineno, c.co_lnotab,
                              c.co_freevars, c.co_cellvars)
    return types.FunctionType(code, f.__globals__, f.__name__, f.__defaults__, f.__closure__)


class Holder(object):
    def method(self, m, r, dr, dt, smooth):
        return ('method', self.__class__.__name__, dr)


def sand_deforms():
    """(label, function) for every shape of Python function."""
    captured = 'captured'

    def nested(m, r, dr, dt, smooth):
        return ('nested', m, r, dr, dt, smooth)

    def defaults(m, r, dr, dt, smooth=False, extra='default'):
        return ('defaults', smooth, extra)

    def all_defaulted(m=1, r=2, dr=3, dt=4, smooth=5):
        return ('all defaulted', m, r, dr, dt, smooth)

    def varargs(m, *rest):
        return ('varargs', m, rest)

    def kwargs(m, r, dr, dt, smooth, **kw):
        return ('kwargs', kw)

    def closure(m, r, dr, dt, smooth):
        return ('closure', captured)

    def generator(m, r, dr, dt, smooth):
        yield dr
        yield smooth

    def too_few(m, r, dr, dt):
        return 'never'

    def too_many(m, r, dr, dt, smooth, extra):
        return 'never'

    def raising(m, r, dr, dt, smooth):
        raise KeyError(dr)

    def frame_locals(m, r, dr, dt, smooth):
        return sorted(sys._getframe().f_locals.items())

    shapes = [
        ('module level', module_level), ('nested', nested), ('lambda', lambda m, r, dr, dt, s: ('lambda', s)),
        ('defaults', defaults), ('all defaulted', all_defaulted), ('varargs', varargs), ('kwargs', kwargs),
        ('closure', closure), ('generator', generator), ('too few', too_few), ('too many', too_many),
        ('raising', raising), ('frame locals', frame_locals), ('future division', future_division()),
        ('cell variable', with_cell()), ('bound method', Holder().method), ('method from the class', Holder.method),
    ]
    if HAS_NOFREE:
        shapes += [('code claiming no cells', claims_no_cells()),
                   ('module-level code claiming no cells', claims_no_cells(drop=CO_NESTED))]
    if not support.PY3:
        # Written as source: the parameter form is not Python 3 syntax.
        ns = {}
        exec('def unpacking(m, r, (a, b), dt, smooth):\n    return "never"\n', ns)
        shapes.append(('tuple parameter', ns['unpacking']))
    return shapes


def result(action):
    try:
        value = action()
    except Exception as e:
        return ('raised', type(e).__name__, str(e))
    if isinstance(value, types.GeneratorType):
        return ('generator', list(value))
    return ('returned', value)


class ApplyCallsTest(unittest.TestCase):

    def test_every_shape_binds_as_a_python_call_does(self):
        mesh, region = object(), object()
        for label, fn in sand_deforms():
            with support.rebound(deform, 'sandDeform', fn):
                got = result(lambda: quandel.apply(None, None, mesh, region, 0.1, 2.5))
            # Through an argument tuple: the interpreter's own shortcut for
            # positional calls trusts the code's flags.
            args = (mesh, region, f32(0.1), f32(2.5), True)
            expected = result(lambda: fn(*args))
            self.assertEqual(got, expected, label)


class PainterCallsTest(unittest.TestCase):
    """Painter methods defined in a function, with defaults, or made by hand."""

    def test_method_shapes(self):
        from api import vorlith

        def painter_class():
            log = []

            class Painter(object):
                def setPen(self, pen):
                    log.append(('setPen', pen))

                def drawLine(self, x1, y1, x2, y2, extra='default'):
                    log.append(('drawLine', x1, y1, x2, y2, extra))

                def drawPoint(self, *xy):
                    log.append(('drawPoint', xy))
            return Painter, log

        Painter, log = painter_class()
        transformer = vorlith.Transformer(lambda p: p, True, 1000)
        vorlith.lineDrawer((950, 1), (50, 2), 'pen')(Painter(), transformer)
        vorlith.dotDrawer([(5, 5)], 'dot', 10)(Painter(), transformer)
        self.assertEqual(log, [('setPen', 'pen'), ('drawLine', 950, 1, 1050, 2, 'default'),
                               ('drawLine', -50, 1, 50, 2, 'default'), ('setPen', 'dot'),
                               ('drawPoint', (5, 5)), ('drawPoint', (1005, 5))])


if __name__ == '__main__':
    unittest.main()
