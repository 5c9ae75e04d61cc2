"""What inspect.signature() and help() show for every function, closure and
method of both modules on Python 3, made from each declaration; __doc__ stays
the docstring alone on every interpreter."""
import pydoc
import unittest

import api.vorlith as vorlith
import plugin.deformRegion.quandel as quandel
from panda3d.core import PNMBrush, Vec2

from support import PY3

PEN = PNMBrush.makePixel((1, 1, 1, 1))


def made():
    """(name, object) for everything the modules make that a host may call."""
    transformer = vorlith.Transformer(lambda p: p, True, 8)
    line = vorlith.lineDrawer(Vec2(0, 0), Vec2(1, 1), PEN)
    dots = vorlith.dotDrawer([Vec2(0, 0)], PEN, 1)
    region = vorlith.splineRegionDrawer([Vec2(0, 0), Vec2(1, 1)], PEN)
    return [
        ('wrapSubtract', vorlith.wrapSubtract, '(p1, p2, wrapX=True)'),
        ('scaleToTex', vorlith.scaleToTex, '(p, win)'),
        ('_wrapSubtract', vorlith._wrapSubtract, '(p1, p2, transformer)'),
        ('_drawline', vorlith._drawline, '(painter, p1, p2, transformer)'),
        ('lineDrawer', vorlith.lineDrawer, '(p1, p2, pen)'),
        ('dotDrawer', vorlith.dotDrawer, '(points, pen, penSize)'),
        # Left out, tension and steps are what the body then takes.
        ('splineSplit', vorlith.splineSplit, '(vecs, wrapX, tension=0.0, steps=40)'),
        ('splineRegionDrawer', vorlith.splineRegionDrawer, '(points, pen, tension=0.0)'),
        ('drawTex', vorlith.drawTex, '(win, drawers)'),
        ('Transformer.__init__', vorlith.Transformer.__init__, '(self, call, wrapX, width)'),
        ('Transformer.__call__', vorlith.Transformer.__call__, '(self, p)'),
        ('a transformer, bound', transformer.__call__, '(p)'),
        ('lineDrawer.<locals>.draw', line, '(painter, transformer)'),
        ('dotDrawer.<locals>.draw', dots, '(painter, transformer)'),
        ('splineRegionDrawer.<locals>.draw', region, '(painter, transformer)'),
        ('filterMeshes', quandel.filterMeshes, '(meshes, modifierState)'),
        ('isApex', quandel.isApex, '(region, /)'),
        ('MKSandingRegion', quandel.MKSandingRegion, '(mutableMesh, radius)'),
        ('GETSandingRegion', quandel.GETSandingRegion, '(toolState, win=None)'),
        ('SandingRegionDealloc', quandel.SandingRegionDealloc, '()'),
        ('apply', quandel.apply, '(modelState, toolState, mutableState, sandingRegion, dr, dt)'),
    ]


class SignatureTest(unittest.TestCase):
    @unittest.skipUnless(PY3, 'Python 2 has no signatures of built-in functions')
    def test_every_callable_has_its_signature(self):
        import inspect
        for name, f, expected in made():
            self.assertEqual(expected, str(inspect.signature(f)), name)
            self.assertIn(expected, pydoc.render_doc(f), name)

    @unittest.skipUnless(PY3, 'Python 2 has no signatures of built-in functions')
    def test_the_transformer_made_by_the_pass_has_its_signature(self):
        import inspect
        seen = []

        def draw(painter, transformer):
            seen.append(str(inspect.signature(transformer)))
            seen.append(str(inspect.signature(transformer.call)))  # the pass's mapping function
        win = __import__('editor.window', fromlist=['EditorWindow']).EditorWindow(8, 8, (0, 0, 0), (1, 1, 1))
        vorlith.drawTex(win, [draw])
        self.assertEqual(['(p)', '(p, /)'], seen)  # the mapping takes no keywords

    def test_docstrings_carry_no_signature_block(self):
        # The block the interpreter reads is never a part of __doc__ (the texts themselves are
        # held exactly where the namespaces are tested).
        for name, f, _ in made():
            doc = f.__doc__ or ''
            self.assertNotIn('\n--\n', doc, name)
            if PY3 and hasattr(f, '__text_signature__'):
                self.assertFalse(doc.startswith(f.__text_signature__ or '\0'), name)


if __name__ == '__main__':
    unittest.main()
