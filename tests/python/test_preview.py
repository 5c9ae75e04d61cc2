"""The scene previewer: the built-in scene paints at both edges of the seam,
and a bad scene file gets one error line naming the field."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import support

PREVIEW = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'examples', 'preview.py')


class PreviewTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='preview')
        self.addCleanup(shutil.rmtree, self.dir)

    def run_preview(self, *args):
        env = dict(os.environ, PYTHONPATH=support.TREE_DIR)
        proc = subprocess.Popen([support.PYTHON, PREVIEW] + list(args), cwd=self.dir, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = proc.communicate()
        return proc.returncode, out, err

    def scene_file(self, scene):
        path = os.path.join(self.dir, 'scene.json')
        with open(path, 'w') as f:
            json.dump(scene, f)
        return path

    def test_builtin_scene_paints_both_sides_of_the_seam(self):
        rc, out, err = self.run_preview()
        self.assertEqual(0, rc, err)
        png = os.path.join(self.dir, 'out', 'preview.png')
        self.assertIn('wrote %s' % png, out)
        self.assertIn('vertices moved', out)
        rc, out, err = support.run_python('''
            from panda3d.core import PNMImage
            img = PNMImage()
            img.read(%r)
            background = img.getXel(512, 300)
            def painted(x0, x1):
                return sum(1 for x in range(x0, x1) for y in range(img.getYSize()) if img.getXel(x, y) != background)
            print painted(0, 8), painted(1016, 1024), img.getXSize(), img.getYSize()
        ''' % png)
        self.assertEqual(0, rc, err)
        left, right, width, height = map(int, out.split())
        self.assertEqual((1024, 512), (width, height))
        self.assertGreater(left, 20)
        self.assertGreater(right, 20)

    def test_bad_scene_names_the_field(self):
        good_pen = {'colour': [1, 1, 1], 'size': 1}
        rows = [
            ({'drawers': []}, 'scene.image: missing'),
            ({'image': {'width': 0, 'height': 8}, 'drawers': []}, 'image.width: expected a whole number'),
            ({'image': {'width': 8, 'height': 8}, 'drawers': [{'type': 'spiral', 'pen': good_pen}]},
             'drawers[0].type: expected'),
            ({'image': {'width': 8, 'height': 8},
              'drawers': [{'type': 'line', 'from': [0, 0], 'to': [1, 1], 'pen': {'colour': [1, 1.5, 0]}}]},
             'drawers[0].pen.colour[1]: expected 0 to 1'),
            ({'image': {'width': 8, 'height': 8},
              'drawers': [{'type': 'region', 'points': [[0, 0]], 'pen': good_pen}]},
             'drawers[0].points: expected a list of at least 2 points'),
            ({'image': {'width': 8, 'height': 8},
              'drawers': [{'type': 'dots', 'points': [[0, 'a']], 'penSize': 1, 'pen': good_pen}]},
             'drawers[0].points[0][1]: expected a number'),
        ]
        for scene, message in rows:
            rc, out, err = self.run_preview(self.scene_file(scene))
            self.assertEqual(2, rc, (scene, err))
            lines = err.strip().splitlines()
            self.assertEqual(1, len(lines), err)
            self.assertIn(message, lines[0])

    def test_unreadable_file(self):
        rc, out, err = self.run_preview(os.path.join(self.dir, 'missing.json'))
        self.assertEqual(2, rc)
        self.assertIn('cannot read', err)
        with open(os.path.join(self.dir, 'broken.json'), 'w') as f:
            f.write('{"image": ')
        rc, out, err = self.run_preview(os.path.join(self.dir, 'broken.json'))
        self.assertEqual(2, rc)
        self.assertIn('not JSON', err)


if __name__ == '__main__':
    unittest.main()
