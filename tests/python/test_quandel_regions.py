"""Sanding regions forwarded to api.utils, and the deformation step handed to
deform.sandDeform, as the host stand-ins record them."""
import unittest

import api.utils
import support
from support import builtins, long
from api.model.model import MutableMesh
from panda3d.core import LPoint3f
from plugin.deformRegion import deform, quandel


class Recorder(object):
    """A host function that records each call as (args, kwargs)."""

    def __init__(self, result=None, error=None):
        self.calls = []
        self.result = result
        self.error = error

    def __call__(self, *args, **kw):
        self.calls.append((args, kw))
        if self.error is not None:
            raise self.error
        return self.result


class Falsy(object):
    def __nonzero__(self):
        return False
    __bool__ = __nonzero__

    def __len__(self):
        return 0


class SandingRegionTest(unittest.TestCase):

    def test_make_passes_mesh_radius_and_the_current_OSRegion(self):
        mesh, result = object(), object()
        host = Recorder(result)
        with support.rebound(api.utils, 'MKSandingRegion', host):
            self.assertIs(result, quandel.MKSandingRegion(mesh, 3))
            with support.rebound(deform, 'OSRegion', 'rebound'):
                quandel.MKSandingRegion(radius=2.5, mutableMesh=mesh)
        self.assertEqual([((mesh, 3, deform.OSRegion), {}), ((mesh, 2.5, 'rebound'), {})], host.calls)
        self.assertIs(int, type(host.calls[0][0][1]))
        self.assertIs(mesh, host.calls[0][0][0])

    def test_get_always_passes_win_none(self):
        tool, win, result = object(), object(), object()
        host = Recorder(result)
        with support.rebound(api.utils, 'GETSandingRegion', host):
            for call in [lambda: quandel.GETSandingRegion(tool),
                         lambda: quandel.GETSandingRegion(tool, win),
                         lambda: quandel.GETSandingRegion(win=win, toolState=tool)]:
                self.assertIs(result, call())
        self.assertEqual([((tool,), {'win': None})] * 3, host.calls)

    def test_the_next_call_sees_a_rebound_host_function(self):
        first, second = Recorder('first'), Recorder('second')
        with support.rebound(api.utils, 'GETSandingRegion', first):
            self.assertEqual('first', quandel.GETSandingRegion(1))
            api.utils.GETSandingRegion = second
            self.assertEqual('second', quandel.GETSandingRegion(2))
        self.assertEqual([((1,), {'win': None})], first.calls)
        self.assertEqual([((2,), {'win': None})], second.calls)

    def test_dealloc_returns_none_whatever_the_host_returns(self):
        host = Recorder('released')
        with support.rebound(api.utils, 'SandingRegionDealloc', host):
            self.assertIsNone(quandel.SandingRegionDealloc())
        self.assertEqual([((), {})], host.calls)

    def test_sandingRegion_stays_none(self):
        mesh = MutableMesh([LPoint3f(0, 0, 0)])
        region = quandel.MKSandingRegion(mesh, 1)
        self.assertIs(region, quandel.GETSandingRegion(object()))
        self.assertEqual((mesh, 1, deform.OSRegion), (region.mesh, region.radius, region.OSRegion))
        quandel.SandingRegionDealloc()
        self.assertIsNone(quandel.sandingRegion)

    def test_lookup_failures_in_order(self):
        # The host function is looked up before deform is touched.
        with support.removed(api.utils, 'MKSandingRegion'), support.removed(quandel, 'deform'):
            self.assertRaisesRegex(AttributeError, 'MKSandingRegion', quandel.MKSandingRegion, 1, 2)
        with support.rebound(api.utils, 'MKSandingRegion', Recorder()):
            with support.removed(quandel, 'deform'):
                self.assertRaisesRegex(NameError, "^name 'deform' is not defined$",
                                        quandel.MKSandingRegion, 1, 2)
            with support.removed(deform, 'OSRegion'):
                self.assertRaisesRegex(AttributeError, 'OSRegion', quandel.MKSandingRegion, 1, 2)
        for function, args in [(quandel.GETSandingRegion, (1,)), (quandel.SandingRegionDealloc, ())]:
            with support.removed(quandel, 'api'):
                self.assertRaisesRegex(NameError, "^name 'api' is not defined$", function, *args)
            with support.removed(api.utils, function.__name__):
                self.assertRaises(AttributeError, function, *args)

    def test_a_removed_name_falls_back_to_the_builtins(self):
        utils = type('utils', (object,), {'GETSandingRegion': staticmethod(lambda toolState, win: 'builtin')})
        fake_api = type('api', (object,), {'utils': utils})
        with support.removed(quandel, 'api'), support.rebound(builtins, 'api', fake_api):
            self.assertEqual('builtin', quandel.GETSandingRegion(1))

    def test_host_errors_propagate_unchanged(self):
        error = LookupError('host failed')
        for name, call in [('MKSandingRegion', lambda: quandel.MKSandingRegion(1, 2)),
                           ('GETSandingRegion', lambda: quandel.GETSandingRegion(1)),
                           ('SandingRegionDealloc', quandel.SandingRegionDealloc)]:
            with support.rebound(api.utils, name, Recorder(error=error)):
                with self.assertRaises(LookupError) as caught:
                    call()
            self.assertIs(error, caught.exception)


