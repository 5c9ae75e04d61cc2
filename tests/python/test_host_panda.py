"""The host stand-ins: panda3d.core vectors, images, pens and painters, the
model module's MutableMesh layout, and the editor window."""
import ctypes
import gc
import math
import operator
import os
import random
import shutil
import struct
import tempfile
import unittest
import weakref
import zlib

from panda3d.core import (LPoint2f, LPoint3f, LVector3f, PNMBrush, PNMImage, PNMPainter,
                          Texture, Vec2)
from api.model import model
from editor.window import EditorWindow

import support
from support import assert_refcounts_kept

INF = float('inf')
NAN = float('nan')
LONG = type(2 ** 64)  # long on Python 2, int on 3


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def painted(image):
    return set((x, y) for y in range(image.getYSize()) for x in range(image.getXSize())
               if image.getXel(x, y) != (0.0, 0.0, 0.0))


def assertRaisesRegex(test, error, pattern):
    """The context manager of assertRaisesRegex (assertRaisesRegexp on Python 2)."""
    method = getattr(test, 'assertRaisesRegex', None) or test.assertRaisesRegexp
    return method(error, pattern)


def png_rgba(width, rows):
    """An 8-bit RGBA PNG written independently of libpng: rows of (r, g, b, a) bytes."""
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    raw = b''.join(b'\0' + b''.join(struct.pack('4B', *px) for px in row) for row in rows)
    header = struct.pack('>IIBBBBB', width, len(rows), 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw)) +
            chunk(b'IEND', b''))


