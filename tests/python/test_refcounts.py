"""Reference balance of every Python-level function of both modules, the
drawers, Transformer's methods and drawTex's mapping function: on the main path
and on each error path every argument's reference count is what it was. And a
long run of failing calls does not grow the process."""
import os
import unittest

import api.utils
import api.vorlith as vorlith
import support
from api import region_state_pb2 as messages
from editor.painters import NoopPainter as Quiet  # keeps nothing of what it is given
from editor.window import EditorWindow
from panda3d.core import PNMBrush, PNMImage, Vec2
from plugin.deformRegion import deform, quandel
from support import rebound, removed, xrange


class FailsSecondLine(Quiet):
    def __init__(self):
        self.lines = 0

    def drawLine(self, x1, y1, x2, y2):
        self.lines += 1
        if self.lines % 2 == 0:
            raise RuntimeError('second copy')


class Raises(object):
    """Every protocol the modules use raises."""

    def __nonzero__(self):
        raise ZeroDivisionError('truth')
    __bool__ = __nonzero__

    def __float__(self):
        raise ZeroDivisionError('float')

    def __len__(self):
        raise ZeroDivisionError('len')

    def __call__(self, *args):
        raise ZeroDivisionError('call')


class Differs(object):
    """p1 whose difference with anything is a preset object."""

    def __init__(self, difference):
        self.difference = difference

    def __sub__(self, other):
        return self.difference


class Window(object):
    """A window with a chosen set of members."""

    def __init__(self, **members):
        self.__dict__.update(members)


class Texture(object):
    def getXSize(self):
        return 8

    def getYSize(self):
        return 4


class Attrs(object):
    def __init__(self, **attrs):
        self.__dict__.update(attrs)


def mapper(result):
    return vorlith.Transformer(lambda p: result, True, 8)


def captured_mapping():
    """drawTex's own mapping function, taken from a pass."""
    kept = []
    vorlith.drawTex(EditorWindow(8, 4), [lambda painter, t: kept.append(t.call)])
    return kept[0]


