"""The stand-in painter against the real engine's renders: every probe of the
reference set (points, lines, clipping, alpha, effects, brushes, grey images)
and the demo scene, replayed call by call and compared pixel for pixel."""
import json
import os
import unittest
import zlib

from panda3d.core import PNMBrush, PNMImage, PNMPainter

import support

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fixtures', 'realengine')


def load(name):
    with open(os.path.join(FIXTURE, name)) as f:
        return json.load(f)


def make_image(setup):
    img = PNMImage(setup['width'], setup['height'], setup.get('channels', 3))
    if setup.get('fill') is not None:
        img.fill(*setup['fill'])
    if setup.get('alphaFill') is not None:
        img.alphaFill(setup['alphaFill'])
    return img


def brush_image(setup):
    img = PNMImage(setup['width'], setup['height'], setup['channels'])
    for y, row in enumerate(setup['rows']):
        for x, value in enumerate(row):
            img.setXelVal(x, y, *value[:3] if setup['channels'] >= 3 else value[:1])
            if setup['channels'] in (2, 4):
                img.setAlphaVal(x, y, value[-1])
    return img


def make_pen(setup):
    extra = (getattr(PNMBrush, setup['effect']),) if 'effect' in setup else ()
    factory = setup['factory']
    if factory == 'makeSpot':
        return PNMBrush.makeSpot(tuple(setup['color']), setup['radius'], setup['fuzzy'], *extra)
    if factory == 'makePixel':
        return PNMBrush.makePixel(tuple(setup['color']), *extra)
    if factory == 'makeImage':
        return PNMBrush.makeImage(brush_image(setup['image']), setup['xc'], setup['yc'], *extra)
    return PNMBrush.makeTransparent()


def replay(image_spec, calls):
    img = make_image(image_spec)
    painter = PNMPainter(img)
    for call in calls:
        if call['op'] == 'setPen':
            painter.setPen(make_pen(call['pen']))
        else:
            getattr(painter, call['op'])(*call['args'])
    return img


def expected_pixels():
    """The reference renders' raw bytes, probe after probe, then the demo."""
    with open(os.path.join(FIXTURE, 'pixels.zlib'), 'rb') as f:
        return bytearray(zlib.decompress(f.read()))


def first_difference(img, expected):
    """None, or ((x, y), painted, expected) of the first pixel that differs."""
    got = bytearray(support.image_bytes(img))
    if got == expected:
        return None
    n = img.getNumChannels()
    i = next(i for i in range(len(got)) if got[i] != expected[i]) // n
    w = img.getXSize()
    return (i % w, i // w), tuple(got[i * n:(i + 1) * n]), tuple(expected[i * n:(i + 1) * n])


class ProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.probes = load('probes.json')['probes']
        cls.pixels = expected_pixels()

    def test_every_probe_matches_the_engine(self):
        offset, failures, skipped = 0, [], []
        for probe in self.probes:
            setup = probe['image']
            size = setup['width'] * setup['height'] * setup['channels']
            expected, offset = self.pixels[offset:offset + size], offset + size
            if probe['py2.7'] != 'identical' and not support.PY3:
                skipped.append(probe['name'])
                continue
            diff = first_difference(replay(setup, probe['calls']), expected)
            if diff:
                failures.append('%s: first difference at %s: painted %s, engine %s' % ((probe['name'],) + diff))
        self.assertEqual(failures, [], '%d of %d probes differ:\n%s' % (
            len(failures), len(self.probes), '\n'.join(failures[:40])))
        # Only what engine 1.10 cannot run is left out on 2.7: the probes of BE_add.
        self.assertEqual(skipped, [] if support.PY3 else
                         [p['name'] for p in self.probes if 'BE_add' in json.dumps(p['calls'])])

    def test_the_demo_matches_the_engine(self):
        demo = load('demo-real-calls.json')
        setup = demo['image']
        size = setup['width'] * setup['height'] * setup['channels']
        diff = first_difference(replay(setup, demo['calls']), self.pixels[len(self.pixels) - size:])
        self.assertIsNone(diff, 'demo: first difference at %s: painted %s, engine %s' % (diff or ((),) * 3))

    def test_be_add_is_an_effect_of_the_newer_engine_only(self):
        self.assertEqual(hasattr(PNMBrush, 'BE_add'), support.PY3)


if __name__ == '__main__':
    unittest.main()
