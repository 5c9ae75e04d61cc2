"""Traceback lines: each entry of ours names the failing statement's line in
the body of the function it names, never a line of a helper that body called
nor one of the function that called it. Expected lines are found in the
sources by the text of the statement, inside the function's own body."""
import os
import sys
import traceback
import unittest

from api import vorlith
from editor.window import EditorWindow
from panda3d.core import Vec2
import plugin.deformRegion.quandel as quandel

import support

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
SOURCES = {
    'api\\vorlith.cpp': os.path.join(ROOT, 'api', 'vorlith.cpp'),
    'plugin\\deformRegion\\quandel.cpp': os.path.join(ROOT, 'plugin', 'deformRegion', 'quandel.cpp'),
}
VORLITH = 'api\\vorlith.cpp'
QUANDEL = 'plugin\\deformRegion\\quandel.cpp'


def source_lines(source):
    with open(SOURCES[source]) as f:
        return f.read().splitlines()


def site(source, start, statement):
    """The 1-based line of the first line holding `statement` at or after the
    line holding `start` (the function's opening text) in `source`."""
    lines = source_lines(source)
    begin = [i for i, text in enumerate(lines) if start in text]
    assert len(begin) == 1, 'start %r found %d times' % (start, len(begin))
    for i in range(begin[0], len(lines)):
        if statement in lines[i]:
            return i + 1
    raise AssertionError('%r not found after %r' % (statement, start))


def our_entries(call):
    """(name, line) of our traceback entries of the exception `call` raises, outermost first."""
    try:
        call()
    except Exception:
        tb = sys.exc_info()[2]
    else:
        raise AssertionError('did not fail')
    return [(name, line) for path, line, name, _ in traceback.extract_tb(tb) if path in SOURCES]


def raising(*args):
    raise KeyError('host')


class Texture(object):
    def getXSize(self):
        return 64

    def getYSize(self):
        return 32


class Window(object):
    projectScale = [1.0, 1.0, 1.0]

    def getModelTexture(self):
        return Texture()


class NoScale(Window):
    projectScale = property(lambda self: raising())


class Same(object):
    """A transformer whose points are pixels already, without the seam."""
    wrapX = False
    width = 64

    def __call__(self, p):
        return p


class RaisingPainter(object):
    def setPen(self, pen):
        pass

    def drawLine(self, *args):
        raise KeyError('host')


class PenOnly(object):
    def setPen(self, pen):
        pass


class Ends(object):
    """A transformer mapping every point to (x, y) as given."""
    wrapX = True
    width = 64

    def __init__(self, x, y):
        self.xy = (x, y)

    def __call__(self, p):
        return self.xy


class Differs(object):
    """A difference whose x cannot be read."""

    def __sub__(self, other):
        return 5


class Unscalable(object):
    """A vector whose differences and sums work, but not scaling by a weight."""

    def __sub__(self, other):
        return Unscalable()

    __add__ = __sub__

    def __imul__(self, c):
        return self

    def __mul__(self, w):
        raise ValueError('no scaling')


def transformer(call, wrapX=True, width=64):
    return vorlith.Transformer(call, wrapX, width)


def without_call():
    t = transformer(raising)
    del t.call
    return t


def pass_with(win, drawers):
    with support.painters_recorded(vorlith):
        vorlith.drawTex(win, drawers)


def emptied_region():
    points = [Vec2(0.1, 0.1), Vec2(0.2, 0.2)]
    draw = vorlith.splineRegionDrawer(points, 'pen')
    del points[:]
    return draw


class NoAttributes(vorlith.Transformer):
    def __setattr__(self, name, value):
        raise KeyError(name)


def with_host(name, value, call):
    """call() with api.utils.<name> bound to `value`."""
    import api.utils
    saved = getattr(api.utils, name)
    setattr(api.utils, name, value)
    try:
        return call()
    finally:
        setattr(api.utils, name, saved)


def in_vorlith(function, start, statement):
    return ('api.vorlith.' + function, site(VORLITH, start, statement))


def in_quandel(function, start, statement):
    return ('plugin.deformRegion.quandel.' + function, site(QUANDEL, start, statement))


SCALE_TO_TEX = 'Result scaleToTex('
WRAP_SUBTRACT = 'Result wrapSubtract('
DRAWLINE = 'Result drawline('
CALL_BODY = 'auto transformerCallBody('
MAP_BODY = 'auto mapPointBody('
DRAW_TEX = 'Result drawTex('
DRAW_POINT = 'Status drawPoint('
# The drawers' bodies share a signature: each is found after what precedes it alone.
LINE_DRAW = 'RecordType lineRecord'
DOT_DRAW = 'RecordType dotRecord'
REGION_DRAW = 'Ref controlPoints('
SPLINE_SPLIT = 'Result splineSplit('
REGION_DRAWER = 'Result splineRegionDrawer('