def vorlith_rows():
    """(label, objects watched, action, exception or None) for each call of
    api.vorlith; a label starts with the name of the traceback entry of
    the function it calls."""
    v = vorlith
    a, b, pen, marker = Vec2(0.9, 0.2), Vec2(0.1, 0.1), PNMBrush.makeSpot((1, 1, 1, 1), 1, False), object()
    p, q, bad = (0.2, 0.5), [0.95, 0.5], object()
    fixed = (0.75, 0.0)  # a difference that cannot take the adjusted x
    painter, t, t_off = Quiet(), v.Transformer(lambda p: (p[0] * 8, p[1] * 4), True, 8), \
        v.Transformer(lambda p: (1.0, 2.0), False, 8)
    win = EditorWindow(8, 4)
    tex_win = Window(getModelTexture=lambda: Texture(), projectScale=(1.0, 1.0, 2.0))
    loop = [(0.2, 0.5), (0.6, 0.5), (0.4, 0.9)]
    line, dots, region = v.lineDrawer(p, q, pen), v.dotDrawer(loop, pen, 1), v.splineRegionDrawer(loop, pen)
    mapping = captured_mapping()
    split_painter = FailsSecondLine()
    no_object = Attrs()
    # (label, objects watched, action, exception or None)
    rows = [
        ('wrapSubtract', [a, b], lambda: v.wrapSubtract(a, b), None),
        ('wrapSubtract off', [a, b], lambda: v.wrapSubtract(a, b, False), None),
        ('wrapSubtract keywords', [a, b], lambda: v.wrapSubtract(a, p2=b, wrapX=True), None),
        ('wrapSubtract count', [a], lambda: v.wrapSubtract(a), TypeError),
        ('wrapSubtract unknown keyword', [a, b, marker], lambda: v.wrapSubtract(a, b, z=marker), TypeError),
        ('wrapSubtract twice given', [a, b], lambda: v.wrapSubtract(a, b, p1=a), TypeError),
        ('wrapSubtract truth', [a, b], lambda: v.wrapSubtract(a, b, Raises()), ZeroDivisionError),
        ('wrapSubtract no difference', [bad], lambda: v.wrapSubtract(bad, bad), TypeError),
        ('wrapSubtract x not a number', [marker], lambda: v.wrapSubtract(Differs([marker, 0]), b), TypeError),
        ('wrapSubtract x not writable', [b, fixed], lambda: v.wrapSubtract(Differs(fixed), b), TypeError),
        ('scaleToTex', [tex_win], lambda: v.scaleToTex([0.5, 0.5], tex_win), None),
        ('scaleToTex no texture', [bad], lambda: v.scaleToTex([0.5, 0.5], bad), AttributeError),
        ('scaleToTex no size', [no_object],
         lambda: v.scaleToTex([0.5, 0.5], Window(getModelTexture=lambda: no_object)), AttributeError),
        ('scaleToTex no scale', [], lambda: v.scaleToTex([0.5, 0.5], Window(getModelTexture=Texture)),
         AttributeError),
        ('scaleToTex p not indexable', [bad, tex_win], lambda: v.scaleToTex(bad, tex_win), TypeError),
        ('scaleToTex short scale', [],
         lambda: v.scaleToTex([0.5, 0.5], Window(getModelTexture=Texture, projectScale=(1.0,))), IndexError),
        ('scaleToTex y not a number', [marker, tex_win], lambda: v.scaleToTex([0.5, marker], tex_win),
         TypeError),
        ('_wrapSubtract', [a, b, t], lambda: v._wrapSubtract(a, b, t), None),
        ('_wrapSubtract no wrapX', [a, b, bad], lambda: v._wrapSubtract(a, b, bad), AttributeError),
        ('_wrapSubtract failing', [a, bad, t], lambda: v._wrapSubtract(a, bad, t), TypeError),
        ('_drawline', [painter, p, q, t_off], lambda: v._drawline(painter, p, q, t_off), None),
        ('_drawline split', [painter, p, q, t], lambda: v._drawline(painter, (0.95, 0.1), (0.05, 0.1), t),
         None),
        ('_drawline cut', [painter, t], lambda: v._drawline(painter, (0.5, 0.5), (0.5, 1e6), t), None),
        ('_drawline left out', [painter, t], lambda: v._drawline(painter, (0.5, 1e7), (0.5, 2e7), t), None),
        ('_drawline cut, the call fails', [split_painter, t],
         lambda: v._drawline(split_painter, (0.95, 1e6), (0.05, 0.1), t), RuntimeError),
        ('_drawline second copy fails', [split_painter, t],
         lambda: v._drawline(split_painter, (0.95, 0.1), (0.05, 0.1), t), RuntimeError),
        ('_drawline three values', [painter, p], lambda: v._drawline(painter, p, p, mapper((1, 2, 3))),
         ValueError),
        ('_drawline one value', [painter, p], lambda: v._drawline(painter, p, p, mapper([1])), ValueError),
        ('_drawline not iterable', [painter, p], lambda: v._drawline(painter, p, p, mapper(1)), TypeError),
        ('_drawline transformer raises', [painter, p], lambda: v._drawline(painter, p, p, Raises()),
         ZeroDivisionError),
        ('_drawline no width', [painter, p], lambda: v._drawline(painter, p, p, lambda pt: (1, 2)),
         AttributeError),
        ('_drawline zero width', [painter, p],
         lambda: v._drawline(painter, p, p, v.Transformer(lambda pt: (1, 2), True, 0)), ZeroDivisionError),
        ('_drawline no drawLine', [p, t], lambda: v._drawline(bad, p, p, t), AttributeError),
        ('lineDrawer', [p, q, pen], lambda: v.lineDrawer(p, q, pen), None),
        ('lineDrawer count', [p, q], lambda: v.lineDrawer(p, q), TypeError),
        ('lineDrawer.draw', [line, painter, t], lambda: line(painter, t), None),
        ('lineDrawer.draw by keyword', [line, painter, t], lambda: line(painter=painter, transformer=t), None),
        ('lineDrawer.draw no setPen', [line, bad, t], lambda: line(bad, t), AttributeError),
        ('lineDrawer.draw count', [line, painter], lambda: line(painter), TypeError),
        ('dotDrawer', [loop, pen], lambda: v.dotDrawer(loop, pen, 2), None),
        ('dotDrawer count', [loop, pen], lambda: v.dotDrawer(loop, pen), TypeError),
        ('dotDrawer.draw', [dots, painter, t], lambda: dots(painter, t), None),
        ('dotDrawer.draw not an integer', [dots, painter], lambda: dots(painter, mapper(('x', 1))), TypeError),
        ('dotDrawer.draw too large', [dots, painter], lambda: dots(painter, mapper((2 ** 40, 1))), OverflowError),
        ('dotDrawer.draw far out', [dots, painter], lambda: dots(painter, mapper((2 ** 31 - 1, 1))), None),
        ('dotDrawer.draw no drawPoint', [dots, t], lambda: dots(Attrs(setPen=lambda pen: None), t),
         AttributeError),
        ('dotDrawer.draw penSize not a number', [painter, t, marker],
         lambda: v.dotDrawer(loop, pen, marker)(painter, t), TypeError),
        ('dotDrawer.draw points not iterable', [painter, t, bad], lambda: v.dotDrawer(bad, pen, 1)(painter, t),
         TypeError),
        ('splineSplit', [loop], lambda: v.splineSplit([Vec2(*x) for x in loop], True, 0.5, 4), None),
        ('splineSplit one point', [p], lambda: v.splineSplit([p], True), None),
        ('splineSplit tuple', [p], lambda: v.splineSplit((p, p), True), TypeError),
        ('splineSplit None', [], lambda: v.splineSplit(None, True), TypeError),
        ('splineSplit tension', [loop, marker], lambda: v.splineSplit(loop, True, marker), TypeError),
        ('splineSplit steps', [loop, marker], lambda: v.splineSplit(loop, True, 0.0, marker), TypeError),
        ('splineSplit no vector arithmetic', [bad], lambda: v.splineSplit([bad, bad], True), TypeError),
        ('splineRegionDrawer', [loop, pen], lambda: v.splineRegionDrawer(loop, pen, 0.5), None),
        ('splineRegionDrawer one point', [pen, p], lambda: v.splineRegionDrawer([p], pen), AssertionError),
        ('splineRegionDrawer no length', [pen], lambda: v.splineRegionDrawer(iter(loop), pen), TypeError),
        ('splineRegionDrawer tension', [loop, pen, marker], lambda: v.splineRegionDrawer(loop, pen, marker),
         TypeError),
        ('splineRegionDrawer.draw', [region, painter, t], lambda: region(painter, t), None),
        ('splineRegionDrawer.draw no setPen', [region, bad, t], lambda: region(bad, t), AttributeError),
        ('splineRegionDrawer.draw no wrapX', [region, painter, bad], lambda: region(painter, bad), AttributeError),
        ('splineRegionDrawer.draw two points', [painter, t], lambda: v.splineRegionDrawer([p, q], pen)(painter, t), None),
        ('splineRegionDrawer.draw bad point', [painter, t, marker],
         lambda: v.splineRegionDrawer([p, marker], pen)(painter, t), TypeError),
        ('Transformer', [mapping, marker], lambda: v.Transformer(mapping, marker, 8), None),
        ('Transformer count', [mapping], lambda: v.Transformer(mapping, True), TypeError),
        ('Transformer.__init__', [t, mapping, marker], lambda: v.Transformer.__init__(t, mapping, marker, 8),
         None),
        # An unbound method refuses it; Python 3's plain function fails setting its first attribute.
        ('Transformer.__init__ not an instance', [bad, mapping],
         lambda: v.Transformer.__init__(bad, mapping, True, 8), AttributeError if support.PY3 else TypeError),
        ('Transformer.__init__ bound, by keyword', [t, mapping], lambda: t.__init__(call=mapping, wrapX=True, width=8), None),
        ('Transformer.__init__ bound, unknown keyword', [t, marker], lambda: t.__init__(mapping, True, 8, z=marker),
         TypeError),
        ('Transformer.__call__', [t, p], lambda: v.Transformer.__call__(t, p), None),
        ('Transformer.__call__ bound', [t, p], lambda: t.__call__(p), None),
        ('Transformer.__call__ as t()', [t, p], lambda: t(p), None),
        ('Transformer.__call__ as t() count', [t, p], lambda: t(p, p), TypeError),
        ('Transformer.__call__ as t() call raises', [p], lambda: v.Transformer(Raises(), True, 8)(p), ZeroDivisionError),
        ('Transformer.__call__ as t() no call', [p], lambda: v.Transformer.__call__(v.Transformer.__new__(v.Transformer), p),
         AttributeError),
        ('drawTex', [win, line, dots, region], lambda: v.drawTex(win, [line, dots, region]), None),
        ('drawTex generator', [win, line], lambda: v.drawTex(win, (d for d in [line, line])), None),
        ('drawTex no image', [bad], lambda: v.drawTex(bad, []), AttributeError),
        ('drawTex image refused', [marker], lambda: v.drawTex(Window(PNMImage=marker), []), TypeError),
        ('drawTex no shift', [],
         lambda: v.drawTex(Window(PNMImage=PNMImage(8, 4), projectScale=(1, 1, 1)), []), AttributeError),
        ('drawTex drawers None', [win], lambda: v.drawTex(win, None), TypeError),
        ('drawTex drawer raises', [win, line], lambda: v.drawTex(win, [line, Raises()]), ZeroDivisionError),
        ('drawTex not callable', [win, marker], lambda: v.drawTex(win, [marker]), TypeError),
        ('drawTex.transformer', [mapping, p], lambda: mapping(p), None),
        ('drawTex.transformer keyword', [mapping, p], lambda: mapping(p=p), TypeError),
        ('drawTex.transformer count', [mapping, p], lambda: mapping(p, p), TypeError),
        ('drawTex.transformer short point', [mapping], lambda: mapping((0.5,)), IndexError),
        ('drawTex.transformer not a number', [mapping, marker], lambda: mapping((marker, 0.5)), TypeError),
    ]
    return rows