class VecTest(unittest.TestCase):

    def test_components_are_float32(self):
        cases = [
            (Vec2(0.1, 0)[0], 0.10000000149011612),
            (Vec2(0, 2 ** 24 + 1)[1], 2.0 ** 24),
            (LPoint3f(0, 0, 0.3)[2], f32(0.3)),
            ((Vec2(0.1, 0) * 3)[0], f32(f32(0.1) * 3)),
            ((Vec2(0.1, 0) + Vec2(0.2, 0))[0], f32(f32(0.1) + f32(0.2))),
            (Vec2(1e300, 0)[0], INF),
        ]
        for got, want in cases:
            self.assertEqual(got, want)
        v = Vec2()
        v[1] = 0.1
        self.assertEqual(v[1], f32(0.1))

    def test_protocols(self):
        cases = [
            (Vec2(), Vec2(0, 0)),
            (Vec2(Vec2(3, 4)), Vec2(3, 4)),
            (Vec2(1), Vec2(1, 1)),
            (Vec2((1, 2)), Vec2(1, 2)),
            (Vec2(y=2, x=1), Vec2(1, 2)),
            (Vec2(1, 2) + Vec2(0.5, 0.25), Vec2(1.5, 2.25)),
            (Vec2(1, 2) - (0.5, 0.25), Vec2(0.5, 1.75)),
            (Vec2(1, 2) + 1, Vec2(2, 3)),
            (-Vec2(1, -2), Vec2(-1, 2)),
            (Vec2(1, 2) * 2, Vec2(2, 4)),
            (Vec2(1, 2) * LONG(2), Vec2(2, 4)),
            (Vec2(1, 2) / 4, Vec2(0.25, 0.5)),
            (list(Vec2(1, 2)), [1.0, 2.0]),
            (Vec2(1, 2)[-1], 2.0),
            (tuple(LPoint3f(1, 2, 3)), (1.0, 2.0, 3.0)),
            ([len(Vec2()), len(LPoint2f()), len(LPoint3f())], [2, 2, 3]),
            (LPoint2f(1, 2) + Vec2(1, 1), LPoint2f(2, 3)),
            (LPoint2f(1, 2) - LPoint2f(1, 1), Vec2(0, 1)),
            (LPoint3f(1, 2, 3) - LPoint3f(1, 1, 1), LVector3f(0, 1, 2)),
            (LPoint3f(1, 2, 3) * 2, LPoint3f(2, 4, 6)),
            (LPoint3f(Vec2(1, 2), 3), LPoint3f(1, 2, 3)),
            (repr(Vec2(0.5, 0.25)), 'LVector2f(0.5, 0.25)'),
            (repr(Vec2(0.1, -3)), 'LVector2f(0.1, -3)'),
            (repr(LPoint3f(1, 2, 3)), 'LPoint3f(1, 2, 3)'),
        ]
        for got, want in cases:
            self.assertEqual(got, want)
            self.assertEqual(type(got), type(want))
        # Python 3's engine scales from either side, Python 2's only from the right.
        if support.PY3:
            self.assertEqual(0.5 * Vec2(1, 2), Vec2(0.5, 1))
        else:
            self.assertRaises(TypeError, lambda: 0.5 * Vec2(1, 2))

    def test_float32_text(self):
        cases = [(0.1, '0.1'), (2, '2'), (921.6, '921.6'), (-0.8, '-0.8'), (1e38, '1e38'),
                 (1e-10, '1.0e-10'), (2 ** 70, '1.1805916e21'), (f32(1.0 / 3), '0.33333334'),
                 (0.00012, '0.00012'), (123456789, '123456792'), (1e20, '100000002004087730000.0'), (-0.0, '0'), (INF, 'inf'), (-INF, '-inf')]
        for value, text in cases:
            self.assertEqual(repr(Vec2(value, 0)), 'LVector2f(%s, 0)' % text)
        # Whatever the layout, the text reads back as the same float32.
        rng = random.Random(5)
        for _ in range(3000):
            value = f32(rng.uniform(-1, 1) * 10 ** rng.randint(-45, 38))
            text = repr(Vec2(value, 0))[len('LVector2f('):-len(', 0)')]
            self.assertEqual(f32(float(text)), value, text)

    def test_equality_and_order(self):
        self.assertTrue(Vec2(1, 2) == Vec2(1, 2))
        self.assertFalse(Vec2(1, 2) != Vec2(1, 2))
        for other in (Vec2(1, 2), (1, 2), LPoint2f(1, 2), (0.99999999999, 2)):
            self.assertTrue(Vec2(1, 2) == other, other)
        for other in (Vec2(1, 3), Vec2(0, 2), [1.0, 2.0], (1, 2, 0), ('a', 'b'), LPoint3f(1, 2, 0), None, 1):
            self.assertFalse(Vec2(1, 2) == other, other)
            self.assertTrue(Vec2(1, 2) != other, other)
        self.assertTrue(Vec2(1, 2) < (1, 3) < Vec2(2, 0))
        self.assertEqual(hash(Vec2(0.0, 1)), hash(Vec2(-0.0, 1)))
        self.assertEqual({Vec2(1, 2): 'a'}[Vec2(1, 2)], 'a')

    def test_errors(self):
        v = Vec2(1, 2)

        def setitem(i, value):
            v[i] = value

        def delitem():
            del v[0]

        cases = [
            (lambda: v[2], IndexError),
            (lambda: v[-3], IndexError),
            (lambda: LPoint3f()[3], IndexError),
            (lambda: setitem(-3, 0), IndexError),
            (lambda: setitem(0, 'x'), TypeError),
            (lambda: v['0'], TypeError),
            (lambda: v[0.0], TypeError),
            (delitem, TypeError),
            (lambda: v + [1, 2], TypeError),
            (lambda: v + (1, 2, 3), TypeError),
            (lambda: v * v, TypeError),
            (lambda: v * 'a', TypeError),
            (lambda: 1.0 - v, TypeError),
            (lambda: v % 2, TypeError),
            (lambda: Vec2(1, 2, 3), TypeError),
            (lambda: Vec2('a', 1), TypeError),
            (lambda: Vec2([1, 2]), TypeError),
            (lambda: Vec2(LPoint3f()), TypeError),
            (lambda: Vec2(x=1), TypeError),
            (lambda: Vec2(1, x=1), TypeError),
            (lambda: LPoint3f(1, 2) - Vec2(), TypeError),
        ]
        for action, error in cases:
            self.assertRaises(error, action)
        with assertRaisesRegex(self, IndexError, '^LVecBase2f index out of range$'):
            v[-3]
        self.assertEqual(v, Vec2(1, 2))

    def test_index_objects_are_indices(self):
        class Index(object):
            def __init__(self, i):
                self.i = i

            def __index__(self):
                return self.i
        v = Vec2(1, 2)
        v[Index(1)] = 5
        self.assertEqual((v[Index(0)], v[True], v[LONG(1)], v[Index(-2)]), (1.0, 5.0, 5.0, 1.0))

    def test_inplace_operations_mutate(self):
        for op, operand, want in [('*', 2, (2, 4)), ('/', 2, (0.5, 1)), ('+', (1, 1), (2, 3)),
                                  ('-', 1, (0, 1)), ('+', Vec2(1, 1), (2, 3))]:
            v = Vec2(1, 2)
            alias = v
            v = {'*': operator.imul, '/': operator.itruediv, '+': operator.iadd,
                 '-': operator.isub}[op](v, operand)
            self.assertIs(v, alias)
            self.assertEqual(alias, want)

    def test_subclass_results_are_the_engine_types(self):
        class Sub(Vec2):
            pass
        s = Sub(1, 2)
        self.assertEqual(repr(s), 'Sub(1, 2)')
        self.assertIs(type(s + Vec2(1, 1)), Vec2)
        self.assertIs(type(s * 2), Vec2)

    def test_references_kept(self):
        a, b = Vec2(1, 2), Vec2(3, 4)
        t = (1.0, 2.0)
        keep = [a, b, t, NotImplemented, 2.0]
        for action in (lambda: a + b, lambda: a - b, lambda: a * 2.0, lambda: -a, lambda: a - t,
                       lambda: a == b, lambda: a == t, lambda: repr(a), lambda: list(a), lambda: Vec2(a),
                       lambda: Vec2(t)):
            assert_refcounts_kept(self, keep, action)
        for action in (lambda: a + 'x', lambda: a * b, lambda: Vec2(a, 'x'), lambda: Vec2([a])):
            assert_refcounts_kept(self, keep, action, expect=TypeError)


