"""The stand-in panda3d.core gives what the engine measured for this interpreter's
engine version, row by row of the measured table (vectors, images, textures and
files; the painter's and brushes' rows are compared by their own test)."""
import os
import shutil
import tempfile
import unittest

import engine_rows
from panda3d.core import PNMImage

PAINT_WORDS = ('PNMPainter', 'PNMBrush', 'painter', 'footprint')

ENGINE_CRASHES = 'the engine kills the process; the stand-in raises a clear ValueError instead'
# Rows not compared, each with its reason.
LEFT_OUT = {
    'info(PNMImage(-1, 2))': ENGINE_CRASHES,
    'info(PNMImage(2, -1))': ENGINE_CRASHES,
    'info(PNMImage(100000, 100000))': ENGINE_CRASHES + ' (the size is past what an image may hold)',
    'setitem(0, 10**400)': ('the engine stores -1 (1.10) or leaves an error set behind a result '
                            '(1.11); the stand-in raises the interpreter\'s OverflowError'),
}


def our_rows():
    return [r for r in engine_rows.load_rows() if not engine_rows.mentions(r, PAINT_WORDS)]


class EngineRowsTest(unittest.TestCase):

    def test_every_row_gives_the_engines_outcome(self):
        found = engine_rows.mismatches(our_rows(), LEFT_OUT)
        self.assertEqual(found, [], '\n' + engine_rows.report(found))

    def test_rows_left_out_exist(self):
        # A row renamed in the table must not silently stay left out.
        keys = set(engine_rows.key(r) for r in our_rows())
        self.assertEqual(sorted(k for k in LEFT_OUT if k not in keys), [])


class ImageFilesTest(unittest.TestCase):
    """Pixels survive a write and a read in each format the stand-in reads back."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def image(self, channels):
        im = PNMImage(5, 3, channels)
        for x in range(5):
            for y in range(3):
                im.setXel(x, y, x / 4.0, y / 2.0, (x + y) % 2)
        if channels in (2, 4):
            im.alphaFill(0.5)
        return im

    def test_round_trips(self):
        cases = [('a.png', 3, 3), ('a.png', 4, 4), ('a.png', 1, 1), ('a.png', 2, 2), ('a.bmp', 3, 3),
                 ('a.tga', 3, 3), ('a.tga', 4, 4), ('a.pnm', 3, 3), ('a.pnm', 1, 1)]
        for name, channels, read_channels in cases:
            path = os.path.join(self.dir, name)
            im = self.image(channels)
            self.assertTrue(im.write(path), name)
            back = PNMImage()
            self.assertTrue(back.read(path), name)
            self.assertEqual((back.getXSize(), back.getYSize(), back.getNumChannels()), (5, 3, read_channels))
            for x in range(5):
                for y in range(3):
                    if channels >= 3:
                        self.assertEqual(tuple(back.getXel(x, y)), tuple(im.getXel(x, y)), (name, x, y))
                    else:  # grey is written from the blue component
                        self.assertEqual(back.getBlueVal(x, y), im.getBlueVal(x, y), (name, x, y))
                    if read_channels in (2, 4):
                        self.assertEqual(back.getAlphaVal(x, y), 128)

    def test_failed_writes_leave_what_the_engine_leaves(self):
        im = self.image(3)
        unknown = os.path.join(self.dir, 'a.png.tmp')
        self.assertIs(im.write(unknown), False)
        self.assertEqual(os.path.getsize(unknown), 0)
        missing = os.path.join(self.dir, 'no', 'a.png')
        self.assertIs(im.write(missing), False)
        self.assertFalse(os.path.exists(os.path.dirname(missing)))
        self.assertIs(PNMImage().write(os.path.join(self.dir, 'e.png')), False)
        self.assertFalse(os.path.exists(os.path.join(self.dir, 'e.png')))

    def test_truncated_files_read_as_failures(self):
        for name in ('a.png', 'a.bmp', 'a.tga', 'a.pnm'):
            path = os.path.join(self.dir, name)
            self.assertTrue(self.image(3).write(path))
            with open(path, 'rb') as f:
                data = f.read()
            for cut in (1, len(data) // 2):
                with open(path, 'wb') as f:
                    f.write(data[:cut])
                im = PNMImage(2, 2)
                self.assertIs(im.read(path), False, (name, cut))
                self.assertFalse(im.isValid())


class ImageSizeTest(unittest.TestCase):

    def test_negative_and_huge_sizes_raise_instead_of_crashing(self):
        for size in [(-1, 2), (2, -1), (-2**31, 1), (100000, 100000), (1, 2**30)]:
            self.assertRaises(ValueError, PNMImage, *size)


if __name__ == '__main__':
    unittest.main()