class VorlithReferenceTest(unittest.TestCase):

    def test_table(self):
        for label, objects, action, error in vorlith_rows():
            try:
                support.assert_refcounts_kept(self, objects, action, error)
            except AssertionError as e:
                raise AssertionError('%s: %s' % (label, e))

    def test_rebound_names(self):
        v = vorlith
        a, b, t, painter, pen = Vec2(0.9, 0.2), Vec2(0.1, 0.1), v.Transformer(lambda p: (1, 2), True, 8), \
            Quiet(), object()
        line, win = v.lineDrawer(a, b, pen), EditorWindow(8, 4)
        rows = [
            ('wrapSubtract', lambda: v._wrapSubtract(a, b, t), [a, b, t], NameError),
            ('_drawline', lambda: line(painter, t), [line, painter, t], NameError),
            ('PNMPainter', lambda: v.drawTex(win, [line]), [win, line], NameError),
            ('Transformer', lambda: v.drawTex(win, [line]), [win, line], NameError),
            ('Vec2', lambda: v.splineSplit([a], True), [a], NameError),
            ('splineSplit', lambda: v.splineRegionDrawer([a, b], pen)(painter, t), [a, b, painter, t], NameError),
        ]
        for name, action, objects, error in rows:
            with removed(v, name):
                try:
                    support.assert_refcounts_kept(self, objects, action, error)
                except AssertionError as e:
                    raise AssertionError('%s removed: %s' % (name, e))