class ImageTest(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='host_panda')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_sizes_and_pixels(self):
        image = PNMImage(7, 5)
        sizes = (image.getXSize(), image.getYSize(), image.getReadXSize(), image.getReadYSize())
        self.assertEqual(sizes, (7, 5, 7, 5))
        self.assertTrue(all(type(s) is int for s in sizes))
        self.assertEqual(support.painted_pixels(image), 0)
        image.setXel(6, 4, 1, 0.5, 2)
        self.assertEqual(image.getXel(6, 4), (1.0, f32(128 / 255.0), 1.0))
        self.assertEqual(painted(image), set([(6, 4)]))
        image.fill(0.2)
        self.assertEqual(support.painted_pixels(image), 35)
        image.fill()
        self.assertEqual(support.painted_pixels(image), 0)

    def test_bad_sizes_and_pixels(self):
        for size in ((-1, 5), (5, -1), (10 ** 6, 10 ** 6)):
            self.assertRaises(ValueError, PNMImage, *size)
        for size in ((2 ** 40, 1), (1.5, 2), ('3', 2)):
            self.assertRaises(TypeError, PNMImage, *size)
        image = PNMImage(7, 5)
        for x, y in ((-1, 0), (0, -1), (7, 0), (0, 5)):
            self.assertRaises(AssertionError, image.getXel, x, y)
            self.assertRaises(AssertionError, image.setXel, x, y, 1, 1, 1)
        self.assertRaises(OverflowError, image.getXel, 2 ** 40, 0)
        self.assertRaises(TypeError, image.getXel, 0.5, 0)

    def test_png_round_trip(self):
        image = PNMImage(7, 5)
        for y in range(5):
            for x in range(7):
                image.setXel(x, y, x / 6.0, y / 4.0, (x * y % 5) / 4.0)
        path = os.path.join(self.dir, 'out.png')
        self.assertIs(image.write(path), True)
        back = PNMImage()
        self.assertIs(back.read(path), True)
        self.assertEqual((back.getXSize(), back.getYSize()), (7, 5))
        for y in range(5):
            for x in range(7):
                self.assertEqual(back.getXel(x, y), image.getXel(x, y), (x, y))

    def test_reads_rgba_keeping_alpha(self):
        path = os.path.join(self.dir, 'rgba.png')
        with open(path, 'wb') as f:
            f.write(png_rgba(2, [[(255, 0, 51, 255), (0, 102, 255, 0)]]))
        image = PNMImage(9, 9)
        self.assertIs(image.read(path), True)
        self.assertEqual((image.getXSize(), image.getYSize(), image.getNumChannels()), (2, 1, 4))
        level = f32(1 / 255.0)  # a stored value reads as v times the float32 1/255
        self.assertEqual(image.getXel(0, 0), (1.0, 0.0, f32(51 * level)))
        self.assertEqual(image.getXelA(1, 0), (0.0, f32(102 * level), 1.0, 0.0))

    def test_failed_reads_and_writes_return_false(self):
        garbage = os.path.join(self.dir, 'garbage.png')
        with open(garbage, 'wb') as f:
            f.write(b'not a png at all')
        cases = [
            (lambda: PNMImage(2, 2).write(os.path.join(self.dir, 'no', 'such', 'dir.png'))),
            (lambda: PNMImage().write(os.path.join(self.dir, 'empty.png'))),
            (lambda: PNMImage(2, 2).write(os.path.join(self.dir, 'name.tmp'))),
            (lambda: PNMImage().read(os.path.join(self.dir, 'missing.png'))),
            (lambda: PNMImage().read(garbage)),
        ]
        for action in cases:
            self.assertIs(action(), False)
        image = PNMImage(3, 2)
        self.assertIs(image.read(garbage), False)
        self.assertEqual((image.getXSize(), image.getYSize(), image.isValid()), (0, 0, False))