# (what, failing call, our entries outermost first as (function, start of its body, statement)).
CASES = [
    ('scaleToTex(None, win): the helper scaling p[0] fails at the body\'s call of it',
     lambda: vorlith.scaleToTex(None, Window()),
     [in_vorlith('scaleToTex', SCALE_TO_TEX, 'scaleItem(p, 0, width)')]),
    ('scaleToTex: projectScale raising',
     lambda: vorlith.scaleToTex([1.0, 1.0], NoScale()),
     [in_vorlith('scaleToTex', SCALE_TO_TEX, 'py::attr(win, nProjectScale)')]),
    ('scaleToTex: p[1] missing after the helper',
     lambda: vorlith.scaleToTex([1.0], Window()),
     [in_vorlith('scaleToTex', SCALE_TO_TEX, 'py::pointItem(p, 1)')]),
    ('wrapSubtract: operands that do not subtract',
     lambda: vorlith.wrapSubtract(Vec2(0, 0), 'a'),
     [in_vorlith('wrapSubtract', WRAP_SUBTRACT, 'py::subtract(p1, p2)')]),
    ('wrapSubtract: a difference without items',
     lambda: vorlith.wrapSubtract(Differs(), 1),
     [in_vorlith('wrapSubtract', WRAP_SUBTRACT, 'py::pointItem(d, 0)')]),
    # A mismatch is the declaration's own: reported where the declaration ends.
    ('wrapSubtract: an argument mismatch, at the declaration',
     lambda: vorlith.wrapSubtract(1),
     [in_vorlith('wrapSubtract', 'Function<wrapSubtract> wrapSubtractFn', '};')]),
    ('_drawline: an unknown keyword, at the declaration',
     lambda: vorlith._drawline(painter=1, p1=2, p2=3, transformer=4, extra=5),
     [in_vorlith('_drawline', 'Function<drawline> drawlineFn', '};')]),
    ('a closure\'s argument mismatch, at its declaration',
     lambda: vorlith.lineDrawer(Vec2(0, 0), Vec2(1, 1), 'pen')(1),
     [in_vorlith('lineDrawer.draw', 'Closure<draw> drawKind{"lineDrawer', '};')]),
    ('_wrapSubtract: a transformer without wrapX',
     lambda: vorlith._wrapSubtract(Vec2(0, 0), Vec2(0, 0), object()),
     [in_vorlith('_wrapSubtract', 'Result underWrapSubtract(', 'py::attr(transformer, nWrapX)')]),
    ('Transformer.__call__ called by Python: its call raising',
     lambda: transformer(raising)(Vec2(0, 0)),
     [in_vorlith('Transformer.__call__', CALL_BODY, 'callIt(f, p)')]),
    ('_drawline: the Transformer\'s call raising, each entry at its own body\'s line',
     lambda: vorlith._drawline(support.RecordingPainter(), Vec2(0, 0), Vec2(1, 1), transformer(raising)),
     [in_vorlith('_drawline', DRAWLINE, 'render::mapEnd(transformer, p1,'),
      in_vorlith('Transformer.__call__', CALL_BODY, 'callIt(f, p)')]),
    ('Transformer.__call__ called by Python: no call attribute',
     lambda: without_call()(Vec2(0, 0)),
     [in_vorlith('Transformer.__call__', CALL_BODY, 'py::attr(self, nCall)')]),
    ('_drawline: the Transformer without its call attribute',
     lambda: vorlith._drawline(support.RecordingPainter(), Vec2(0, 0), Vec2(1, 1), without_call()),
     [in_vorlith('_drawline', DRAWLINE, 'render::mapEnd(transformer, p1,'),
      in_vorlith('Transformer.__call__', CALL_BODY, 'py::attr(self, nCall)')]),
    ('_drawline: the second end failing to map',
     lambda: vorlith._drawline(support.RecordingPainter(), Vec2(0, 0), 'x', lambda p: p if p != 'x' else raising()),
     [in_vorlith('_drawline', DRAWLINE, 'render::mapEnd(transformer, p2,')]),
    ('_drawline: a transformer without width',
     lambda: vorlith._drawline(support.RecordingPainter(), (0, 0), (1, 1), lambda p: p),
     [in_vorlith('_drawline', DRAWLINE, 'py::attr(transformer, nWidth)')]),
    ('_drawline: a cut segment\'s drawLine raising, at the body\'s line for the call',
     lambda: vorlith._drawline(RaisingPainter(), (1.0, 1.0), (1.0, 1e9), Same()),
     [in_vorlith('_drawline', DRAWLINE, 'drawLineBounded(painter, nullptr,')]),
    ('_drawline: a left-out segment\'s drawLine missing, at the body\'s line for the call',
     lambda: vorlith._drawline(object(), (1.0, float('nan')), (1.0, 1.0), Same()),
     [in_vorlith('_drawline', DRAWLINE, 'drawLineBounded(painter, nullptr,')]),
    ('dotDrawer: drawPoint missing for a dot too far out, at the body\'s line for it',
     lambda: vorlith.dotDrawer([(0, 0)], 'pen', 1)(PenOnly(), Ends(2 ** 31 - 1, 0)),
     [in_vorlith('dotDrawer.draw', DOT_DRAW, 'drawPoint(p, painter, penSize, transformer)'),
      in_vorlith('_drawPoint', DRAW_POINT, 'STEP(leftOut(painter))')]),
    ('drawTex: a drawer raising, at the loop step\'s line',
     lambda: pass_with(EditorWindow(), [raising]),
     [in_vorlith('drawTex', DRAW_TEX, 'py::callTuple(drawer, drawerArgs)')]),
    ('drawTex: the pass\'s own mapping function failing inside a line drawer',
     lambda: pass_with(EditorWindow(64, 32, None), [vorlith.lineDrawer(Vec2(0, 0), Vec2(1, 1), 'pen')]),
     [in_vorlith('drawTex', DRAW_TEX, 'py::callTuple(drawer, drawerArgs)'),
      in_vorlith('lineDrawer.draw', LINE_DRAW, 'callDrawline(painter, p1, p2, transformer)'),
      in_vorlith('_drawline', DRAWLINE, 'render::mapEnd(transformer, p1,'),
      in_vorlith('Transformer.__call__', CALL_BODY, 'callIt(f, p)'),
      in_vorlith('drawTex.transformer', MAP_BODY, 'py::item(f, 2)')]),
    ('the pass\'s mapping function called by Python',
     lambda: pass_with(EditorWindow(64, 32, None), [lambda painter, t: t.call((0, 0))]),
     [in_vorlith('drawTex', DRAW_TEX, 'py::callTuple(drawer, drawerArgs)'),
      in_vorlith('drawTex.transformer', MAP_BODY, 'py::item(f, 2)')]),
    ('dotDrawer: a dot beyond the int range',
     lambda: vorlith.dotDrawer([(0, 0)], 'pen', 1)(support.RecordingPainter(), Ends(1e30, 0)),
     [in_vorlith('dotDrawer.draw', DOT_DRAW, 'drawPoint(p, painter, penSize, transformer)'),
      in_vorlith('_drawPoint', DRAW_POINT, 'py::int32(xy[0].get())')]),
    ('dotDrawer: a pen size that does not add',
     lambda: vorlith.dotDrawer([(0, 0)], 'pen', 'big')(support.RecordingPainter(), Ends(1, 0)),
     [in_vorlith('dotDrawer.draw', DOT_DRAW, 'drawPoint(p, painter, penSize, transformer)'),
      in_vorlith('_drawPoint', DRAW_POINT, 'PyNumber_Add(x.get(), penSize)')]),
    ('splineSplit: wrapSubtract failing inside the segment helper',
     lambda: vorlith.splineSplit([Vec2(0, 0), 'a'], True),
     [in_vorlith('splineSplit', SPLINE_SPLIT, 'splitSegment(loop, i, p2)'),
      in_vorlith('wrapSubtract', WRAP_SUBTRACT, 'py::subtract(p1, p2)')]),
    ('splineSplit: _spline failing to scale a tangent',
     lambda: vorlith.splineSplit([Unscalable(), Unscalable()], False),
     [in_vorlith('splineSplit', SPLINE_SPLIT, 'splitSegment(loop, i, p2)'),
      in_vorlith('_spline', 'Ref underSpline(', 'scale(m2, w[0])')]),
    ('splineSplit: steps that are not an int',
     lambda: vorlith.splineSplit([Vec2(0, 0)], True, 0.0, 'x'),
     [in_vorlith('splineSplit', SPLINE_SPLIT, 'py::int32(*stepsArg)')]),
    ('splineSplit: vecs None',
     lambda: vorlith.splineSplit(None, True),
     [in_vorlith('splineSplit', SPLINE_SPLIT, "has no len()")]),
    ('splineRegionDrawer: a region emptied before it is drawn',
     lambda: emptied_region()(support.RecordingPainter(), Ends(1, 0)),
     [in_vorlith('splineRegionDrawer.draw', REGION_DRAW, 'list index out of range')]),
    ('lineDrawer: an argument mismatch, at the declaration',
     lambda: vorlith.lineDrawer(1),
     [in_vorlith('lineDrawer', 'Function<lineDrawer> lineDrawerFn', '};')]),
    ('dotDrawer: an argument mismatch, at the declaration',
     lambda: vorlith.dotDrawer(1, 2, 3, 4),
     [in_vorlith('dotDrawer', 'Function<dotDrawer> dotDrawerFn', '};')]),
    ('splineRegionDrawer: a tension that is not a number',
     lambda: vorlith.splineRegionDrawer([Vec2(0, 0), Vec2(1, 1)], 'pen', 'x'),
     [in_vorlith('splineRegionDrawer', REGION_DRAWER, 'py::float32(*tensionArg)')]),
    ('Transformer.__init__: an attribute that cannot be set',
     lambda: NoAttributes(raising, True, 8),
     [in_vorlith('Transformer.__init__', 'Result transformerInit(', 'py::setAttr(self, nCall, call)')]),
    ('quandel.filterMeshes: meshes without a length',
     lambda: quandel.filterMeshes(object(), None),
     [in_quandel('filterMeshes', 'Result filterMeshes(', 'py::length(meshes)')]),
    ('quandel.MKSandingRegion: the host function raising',
     lambda: with_host('MKSandingRegion', raising, lambda: quandel.MKSandingRegion(1, 2)),
     [in_quandel('MKSandingRegion', 'Result MKSandingRegion(', 'py::call(make,')]),
    ('quandel.GETSandingRegion: the host function raising',
     lambda: with_host('GETSandingRegion', raising, lambda: quandel.GETSandingRegion(1)),
     [in_quandel('GETSandingRegion', 'Result GETSandingRegion(', 'py::callWithKeywords(get,')]),
    ('quandel.SandingRegionDealloc: the host function missing',
     lambda: with_host('SandingRegionDealloc', None, quandel.SandingRegionDealloc),
     [in_quandel('SandingRegionDealloc', 'Result SandingRegionDealloc(', 'py::call(release)')]),
    ('quandel.apply: an amount that is not a number',
     lambda: quandel.apply(1, 2, 3, None, 'x', 1),
     [in_quandel('apply', 'Result apply(', 'py::float32(drArg)')]),
    ('quandel.apply: the second amount',
     lambda: quandel.apply(1, 2, 3, None, 1, 'x'),
     [in_quandel('apply', 'Result apply(', 'py::float32(dtArg)')]),
    ('quandel.isApex: a region without apex',
     lambda: quandel.isApex(object()),
     [in_quandel('isApex', 'Result isApex(', 'py::attr(region, nApex)')]),
]