class ApplyTest(unittest.TestCase):

    def sand(self, *args, **kw):
        host = Recorder(kw.pop('result', 'moved'))
        with support.rebound(deform, 'sandDeform', host):
            result = quandel.apply(*args, **kw)
        return result, host.calls

    def test_amounts_arrive_narrowed_to_single_precision(self):
        class Amount(object):
            def __float__(self):
                return 0.1

        inf = float('inf')
        rows = [
            (0.1, 1 / 60.0, 0.10000000149011612, 0.01666666753590107),
            (2, 1e40, 2.0, inf),
            (-1e40, long(3), -inf, 3.0),
            (Amount(), True, 0.10000000149011612, 1.0),
            (0.5, -0.0, 0.5, -0.0),
        ]
        for dr, dt, want_dr, want_dt in rows:
            _, calls = self.sand(None, None, 'mesh', 'region', dr, dt)
            (args, kw), = calls
            self.assertEqual({}, kw)
            self.assertEqual(5, len(args))
            self.assertEqual([float, float], [type(args[2]), type(args[3])])
            self.assertEqual((want_dr, want_dt), args[2:4], (dr, dt))
            self.assertEqual(repr((want_dr, want_dt)), repr(args[2:4]))  # the sign of zero too

    def test_arguments_and_result_pass_unchanged(self):
        mesh, region, result = object(), Falsy(), object()
        got, calls = self.sand(object(), object(), mesh, region, 1, 1, result=result)
        self.assertIs(result, got)
        args = calls[0][0]
        self.assertIs(mesh, args[0])
        self.assertIs(region, args[1])  # a false-valued region is still a region
        self.assertIs(True, args[4])
        got, calls = self.sand(dt=1, dr=2, sandingRegion=region, mutableState=mesh, toolState=None,
                               modelState=None, result=None)
        self.assertIsNone(got)
        self.assertEqual((mesh, region, 2.0, 1.0, True), calls[0][0])

    def test_no_region_returns_zero_without_deform(self):
        with support.rebound(quandel, 'deform', object()):
            got = quandel.apply(None, None, 'mesh', None, 1, 2)
        self.assertIs(int, type(got))
        self.assertEqual(0, got)

    def test_amounts_are_converted_before_the_region_test(self):
        for dr, dt in [('fast', 1), (1, 'slow'), (None, 1), (1, object())]:
            self.assertRaises(TypeError, quandel.apply, None, None, 'mesh', None, dr, dt)

    def test_failures(self):
        with support.removed(deform, 'sandDeform'):
            self.assertRaisesRegex(AttributeError, 'sandDeform', quandel.apply, 1, 2, 3, 4, 5, 6)
        with support.removed(quandel, 'deform'):
            self.assertRaisesRegex(NameError, "^name 'deform' is not defined$", quandel.apply, 1, 2, 3, 4, 5, 6)
        error = ArithmeticError('deformation failed')
        with support.rebound(deform, 'sandDeform', Recorder(error=error)):
            with self.assertRaises(ArithmeticError) as caught:
                quandel.apply(1, 2, 3, 4, 5, 6)
        self.assertIs(error, caught.exception)

    def test_every_kind_of_host_function_gets_the_call_it_would_get_from_python(self):
        # Plain Python functions, whatever their parameters and shape, and
        # every other callable: apply's result or error is that of calling
        # the same object with the same values from Python.
        import functools

        def plain(mesh, region, dr, dt, smooth):
            return ('plain', mesh, region, dr, dt, smooth)

        def loose(mesh, region=None, *rest, **kw):
            return ('loose', mesh, region, rest, sorted(kw))

        def fails(mesh, region, dr, dt, smooth):
            raise ArithmeticError('deformation failed at %r' % (dr,))

        def generator(mesh, region, dr, dt, smooth):
            yield mesh

        def too_few(mesh, region):
            return mesh

        def closure(tag):
            def nested(mesh, region, dr, dt, smooth):
                return (tag, mesh, dr)
            return nested

        recoded = lambda *args: None
        recoded.__code__ = plain.__code__

        class Host(object):
            def step(self, *args):
                return ('method', args)

        def outcome(call):
            try:
                got = call()
            except Exception as e:
                return type(e), str(e)
            return type(got) if type(got).__name__ == 'generator' else got

        hosts = [plain, loose, fails, generator, too_few, closure('nested'), recoded, lambda *a: a, Host().step,
                 functools.partial(loose, 'first'), max, tuple, Recorder(result='recorded')]
        args = ('mesh', 'region', 0.10000000149011612, 0.25, True)
        for host in hosts:
            with support.rebound(deform, 'sandDeform', host):
                ours = outcome(lambda: quandel.apply(None, None, 'mesh', 'region', 0.1, 0.25))
            self.assertEqual(outcome(lambda: host(*args)), ours, host)

    def test_a_host_function_rebinding_itself_takes_effect_at_the_next_step(self):
        calls = []

        def second(*args):
            calls.append('second')
            return 2

        def first(*args):
            calls.append('first')
            deform.sandDeform = second
            return 1

        with support.rebound(deform, 'sandDeform', first):
            results = [quandel.apply(None, None, 'mesh', 'region', 1, 1) for _ in range(2)]
        self.assertEqual(([1, 2], ['first', 'second']), (results, calls))

    def test_a_step_moves_the_region_of_a_real_mesh(self):
        mesh = MutableMesh([LPoint3f(0, 0, 0), LPoint3f(1, 0, 0), LPoint3f(9, 0, 0)])
        region = quandel.MKSandingRegion(mesh, 2)
        self.addCleanup(quandel.SandingRegionDealloc)
        self.assertEqual([0, 1], region.indices)
        self.assertEqual(1, quandel.apply(None, None, mesh, quandel.GETSandingRegion(None), 60, 1 / 60.0))
        self.assertEqual([LPoint3f(0, 0, 0), LPoint3f(0.5, 0, 0), LPoint3f(9, 0, 0)], list(mesh.vertices))
        self.assertTrue(mesh.dirty)


if __name__ == '__main__':
    unittest.main()