class PainterTest(unittest.TestCase):

    def setUp(self):
        self.image = PNMImage(20, 10)
        self.painter = PNMPainter(self.image)

    def test_default_pen_is_one_white_pixel(self):
        self.painter.drawPoint(3.7, 2.2)
        self.assertEqual(painted(self.image), set([(3, 2)]))
        self.assertEqual(self.image.getXel(3, 2), (1.0, 1.0, 1.0))

    def test_line_past_right_edge_paints_only_inside(self):
        self.painter.drawLine(15, 4.5, 1e9, 4.5)
        self.assertEqual(painted(self.image), set((x, 4) for x in range(15, 20)))

    def test_hostile_coordinates_clip(self):
        row2 = set((x, 2) for x in range(20))
        col3 = set((3, y) for y in range(10))
        cases = [
            ((NAN, 1, 5, 5), set()),
            ((1, 1, 5, NAN), set()),
            ((-INF, 2.5, INF, 2.5), row2),
            ((-1e9, 2.5, 1e9, 2.5), row2),
            ((1e18, 2.5, -1e18, 2.5), row2),
            ((-1e308, 2.5, 1.7e308, 2.5), row2),
            ((3.5, -1e300, 3.5, INF), col3),
            ((30, 30, 40, 40), set()),
            ((INF, INF, INF, INF), set()),
            ((-5, -5, -1, 20), set()),
        ]
        for segment, want in cases:
            self.image.fill()
            self.painter.drawLine(*segment)
            self.assertEqual(painted(self.image), want, segment)
        self.image.fill()
        for point in ((NAN, 0), (INF, 0), (0, -INF), (-0.5, 0), (20, 0), (0, 10), (1e300, 1e300)):
            self.painter.drawPoint(*point)
        self.assertEqual(support.painted_pixels(self.image), 0)

    def test_steep_line_is_continuous(self):
        self.painter.drawLine(2.5, 0.5, 4.5, 9.5)
        rows = sorted(y for _, y in painted(self.image))
        self.assertEqual(rows, list(range(10)))

    def test_spot_paints_disc(self):
        image = PNMImage(31, 31)
        painter = PNMPainter(image)
        pen = PNMBrush.makeSpot((0, 1, 0), 6)
        painter.setPen(pen)
        self.assertIs(painter.getPen(), pen)
        painter.drawPoint(15.5, 15.5)
        disc = painted(image)
        for x in range(31):
            for y in range(31):
                d = math.hypot(x + 0.5 - 15.5, y + 0.5 - 15.5)
                if d < 5.5:
                    self.assertIn((x, y), disc)
                if d > 6.5:
                    self.assertNotIn((x, y), disc)
        self.assertAlmostEqual(len(disc), math.pi * 36, delta=0.1 * math.pi * 36)
        self.assertEqual(disc, set((30 - x, y) for x, y in disc))
        self.assertEqual(image.getXel(15, 15), (0.0, 1.0, 0.0))

    def test_spot_at_corner_clips_without_wrapping(self):
        self.painter.setPen(PNMBrush.makeSpot((1, 1, 1), 3))
        self.painter.drawPoint(0, 0)
        spot = painted(self.image)
        self.assertTrue(spot)
        self.assertTrue(all(x < 3 and y < 3 for x, y in spot), spot)

    def test_alpha_fuzzy_and_transparent_pens(self):
        self.painter.setPen(PNMBrush.makePixel((1, 1, 1, 0.5)))
        self.painter.drawPoint(1, 1)
        self.assertAlmostEqual(self.image.getXel(1, 1)[0], 0.5, delta=1 / 255.0)
        self.painter.setPen(PNMBrush.makeSpot((1, 1, 1), 4, fuzzy=True))
        self.painter.drawPoint(10, 5)
        self.assertGreater(self.image.getXel(9, 4)[0], self.image.getXel(12, 4)[0])
        self.assertLess(self.image.getXel(12, 4)[0], 1.0)
        self.image.fill()
        self.painter.setPen(PNMBrush.makeTransparent())
        self.painter.drawLine(0, 0, 19, 9)
        self.painter.drawPoint(5, 5)
        self.assertEqual(support.painted_pixels(self.image), 0)

    def test_bad_arguments(self):
        cases = [
            (lambda: PNMBrush.makePixel(5), TypeError),
            (lambda: PNMBrush.makePixel((1, 'a', 1)), TypeError),
            (lambda: PNMBrush.makePixel((1, 1)), ValueError),
            (lambda: PNMBrush.makePixel((1, 1, 1, 1, 1)), ValueError),
            (lambda: PNMBrush.makeSpot((1, 1, 1), -1), ValueError),
            (lambda: PNMBrush.makeSpot((1, 1, 1), NAN), ValueError),
            (lambda: PNMBrush.makeSpot((1, 1, 1), 1e9), ValueError),
            (lambda: PNMBrush(), TypeError),
            (lambda: PNMPainter(5), TypeError),
            (lambda: PNMPainter(Texture('t')), TypeError),
            (lambda: self.painter.setPen(self.image), TypeError),
            (lambda: self.painter.drawLine(0, 0, 'a', 1), TypeError),
        ]
        for action, error in cases:
            self.assertRaises(error, action)
        with assertRaisesRegex(self, ValueError, '^spot radius must be between 0 and 1000 pixels$'):
            PNMBrush.makeSpot((1, 1, 1), 1001)