class TracebackLinesTest(unittest.TestCase):
    longMessage = True

    def test_each_entry_names_its_own_bodys_failing_statement(self):
        for what, call, expected in CASES:
            self.assertEqual(expected, our_entries(call), what)

    def test_assertion_at_its_statement(self):
        if not __debug__:
            self.skipTest('assertions are off')
        expected = [in_vorlith('splineRegionDrawer', REGION_DRAWER, 'region must have at least 2 points')]
        self.assertEqual(expected, our_entries(lambda: vorlith.splineRegionDrawer([Vec2(0, 0)], 'pen')))

    def test_an_entry_that_cannot_be_made_leaves_the_exception_as_it_was(self):
        # Without __builtins__ in the module's namespace, Python 3 cannot make
        # an entry's frame while an exception is pending: the exception must
        # go on unchanged, whether or not the entry could be added.
        for module, call, error, message in (
                (quandel, lambda: quandel.isApex(object()), AttributeError, 'apex'),
                (vorlith, lambda: vorlith.wrapSubtract(Vec2(0.5, 0.5), None), TypeError, 'unsupported operand'),
                (vorlith, lambda: vorlith.wrapSubtract(Vec2(0.5, 0.5), Vec2(0.5, 0.5), nope=1), TypeError, 'nope')):
            saved = module.__dict__.pop('__builtins__')
            try:
                with self.assertRaises(error) as raised:
                    call()
            finally:
                module.__builtins__ = saved
            self.assertIn(message, str(raised.exception))


if __name__ == '__main__':
    unittest.main()
