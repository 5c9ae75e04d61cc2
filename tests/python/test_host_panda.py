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
import time
import unittest
import weakref
import zlib

from panda3d.core import (LPoint2f, LPoint3f, LVector3f, PNMBrush, PNMImage, PNMPainter,
                          Texture, Vec2)
from api.model import model
from editor.window import EditorWindow

import support
from support import FLOAT32_OVERFLOW, assert_refcounts_kept, count_changed, count_painted, f32

INF = float('inf')
FLT_MAX = 3.4028234663852886e38
NAN = float('nan')
LONG = type(2 ** 64)  # long on Python 2, int on 3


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
            # Rounded to nearest: just past the largest float32 is that float32, from the
            # midpoint to the next one on infinity, as the painter narrows.
            (Vec2(3.4028235e38, 0)[0], FLT_MAX),
            (Vec2(0, -3.4028235e38)[1], -FLT_MAX),
            (Vec2(FLOAT32_OVERFLOW, 0)[0], INF),
            (Vec2(0, -FLOAT32_OVERFLOW)[1], -INF),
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
        self.assertEqual(count_painted(image), 0)
        image.setXel(6, 4, 1, 0.5, 2)
        self.assertEqual(image.getXel(6, 4), (1.0, f32(128 / 255.0), 1.0))
        self.assertEqual(painted(image), set([(6, 4)]))
        image.fill(0.2)
        self.assertEqual(count_painted(image), 35)
        image.fill()
        self.assertEqual(count_painted(image), 0)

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
        self.image = PNMImage(64, 32)
        self.painter = PNMPainter(self.image)

    def test_default_pen_is_one_black_pixel_spread_between_pixels(self):
        self.image.fill(0.5)
        self.painter.drawPoint(7.25, 7)
        self.painter.drawPoint(20, 3)
        self.assertEqual([self.image.getRedVal(x, y) for x, y in ((6, 7), (7, 7), (8, 7), (9, 7), (20, 3))],
                         [128, 32, 96, 128, 0])
        self.assertEqual(count_changed(self.image, self.background(0.5)), 3)

    def background(self, grey):
        image = PNMImage(64, 32)
        image.fill(grey)
        return image

    def test_far_walks_paint_what_the_whole_walk_paints_inside(self):
        # An end that does not fit an int becomes -2^31: walking down from there wraps to
        # 2^31 - 1 and passes the whole image (the engine takes 14 s); walking up from the
        # near end stops at once. NaN or infinite steps land nowhere.
        row5 = lambda xs: set((x, 5) for x in xs)
        cases = [
            ((2 ** 31, 1, 5, 5), row5(range(5, 64))),
            ((5, 5, 2 ** 31, 1), row5([5])),
            ((-2 ** 31, 1, 5, 5), row5(range(0, 6))),
            ((1, NAN, 5, 5), set()),
            ((1e300, 1, 5, 5), set()),
        ]
        for args, want in cases:
            self.image.fill(1)
            start = time.time()
            self.painter.drawLine(*args)
            self.assertLess(time.time() - start, 0.5, args)
            self.assertEqual(set((x, y) for y in range(32) for x in range(64) if self.image.getRedVal(x, y) != 255),
                             want, args)

    def test_pens_compare_by_what_they_hold(self):
        pen = PNMBrush.makeSpot((1, 0, 0, 1), 2, False)
        self.painter.setPen(pen)
        got = self.painter.getPen()
        self.assertIsNot(got, pen)
        self.assertTrue(got == pen and not got != pen and hash(got) == hash(pen))
        self.assertNotEqual(pen, PNMBrush.makeSpot((1, 0, 0, 1), 2, False))
        self.painter.pen = PNMBrush.makeTransparent()
        self.assertNotEqual(self.painter.getPen(), pen)
        copy = PNMPainter(self.painter)
        self.assertEqual(copy.getPen(), self.painter.getPen())

    def test_brush_sizes_that_do_not_fit_raise(self):
        for radius in (NAN, INF, -INF, 1e9, 2 ** 70, 1e300):
            with assertRaisesRegex(self, ValueError, '^PNMBrush.make_spot\\(\\): radius .* gives no brush size'):
                PNMBrush.makeSpot((1, 0, 0, 1), radius, False)

    def test_a_brush_too_big_to_keep_paints_its_cells(self):
        # Computed cell by cell as stamped: the middle of a huge hard spot is solid. An even
        # size is placed a half pixel off: whole positions there give one full stamp.
        for radius in (600, 5000):
            image = PNMImage(16, 16)
            painter = PNMPainter(image)
            painter.setPen(PNMBrush.makeSpot((1, 0, 0, 1), radius, False))
            painter.drawPoint(8.5, 8.5)
            self.assertEqual(set(tuple(image.getXel(x, y)) for x in range(16) for y in range(16)), set([(1.0, 0.0, 0.0)]))

    def test_painter_keeps_its_image_alive(self):
        image = PNMImage(8, 8)
        painter = PNMPainter(image)
        ref = weakref.ref(image) if hasattr(PNMImage, '__weakref__') else None
        del image
        gc.collect()
        painter.drawLine(0, 0, 7, 7)
        self.assertTrue(ref is None or ref() is not None)

    def test_empty_image_paints_nothing(self):
        painter = PNMPainter(PNMImage())
        painter.setPen(PNMBrush.makeSpot((1, 1, 1, 1), 3, True))
        self.assertEqual((painter.drawPoint(10, 10), painter.drawLine(-5, -5, 20, 3)), (None, None))

    def test_unknown_effects_paint_nothing(self):
        for pen in (PNMBrush.makeSpot((1, 0, 0, 1), 2, False, 7), PNMBrush.makePixel((1, 0, 0, 1), -1),
                    PNMBrush.makeImage(PNMImage(3, 3), 1.5, 1.5, 99)):
            self.painter.setPen(pen)
            self.painter.drawLine(1, 1, 30, 20)
        self.assertEqual(count_painted(self.image), 0)

    def test_bad_arguments(self):
        cases = [
            (lambda: PNMPainter(Texture('t')), TypeError),
            (lambda: self.painter.setPen(self.image), TypeError),
            (lambda: setattr(self.painter, 'pen', 5), TypeError),
            (lambda: self.painter.drawLine(0, 0, 'a', 1), TypeError),
            (lambda: PNMBrush.makeImage(self.painter, 0, 0), TypeError),
        ]
        for action, error in cases:
            self.assertRaises(error, action)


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