class MutableMeshTest(unittest.TestCase):

    def test_instance_size_is_the_declared_record(self):
        class Record(ctypes.Structure):
            # PyObject_HEAD, __pyx_vtab, vertices, faces, dirty
            _fields_ = [('ob_refcnt', ctypes.c_ssize_t), ('ob_type', ctypes.c_void_p),
                        ('vtab', ctypes.c_void_p), ('vertices', ctypes.c_void_p),
                        ('faces', ctypes.c_void_p), ('dirty', ctypes.c_int)]
        self.assertEqual(model.MutableMesh.__basicsize__, ctypes.sizeof(Record))
        self.assertEqual(model._instanceSize(), ctypes.sizeof(Record))

    def test_vtable_is_unnamed_capsule(self):
        capsule = model.MutableMesh.__dict__['__pyx_vtable__']
        self.assertEqual(type(capsule).__name__, 'PyCapsule')
        api = ctypes.pythonapi
        api.PyCapsule_GetName.restype = ctypes.c_char_p
        api.PyCapsule_GetName.argtypes = [ctypes.py_object]
        api.PyCapsule_IsValid.argtypes = [ctypes.py_object, ctypes.c_char_p]
        self.assertIsNone(api.PyCapsule_GetName(capsule))
        self.assertEqual(api.PyCapsule_IsValid(capsule, None), 1)

    def test_attributes(self):
        points = [LPoint3f(0, 0, 0), (1.0, 2.0, 3.0)]
        mesh = model.MutableMesh(points)
        self.assertIs(mesh.vertices, points)
        self.assertEqual((mesh.faces, mesh.dirty, mesh.vertexCount()), ([], False, 2))
        points.append(LPoint3f())
        mesh.dirty = 1
        mesh.faces = [(0, 1, 2)]
        self.assertEqual((mesh.vertexCount(), mesh.dirty, mesh.faces), (3, True, [(0, 1, 2)]))
        mesh.vertices = []
        self.assertEqual(mesh.vertexCount(), 0)

    def test_bad_attributes(self):
        mesh = model.MutableMesh([])

        def assign(name, value):
            setattr(mesh, name, value)

        cases = [
            (lambda: model.MutableMesh((1, 2)), TypeError),
            (lambda: model.MutableMesh(), TypeError),
            (lambda: model.MutableMesh([], faces=()), TypeError),
            (lambda: assign('vertices', None), TypeError),
            (lambda: assign('faces', (1,)), TypeError),
            (lambda: delattr(mesh, 'vertices'), TypeError),
            (lambda: delattr(mesh, 'dirty'), TypeError),
        ]
        for action, error in cases:
            self.assertRaises(error, action)
        self.assertEqual((mesh.vertices, mesh.faces), ([], []))

    def test_cycles_are_collected(self):
        class Mesh(model.MutableMesh):
            pass
        mesh = Mesh([])
        mesh.vertices.append(mesh)
        mesh.faces.append(mesh)
        alive = weakref.ref(mesh)
        del mesh
        gc.collect()
        self.assertIsNone(alive())


class EditorWindowTest(unittest.TestCase):

    def test_window(self):
        window = EditorWindow(width=64, height=32, projectShift=(0.5, 0.25, 0))
        self.assertEqual((window.PNMImage.getXSize(), window.PNMImage.getYSize()), (64, 32))
        self.assertEqual((window.projectShift[1], window.projectScale[2]), (0.25, 1.0))
        texture = window.getModelTexture()
        self.assertIs(window.getModelTexture(), texture)
        self.assertEqual((texture.getXSize(), texture.getYSize(), texture.getZSize()), (64, 32, 1))
        self.assertEqual(EditorWindow().PNMImage.getXSize(), 1024)


if __name__ == '__main__':
    unittest.main()