class Sized(object):
    """A sequence of a given length whose items cannot be read."""

    def __init__(self, n):
        self.n = n

    def __len__(self):
        return self.n

    def __getitem__(self, i):
        raise IndexError(i)


class Iterated(object):
    """A sized collection walked through its iterator."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __iter__(self):
        return iter(self.items)


def quandel_rows():
    """The rows of plugin.deformRegion.quandel as vorlith_rows gives those of
    api.vorlith: the rows for host functions that return a result, those
    for host functions that raise, and both host functions."""
    q = quandel
    mesh, other, tool, win, marker, result = object(), object(), object(), object(), object(), object()
    meshes = [mesh, other]
    state, merge, every = messages.SandState([1, 0]), messages.MergeState(), messages.SandState([])
    apex, flat = Attrs(apex=Attrs(points=[mesh])), Attrs(apex=Attrs(points=[]))
    host = lambda *args, **kw: result

    def failing(*args, **kw):
        raise ValueError('host')

    # (label, objects watched, action, exception or None); host functions return `result`
    rows = [
        ('filterMeshes', [meshes, state], lambda: q.filterMeshes(meshes, state), None),
        ('filterMeshes merge', [meshes, merge], lambda: q.filterMeshes(meshes, merge), None),
        ('filterMeshes every mesh', [meshes, every], lambda: q.filterMeshes(meshes, every), None),
        ('filterMeshes none', [marker], lambda: q.filterMeshes([], marker), None),
        ('filterMeshes tuple', [mesh, state], lambda: q.filterMeshes(tuple(meshes), state), None),
        ('filterMeshes iterated', [meshes, state], lambda: q.filterMeshes(Iterated(meshes), state), None),
        ('filterMeshes keywords', [meshes, state], lambda: q.filterMeshes(modifierState=state, meshes=meshes),
         None),
        ('filterMeshes count', [meshes], lambda: q.filterMeshes(meshes), TypeError),
        ('filterMeshes no length', [marker, state], lambda: q.filterMeshes(marker, state), TypeError),
        ('filterMeshes no positions', [meshes, marker], lambda: q.filterMeshes(meshes, marker),
         AttributeError),
        ('filterMeshes unhashable', [meshes], lambda: q.filterMeshes(meshes, messages.SandState([[0]])),
         TypeError),
        ('filterMeshes no first mesh', [merge], lambda: q.filterMeshes(Sized(1), merge), IndexError),
        ('isApex', [apex], lambda: q.isApex(apex), None),
        ('isApex flat', [flat], lambda: q.isApex(flat), None),
        ('isApex no apex', [marker], lambda: q.isApex(marker), AttributeError),
        ('isApex no points', [], lambda: q.isApex(Attrs(apex=marker)), AttributeError),
        ('isApex no length', [marker], lambda: q.isApex(Attrs(apex=Attrs(points=marker))), TypeError),
        ('isApex keyword', [apex], lambda: q.isApex(region=apex), TypeError),
        ('MKSandingRegion', [mesh, marker, result], lambda: q.MKSandingRegion(mesh, marker), None),
        ('MKSandingRegion count', [mesh], lambda: q.MKSandingRegion(mesh), TypeError),
        ('GETSandingRegion', [tool, result], lambda: q.GETSandingRegion(tool), None),
        ('GETSandingRegion window', [tool, win, result], lambda: q.GETSandingRegion(tool, win=win), None),
        ('GETSandingRegion count', [tool, win], lambda: q.GETSandingRegion(tool, win, win), TypeError),
        ('SandingRegionDealloc', [result], q.SandingRegionDealloc, None),
        ('SandingRegionDealloc count', [marker], lambda: q.SandingRegionDealloc(marker), TypeError),
        ('apply', [tool, win, mesh, other, result], lambda: q.apply(tool, win, mesh, other, 0.1, 2), None),
        ('apply no region', [tool, mesh], lambda: q.apply(tool, tool, mesh, None, 0.1, 2), None),
        ('apply amount', [tool, mesh, other, marker], lambda: q.apply(tool, tool, mesh, other, marker, 2),
         TypeError),
        ('apply amount raises', [mesh, other], lambda: q.apply(0, 0, mesh, other, 1.0, Raises()),
         ZeroDivisionError),
        ('apply count', [tool, mesh], lambda: q.apply(tool, tool, mesh), TypeError),
    ]
    failing_rows = [
        ('MKSandingRegion host fails', [mesh, marker], lambda: q.MKSandingRegion(mesh, marker)),
        ('GETSandingRegion host fails', [tool, win], lambda: q.GETSandingRegion(tool, win)),
        ('SandingRegionDealloc host fails', [], q.SandingRegionDealloc),
        ('apply host fails', [mesh, other], lambda: q.apply(tool, win, mesh, other, 0.1, 2)),
    ]
    return rows, failing_rows, host, failing


class QuandelReferenceTest(unittest.TestCase):

    def test_table(self):
        rows, failing_rows, host, failing = quandel_rows()
        for fn, table in [(host, rows), (failing, [(l, o, a, ValueError) for l, o, a in failing_rows])]:
            with rebound(api.utils, 'MKSandingRegion', fn), rebound(api.utils, 'GETSandingRegion', fn), \
                    rebound(api.utils, 'SandingRegionDealloc', fn), rebound(deform, 'sandDeform', fn):
                for label, objects, action, error in table:
                    try:
                        support.assert_refcounts_kept(self, objects, action, error)
                    except AssertionError as e:
                        raise AssertionError('%s: %s' % (label, e))

    def test_missing_host_names(self):
        q = quandel
        mesh, region, tool, marker = object(), object(), object(), object()
        rows = [
            # (module, name, action, watched, exception)
            (q, 'api', lambda: q.MKSandingRegion(mesh, marker), [mesh, marker], NameError),
            (q, 'deform', lambda: q.apply(tool, tool, mesh, region, 1.0, 1.0), [mesh, region], NameError),
            (q, 'proto', lambda: q.filterMeshes([mesh], tool), [mesh, tool], NameError),
            (api.utils, 'GETSandingRegion', lambda: q.GETSandingRegion(tool), [tool], AttributeError),
            (api.utils, 'SandingRegionDealloc', q.SandingRegionDealloc, [], AttributeError),
            (deform, 'OSRegion', lambda: q.MKSandingRegion(mesh, marker), [mesh, marker], AttributeError),
            (deform, 'sandDeform', lambda: q.apply(tool, tool, mesh, region, 1.0, 1.0), [mesh, region],
             AttributeError),
            (messages, 'MergeState', lambda: q.filterMeshes([mesh], tool), [mesh, tool], AttributeError),
        ]
        with rebound(api.utils, 'MKSandingRegion', lambda *a: None):
            for module, name, action, objects, error in rows:
                with removed(module, name):
                    try:
                        support.assert_refcounts_kept(self, objects, action, error)
                    except AssertionError as e:
                        raise AssertionError('%s removed: %s' % (name, e))


def resident_pages():
    with open('/proc/self/statm') as f:
        return int(f.read().split()[1])


class ErrorPathMemoryTest(unittest.TestCase):

    @unittest.skipIf(os.environ.get('SANITIZED'), 'the sanitizer keeps freed memory in quarantine')
    def test_failing_calls_do_not_grow_the_process(self):
        v, q = vorlith, quandel
        p, bad, painter = (0.2, 0.5), object(), Quiet()
        line, mapping = v.lineDrawer(p, p, None), captured_mapping()
        failing = [
            lambda: v.wrapSubtract(p),
            lambda: v.wrapSubtract(p, p, z=1),
            lambda: v.wrapSubtract(bad, bad),
            lambda: v.scaleToTex(p, bad),
            lambda: v._wrapSubtract(p, p, bad),
            lambda: v._drawline(painter, p, p, mapper((1, 2, 3))),
            lambda: v.splineSplit((), True),
            lambda: v.splineSplit([bad, bad], True),
            lambda: v.splineRegionDrawer([p], None),
            lambda: line(bad, mapper((1, 2))),
            lambda: v.dotDrawer([p], None, 1)(painter, mapper(('x', 1))),
            lambda: v.drawTex(bad, []),
            lambda: v.drawTex(EditorWindow(8, 4), [Raises()]),
            lambda: v.Transformer(1, 2),
            lambda: mapping((0.5,)),
            lambda: mapping(p=p),
            lambda: q.filterMeshes(bad, bad),
            lambda: q.isApex(bad),
            lambda: q.apply(0, 0, 0, None, 'x', 1),
            lambda: q.GETSandingRegion(),
        ]

        def run(n):
            for i in xrange(n):  # no list of n numbers to grow the process
                try:
                    failing[i % len(failing)]()
                except Exception:
                    pass
                else:
                    self.fail('call %d did not fail' % (i % len(failing)))

        run(2000)  # caches (traceback entries, interned names) settle
        before = resident_pages()
        run(20000)
        grown = (resident_pages() - before) * os.sysconf('SC_PAGE_SIZE')
        self.assertLess(grown, 512 * 1024, 'grew by %d bytes' % grown)


if __name__ == '__main__':
    unittest.main()
