"""The scene previewer: the built-in scene paints at both edges of the seam,
the wrapped view shows it unbroken, every bad argument, scene file or output
path gets one error line, exit status 2 and no file written, and the script
finds the built modules by itself."""
import glob
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import support

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'examples')
PREVIEW = os.path.join(EXAMPLES, 'preview.py')
sys.path.insert(0, EXAMPLES)

import preview  # noqa: E402 (found through EXAMPLES)
import wrapview  # noqa: E402


def text(data):
    """A child's output as text on either Python."""
    return data.decode('utf-8', 'replace') if isinstance(data, bytes) and str is not bytes else data

OLD = 'an image from an earlier run'
PEN = {'colour': [1, 1, 1], 'size': 1}
LINE = {'type': 'line', 'from': [0, 0], 'to': [1, 1], 'pen': PEN}


def small(**fields):
    """A valid 8x8 scene with one line, changed by `fields`."""
    scene = {'image': {'width': 8, 'height': 8}, 'drawers': [dict(LINE)]}
    scene.update(fields)
    return scene


def drawer(**fields):
    return small(drawers=[fields])


def snapshot(top):
    """Every file under `top` with its content: what a run may not change."""
    files = {}
    for base, dirs, names in os.walk(top):
        for name in names:
            path = os.path.join(base, name)
            if os.path.islink(path) or not os.path.isfile(path):
                files[os.path.relpath(path, top)] = os.lstat(path).st_mode  # a pipe would not end a read
                continue
            with open(path, 'rb') as f:
                files[os.path.relpath(path, top)] = f.read()
        for name in dirs:
            files[os.path.relpath(os.path.join(base, name), top) + '/'] = None
    return files


class PreviewTest(unittest.TestCase):
    if not hasattr(unittest.TestCase, 'assertRegex'):  # Python 2's name
        assertRegex = unittest.TestCase.assertRegexpMatches

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='preview')
        self.addCleanup(shutil.rmtree, self.dir)

    def run_preview(self, *args, **kwargs):
        env = dict(os.environ, PYTHONPATH=support.TREE_DIR)
        env.update(kwargs.get('env', {}))
        proc = subprocess.Popen([support.PYTHON, kwargs.get('script', PREVIEW)] + list(args), cwd=self.dir,
                                env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = proc.communicate(kwargs.get('stdin', b''))
        return proc.returncode, text(out), text(err)

    def scene_file(self, scene):
        path = os.path.join(self.dir, 'scene.json')
        with open(path, 'w') as f:
            if isinstance(scene, str):
                f.write(scene)
            else:
                json.dump(scene, f)
        return path

    def read_png(self, path, code):
        """Runs `code` with `img`, the PNMImage read from `path`; returns its printed words."""
        rc, out, err = support.run_python('from __future__ import print_function\nfrom panda3d.core import PNMImage\n'
                                          'img = PNMImage()\nimg.read(%r)\n%s' % (path, code))
        self.assertEqual(0, rc, err)
        return text(out).split()

    def assert_refused(self, message, scene=None, args=()):
        """One error line holding `message`, exit status 2, and nothing in the working
        directory written, replaced or left behind (an earlier image sits at the default output)."""
        if not os.path.isdir(os.path.join(self.dir, 'out')):
            os.makedirs(os.path.join(self.dir, 'out'))
        with open(os.path.join(self.dir, 'out', 'preview.png'), 'w') as f:
            f.write(OLD)
        args = list(args) + ([self.scene_file(scene)] if scene is not None else [])
        before = snapshot(self.dir)
        rc, out, err = self.run_preview(*args)
        where = (args, repr(scene)[:200], err[:300])  # a huge scene or message shown in part
        self.assertEqual(2, rc, where)
        lines = err.strip().splitlines()
        self.assertEqual(1, len(lines), where)
        self.assertTrue(lines[0].startswith('preview: '), where)
        self.assertIn(message, lines[0], where)
        self.assertEqual(before, snapshot(self.dir), where)
        self.assertEqual('', out)

    def refuse_each(self, rows, args=()):
        for scene, message in rows:
            self.assert_refused(message, scene, args)
            shutil.rmtree(self.dir)
            os.makedirs(self.dir)

    def test_builtin_scene_paints_both_sides_of_the_seam(self):
        rc, out, err = self.run_preview()
        self.assertEqual(0, rc, err)
        png = os.path.join(self.dir, 'out', 'preview.png')
        self.assertIn(png, out)
        self.assertIn('vertices', out)
        left, right, width, height = map(int, self.read_png(png, '''
background = img.getXel(512, 300)
def painted(x0, x1):
    return sum(1 for x in range(x0, x1) for y in range(img.getYSize()) if img.getXel(x, y) != background)
print(painted(0, 8), painted(1016, 1024), img.getXSize(), img.getYSize())
'''))
        self.assertEqual((1024, 512), (width, height))
        self.assertGreater(left, 20)
        self.assertGreater(right, 20)

    def test_bad_scene_names_the_field(self):
        good_pen = {'colour': [1, 1, 1], 'size': 1}
        rows = [
            ({'drawers': []}, 'preview: image: missing'),
            ({'image': {'width': 8, 'height': 8}}, 'preview: drawers: missing'),
            ({'image': {'width': 8}, 'drawers': []}, 'preview: image.height: missing'),
            ({'image': {'width': 8, 'height': 8}, 'drawers': [{'pen': good_pen}]}, 'drawers[0].type: missing'),
            ({'image': {'width': 0, 'height': 8}, 'drawers': []}, 'image.width: expected a whole number'),
            ({'image': {'width': 8, 'height': 8}, 'drawers': [{'type': 'spiral', 'pen': good_pen}]},
             'drawers[0].type: expected'),
            ({'image': {'width': 8, 'height': 8},
              'drawers': [{'type': 'line', 'from': [0, 0], 'to': [1, 1], 'pen': {'colour': [1, 1.5, 0]}}]},
             'drawers[0].pen.colour[1]: expected 0 to 1'),
            ({'image': {'width': 8, 'height': 8},
              'drawers': [{'type': 'region', 'points': [[0, 0]], 'pen': good_pen}]},
             'drawers[0].points: expected a list of at least 2 points, got 1'),
            ({'image': {'width': 8, 'height': 8},
              'drawers': [{'type': 'dots', 'points': {}, 'penSize': 1, 'pen': good_pen}]},
             'drawers[0].points: expected a list of points, got {}'),
            (small(drawers=[dict(LINE), 7]), 'drawers[1]: expected an object, got 7'),
            ('[]', 'preview: scene: expected an object, got []'),
            ({'image': {'width': 8, 'height': 8},
              'drawers': [{'type': 'dots', 'points': [[0, 'a']], 'penSize': 1, 'pen': good_pen}]},
             'drawers[0].points[0][1]: expected a number'),
        ]
        self.refuse_each(rows)

    def test_numbers_must_be_finite_and_in_range(self):
        nan, inf = float('nan'), float('inf')
        rows = [
            (drawer(type='line', **{'from': [nan, 0], 'to': [1, 1], 'pen': PEN}), 'drawers[0].from[0]: expected a finite'),
            (drawer(type='line', **{'from': [0, 0], 'to': [1, -inf], 'pen': PEN}), 'drawers[0].to[1]: expected a finite'),
            (drawer(type='region', points=[[0, 0], [inf, 1]], pen=PEN), 'drawers[0].points[1][0]: expected a finite'),
            (drawer(type='region', points=[[0, 0], [1, 1]], tension=-inf, pen=PEN), 'drawers[0].tension: expected a finite'),
            (drawer(type='dots', points=[[nan, 0.5]], penSize=1, pen=PEN), 'drawers[0].points[0][0]: expected a finite'),
            (drawer(type='dots', points=[], penSize=inf, pen=PEN), 'drawers[0].penSize: expected a finite'),
            (drawer(type='dots', points=[], penSize=-1, pen=PEN), 'drawers[0].penSize: expected 0 to 64'),
            (drawer(type='dots', points=[], penSize=1e12, pen=PEN), 'drawers[0].penSize: expected 0 to 64'),
            (drawer(type='line', to=[1, 1], pen={'colour': [1, 1, 1], 'size': nan}, **{'from': [0, 0]}),
             'drawers[0].pen.size: expected a finite'),
            (drawer(type='line', to=[1, 1], pen={'colour': [1, 1, 1], 'size': -2}, **{'from': [0, 0]}),
             'drawers[0].pen.size: expected 0 to 64'),
            (small(projection={'scale': [1, 1, nan]}), 'projection.scale[2]: expected a finite'),
            (small(projection={'shift': [0, 0, inf]}), 'projection.shift[2]: expected a finite'),
            (small(background=[0, nan, 0]), 'background[1]: expected a finite'),
            (small(background=[0, 0, 2]), 'background[2]: expected 0 to 1'),
            (small(background=[-0.5, 0, 0]), 'background[0]: expected 0 to 1'),
            # Too far out for the painter's 32-bit pixel coordinates.
            (drawer(type='dots', points=[[3e9, 0.5]], penSize=1, pen=PEN), 'drawers[0].points[0]: lands at pixel'),
            ('[' * 100000 + ']' * 100000, 'not JSON'),
        ]
        self.refuse_each(rows)

    def test_unknown_keys_are_named_with_the_nearest_known_one(self):
        line = dict(LINE)
        rows = [
            (small(outptu='mine.png'), 'outptu: unknown key; did you mean "output"?'),
            (small(backgrond=[0, 0, 0]), 'backgrond: unknown key; did you mean "background"?'),
            (small(image={'width': 8, 'hieght': 8}), 'image.hieght: unknown key; did you mean "height"?'),
            (small(projection={'shfit': [0, 0, 0]}), 'projection.shfit: unknown key; did you mean "shift"?'),
            (drawer(type='region', points=[[0, 0], [1, 1]], tensoin=0.5, pen=PEN),
             'drawers[0].tensoin: unknown key; did you mean "tension"?'),
            (drawer(type='dots', points=[], pensize=3, pen=PEN), 'drawers[0].pensize: unknown key; did you mean "penSize"?'),
            (small(drawers=[line, dict(LINE, pen={'color': [1, 1, 1]})]),
             'drawers[1].pen.color: unknown key; did you mean "colour"?'),
            (small(drawers=[dict(LINE, penSize=3)]), 'drawers[0].penSize: unknown key; a "line" drawer takes type, pen'),
            (small(zzz=1), 'zzz: unknown key; known keys: image, projection'),
            (small(**{u'\u043a\u043b\u044e\u0447': 1}), 'unknown key'),
        ]
        self.refuse_each(rows)

    def test_key_given_twice_is_named(self):
        rows = [
            ('{"image": {"width": 8, "height": 8}, "image": {"width": 4, "height": 4}, "drawers": []}',
             'preview: image: given twice'),
            ('{"image": {"width": 8, "width": 9, "height": 8}, "drawers": []}', 'preview: image.width: given twice'),
            ('{"image": {"width": 8, "height": 8}, "drawers": [%s, %s]}' % (
                json.dumps(LINE), json.dumps(LINE).replace('"size": 1', '"size": 1, "size": 2')),
             'preview: drawers[1].pen.size: given twice'),
            ('{"image": {"width": 8, "height": 8}, "drawers": [%s]}' % json.dumps(LINE).replace(
                '"type": "line"', '"type": "line", "type": "dots"'), 'preview: drawers[0].type: given twice'),
        ]
        self.refuse_each(rows)

    def test_bad_arguments(self):
        rows = [
            (['one.json', 'two.json'], 'expected one scene file'),
            (['--wrap', 'cube'], '--wrap: expected sphere or cylinder'),
            (['--wrap'], '--wrap: expected sphere or cylinder'),
            (['--frobnicate'], "unknown option '--frobnicate'"),
            ([os.path.join(tempfile.gettempdir(), 'no-such-dir', 'missing.json')],
             'missing.json: cannot read (no such file or directory)'),
            (['--wrap', 'sphere', '--wrap', 'sphere'], 'preview: --wrap: given twice'),
            (['--wrap=sphere', '--wrap', 'cylinder'], 'preview: --wrap: given twice'),
            (['-h', '--help'], 'preview: --help: given twice'),
            (['--', '--wrap'], '--wrap: cannot read'),     # after --, a name and not an option
            (['-', 'two.json'], 'expected one scene file'),
            (['-'], 'standard input: not JSON'),          # nothing on standard input
            (['-o'], '-o: expected the path of the PNG to write'),
            (['-o', 'a.png', '--output=b.png'], 'preview: --output: given twice'),
            (['-o', ''], '-o: expected a file name'),
            (['--wrap', 'x' * 100000], "(100002 characters in all)"),
        ]
        for args, message in rows:
            self.assert_refused(message, args=args)
            shutil.rmtree(self.dir)
            os.makedirs(self.dir)

    def test_help_prints_usage(self):
        for flag in ('--help', '-h'):
            rc, out, err = self.run_preview(flag, 'ignored.json')
            self.assertEqual((0, ''), (rc, err))
            self.assertTrue(out.startswith('usage: preview.py'), out)
            self.assertIn('--wrap', out)
            self.assertEqual([], os.listdir(self.dir))

    def test_bad_output_paths(self):
        with open(os.path.join(self.dir, 'plain.txt'), 'w') as f:
            f.write('not a directory')
        rows = [
            (small(output='/proc/no-such-dir/scene.png'), 'cannot create directory /proc/no-such-dir'),
            (small(output='/proc/scene.png'), 'cannot write /proc/scene.png'),
            # Named as given, not as the link it goes through resolves.
            (small(output='/proc/self/scene.png'), 'cannot write /proc/self/scene.png ('),
            (small(output='out/dir.png'), 'out/dir.png is a directory'),
            (small(output='out/'), 'names a directory'),
            (small(output='plain.txt/scene.png'), 'plain.txt/scene.png: a part of its directory is not a directory'),
            (small(output='plain.txt/deeper/scene.png'), 'a part of its directory is not a directory'),
            (small(output=''), 'output: expected a file name'),
            (small(output='a\0b.png'), 'NUL'),
        ]
        for scene, message in rows:
            os.makedirs(os.path.join(self.dir, 'out', 'dir.png'))
            self.assert_refused(message, scene)
            shutil.rmtree(os.path.join(self.dir, 'out'))
        # Renaming over a pipe (or a device) would replace it.
        os.mkfifo(os.path.join(self.dir, 'pipe.png'))
        self.assert_refused('pipe.png is not a regular file', small(output='pipe.png'))
        shutil.rmtree(os.path.join(self.dir, 'out'))
        # Both images are checked before either is written.
        os.makedirs(os.path.join(self.dir, 'w-sphere.png'))
        self.assert_refused('w-sphere.png is a directory', small(output='w.png'), ['--wrap', 'sphere'])

    @unittest.skipIf(os.getuid() == 0, 'permissions do not stop root')
    def test_read_only_directory(self):
        ro = os.path.join(self.dir, 'ro')
        os.makedirs(ro)
        os.chmod(ro, stat.S_IRUSR | stat.S_IXUSR)
        self.addCleanup(os.chmod, ro, stat.S_IRWXU)
        self.assert_refused('cannot write ro/scene.png (permission denied)', small(output='ro/scene.png'))

    def test_output_replaced_whole_keeping_its_mode(self):
        path = os.path.join(self.dir, 'out', 'preview.png')
        os.makedirs(os.path.dirname(path))
        with open(path, 'w') as f:
            f.write(OLD)
        os.chmod(path, 0o640)
        rc, out, err = self.run_preview('--wrap', 'cylinder', self.scene_file(small(output=u'out/preview.png')))
        self.assertEqual(0, rc, err)
        self.assertEqual(['8', '8'], self.read_png(path, 'print(img.getXSize(), img.getYSize())'))
        self.assertEqual(['preview-cylinder.png', 'preview.png'], sorted(os.listdir(os.path.dirname(path))))
        mask = os.umask(0)
        os.umask(mask)
        self.assertEqual(0o640, stat.S_IMODE(os.stat(path).st_mode))
        self.assertEqual(0o666 & ~mask, stat.S_IMODE(os.stat(path[:-4] + '-cylinder.png').st_mode))

    def test_output_through_a_link_keeps_the_link(self):
        os.makedirs(os.path.join(self.dir, 'real'))
        target = os.path.join(self.dir, 'real', 'target.png')
        with open(target, 'w') as f:
            f.write(OLD)
        os.symlink(os.path.join('real', 'target.png'), os.path.join(self.dir, 'link.png'))
        rc, out, err = self.run_preview(self.scene_file(small(output='link.png')))
        self.assertEqual(0, rc, err)
        self.assertTrue(os.path.islink(os.path.join(self.dir, 'link.png')))
        self.assertEqual(['8', '8'], self.read_png(target, 'print(img.getXSize(), img.getYSize())'))
        self.assertEqual(['target.png'], os.listdir(os.path.join(self.dir, 'real')))

    def test_wrapped_view_runs_on_across_the_seam(self):
        # One line crossing the seam: every column near the middle of the wrapped
        # view, where x = 0 meets x = 1, holds some of it.
        red = {'colour': [1, 0, 0], 'size': 2}
        scene = small(image={'width': 256, 'height': 128},
                      drawers=[{'type': 'line', 'from': [0.9, 0.45], 'to': [0.1, 0.55], 'pen': red}])
        for shape in wrapview.SHAPES:
            rc, out, err = self.run_preview('--wrap', shape, self.scene_file(scene))
            self.assertEqual(0, rc, err)
            path = os.path.join(self.dir, 'out', 'preview-%s.png' % shape)
            self.assertIn(path, out)
            words = self.read_png(path, '''
size = img.getXSize()
def red(x):
    return any(img.getXel(x, y)[0] > 0.2 and img.getXel(x, y)[1] < 0.1 for y in range(size))
print(size, img.getYSize(), ' '.join(str(int(red(x))) for x in range(size // 2 - 60, size // 2 + 60)))
''')
            self.assertEqual(['512', '512'], words[:2])
            self.assertEqual(['1'] * 120, words[2:], shape)


    def test_scene_from_standard_input_and_the_summary(self):
        # One line of one drawer: the words agree in number; each phase has its time.
        scene = json.dumps(small(output='in/one.png')).encode('utf-8')
        for args in (['-'], ['--', '-']):
            rc, out, err = self.run_preview(*args, stdin=scene)
            self.assertEqual((0, ''), (rc, err))
            first = out.splitlines()[0]
            self.assertRegex(first, r'^painted 1 line \(1 drawer\) on a 8x8 texture; '
                                    r'read [0-9.]+ ms, check [0-9.]+ ms, pass [0-9.]+ ms, write [0-9.]+ ms$')
            self.assertIn(os.path.join(self.dir, 'in', 'one.png'), out)
        rc, out, err = self.run_preview(self.scene_file(small(drawers=[dict(LINE), dict(LINE)])))
        self.assertIn('painted 2 lines (2 drawers)', out)

    def test_batched_pass_paints_what_one_pass_paints(self):
        # More drawers than one drawTex call takes, each pen its own: batches must neither
        # drop nor repeat a drawer, nor change a pen at a batch's edge.
        import random
        rng = random.Random(5)
        count = 2 * preview.PASS_BATCH + 3
        drawers = [{'type': 'line', 'from': [rng.random(), rng.random()], 'to': [rng.random(), rng.random()],
                    'pen': {'colour': [rng.random(), rng.random(), rng.random()], 'size': rng.choice([0, 1, 2])}}
                   for _ in range(count)]
        path = self.scene_file(small(image={'width': 96, 'height': 48}, drawers=drawers))
        rc, out, err = self.run_preview(path)
        self.assertEqual(0, rc, err)
        rc, same, err = support.run_python('''
from __future__ import print_function
import json, sys
sys.path.insert(0, %r)
import preview, scene
from api import vorlith
from panda3d.core import PNMImage
checked = scene.load(%r)
from editor.window import EditorWindow
win = EditorWindow(96, 48, (0, 0, 0), (1, 1, 1))
win.PNMImage.fill(0, 0, 0)
vorlith.drawTex(win, preview.make_drawers(checked))
img = PNMImage()
img.read(%r)
print(all(img.getXel(x, y) == win.PNMImage.getXel(x, y) for x in range(96) for y in range(48)))
''' % (EXAMPLES, path, os.path.join(self.dir, 'out', 'preview.png')))
        self.assertEqual((0, 'True'), (rc, text(same).strip()), err)

    def test_finds_the_built_tree_without_pythonpath(self):
        # A repository of its own: the examples, and build folders with or without a tree
        # for this interpreter (a tree is found through its CMakeCache.txt).
        def repo(builds):
            top = os.path.join(self.dir, 'repo')
            if os.path.isdir(top):
                shutil.rmtree(top)
            os.makedirs(os.path.join(top, 'examples'))
            for name in os.listdir(EXAMPLES):
                if name.endswith('.py'):
                    shutil.copy(os.path.join(EXAMPLES, name), os.path.join(top, 'examples'))
            for name, python in builds:
                os.makedirs(os.path.join(top, name))
                os.symlink(support.TREE_DIR, os.path.join(top, name, 'tree'))
                with open(os.path.join(top, name, 'CMakeCache.txt'), 'w') as f:
                    f.write('PYTHON_EXECUTABLE:FILEPATH=%s\n' % python)
            return os.path.join(top, 'examples', 'preview.py')

        other = '/opt/python%d.%d-elsewhere/bin/python%d.%d' % ((sys.version_info[0] + 1, 0) * 2)
        rows = [
            ([('build', support.PYTHON)], 0),
            ([('build', other), ('build-mine', support.PYTHON)], 0),
            ([('build', other)], 1),
            ([], 1),
        ]
        env = dict((k, v) for k, v in os.environ.items() if k != 'PYTHONPATH')
        for builds, status in rows:
            script = repo(builds)
            proc = subprocess.Popen([support.PYTHON, script, self.scene_file(small())], cwd=self.dir, env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            out, err = [text(x) for x in proc.communicate()]
            self.assertEqual(status, proc.returncode, (builds, err))
            if status:
                self.assertEqual(1, len(err.splitlines()), err)
                self.assertIn('bash scripts/build.sh', err)
                self.assertIn(os.path.dirname(os.path.dirname(script)), err)
            else:
                self.assertIn('painted 1 line', out)

    def test_output_naming(self):
        # Only PNG is written, whatever the name asks for; -o sets the output in place of the scene's.
        rows = [
            (small(output='x.jpg'), [], 'output: x.jpg does not end in .png'),
            (small(output='out/x'), [], 'output: out/x does not end in .png'),
            (small(), ['-o', 'x.jpg'], 'output: x.jpg does not end in .png'),
            (small(), ['--wrap', 'sphere', '-o', 'out/'], '-o: "out/" names a directory'),
        ]
        for scene, args, message in rows:
            self.assert_refused(message, scene, args)
        for args in (['-o', 'given/texture.PNG'], ['--output=given/texture.PNG']):
            rc, out, err = self.run_preview(*(args + ['--wrap', 'cylinder', self.scene_file(small(output='x.jpg'))]))
            self.assertEqual((0, ''), (rc, err))
            self.assertEqual(['texture-cylinder.PNG', 'texture.PNG'], sorted(os.listdir(os.path.join(self.dir, 'given'))))
            shutil.rmtree(os.path.join(self.dir, 'given'))

    def test_output_never_replaces_the_scene_file(self):
        # The scene file at d/s.json, the run in d/: every name that leads to the scene file,
        # as the scene's output, as -o or as the wrapped view's companion, is refused before painting.
        d = os.path.join(self.dir, 'd')
        os.makedirs(d)
        os.symlink('s.json', os.path.join(d, 'link.json'))
        os.symlink(d, os.path.join(self.dir, 'folder'))
        rows = [
            ('s.json', 's.json', []),
            ('s.json', './s.json', []),
            ('s.json', '../d/s.json', []),
            ('s.json', 'link.json', []),
            ('s.json', '../folder/s.json', []),
            ('s.json', 'out.png', ['-o', os.path.join(d, 's.json')]),
            ('s-sphere.png', 's.png', ['--wrap', 'sphere']),
            ('s.json', 's.json', ['-', 'stdin']),
        ]
        for name, output, args in rows:
            scene = os.path.join(d, name)
            with open(scene, 'w') as f:
                json.dump(small(output=output), f)
            before = snapshot(self.dir)
            stdin = args[-1:] == ['stdin']
            command = [support.PYTHON, PREVIEW] + (['-'] if stdin else args + [name])
            with open(scene, 'rb') as source:
                proc = subprocess.Popen(command, cwd=d, env=dict(os.environ, PYTHONPATH=support.TREE_DIR),
                                        stdin=source if stdin else None, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                out, err = [text(x) for x in proc.communicate()]
            where = (name, output, args, err)
            self.assertEqual(2, proc.returncode, where)
            self.assertEqual(1, len(err.splitlines()), where)
            self.assertIn('is the scene file itself', err, where)
            self.assertEqual(before, snapshot(self.dir), where)
            os.remove(scene)

    def test_closed_pipe_ends_quietly(self):
        # The reader goes before the previewer writes (head, a pager quit early): no traceback,
        # the status of its own, and the images as the run got them (here: written).
        for args, made in ((['-o', 'p.png'], ['p.png']), (['--help'], [])):
            proc = subprocess.Popen([support.PYTHON, PREVIEW] + args, cwd=self.dir,
                                    env=dict(os.environ, PYTHONPATH=support.TREE_DIR),
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            proc.stdout.close()
            err = text(proc.stderr.read())
            proc.stderr.close()
            proc.wait()
            self.assertEqual((preview.PIPE_CLOSED, ''), (proc.returncode, err), args)
            self.assertEqual(made, os.listdir(self.dir), args)
            for name in made:
                os.remove(os.path.join(self.dir, name))

    def test_echoed_values_are_cut(self):
        # One error line stays short however long the value it names, and says how long that was.
        huge = 'x' * 1000000
        line = dict(LINE)
        rows = [
            (small(**{huge: 1}), '(1000000 characters in all): unknown key'),
            (drawer(type=huge, pen=PEN), 'drawers[0].type: expected "line", "dots" or "region", got "xxx'),
            (small(drawers=[dict(line, **{'from': [1] * 100000})]), 'drawers[0].from: expected a list of 2 numbers'),
            (json.dumps(small(image={'width': 7, 'height': 8})).replace('7', '7' * 100000),
             'image.width: expected a whole number from 1 to 8192, got a whole number of 100000 digits'),
            (small(output='y' * 100000 + '.png'), 'output: yyy'),
            (small(output='y/' * 3000 + '.png'), '... (6004 characters in all): the name is too long'),
        ]
        for scene, message in rows:
            self.assert_refused(message, scene)
            rc, out, err = self.run_preview(self.scene_file(scene))
            self.assertLess(len(err), 300, err[:400])

    def test_refusals_name_their_real_cause(self):
        # Each refused for what it is, in the previewer's own words on every interpreter.
        big = '1' + '0' * 400
        rows = [
            (json.dumps(drawer(type='region', points=[[0, 0], [1, 1]], tension=7, pen=PEN)).replace('7', big),
             'drawers[0].tension: expected a number a double holds, got a whole number of 401 digits'),
            (json.dumps(small(image={'width': 7, 'height': 8})).replace('7', '9' * 100000),
             'image.width: expected a whole number from 1 to 8192, got a whole number of 100000 digits'),
            ('{"image": {"width": 8, "height": 8}, "drawers": [%s]}' % json.dumps(LINE).replace('[0, 0]', '[1e400, 0]'),
             'drawers[0].from[0]: expected a number a double holds, got a number too large for a double'),
            (json.dumps(small(projection={'scale': [1, 1, float('inf')]})), 'projection.scale[2]: expected a finite number, got Infinity'),
        ]
        for scene, message in rows:
            self.assert_refused(message, scene)
            shutil.rmtree(self.dir)
            os.makedirs(self.dir)
        os.symlink(os.path.join('no-such-folder', 'x.png'), os.path.join(self.dir, 'dangling.png'))
        os.symlink('loop.png', os.path.join(self.dir, 'loop.png'))
        os.symlink('loop', os.path.join(self.dir, 'loop'))
        links = [
            ('dangling.png', 'dangling.png is a symbolic link to no-such-folder/x.png, whose folder does not exist'),
            ('loop.png', 'loop.png is a symbolic link that loops'),
            ('loop/x.png', 'cannot write loop/x.png: loop is a symbolic link that loops'),
        ]
        for output, message in links:
            self.assert_refused(message, small(output=output))
        # A link to a file yet to be made, in a folder that exists, is written through.
        os.symlink(os.path.join('out', 'made.png'), os.path.join(self.dir, 'ahead.png'))
        rc, out, err = self.run_preview(self.scene_file(small(output='ahead.png')))
        self.assertEqual((0, ''), (rc, err))
        self.assertTrue(os.path.isfile(os.path.join(self.dir, 'out', 'made.png')))

    def test_byte_order_mark_is_accepted(self):
        for stdin in (False, True):
            data = b'\xef\xbb\xbf' + json.dumps(small(output='bom.png')).encode('utf-8')
            path = os.path.join(self.dir, 'bom.json')
            with open(path, 'wb') as f:
                f.write(data)
            rc, out, err = self.run_preview(*(['-'] if stdin else [path]), stdin=data)
            self.assertEqual((0, ''), (rc, err))
            self.assertTrue(os.path.isfile(os.path.join(self.dir, 'bom.png')))
            os.remove(os.path.join(self.dir, 'bom.png'))

    def test_every_drawer_kind_is_held_to_the_painters_reach(self):
        far = 3.4e38
        rows = [
            (drawer(type='line', to=[0, 0.6], pen=PEN, **{'from': [far, 0.5]}), 'drawers[0].from: lands at pixel'),
            (drawer(type='line', to=[0.5, -far], pen=PEN, **{'from': [0, 0.5]}), 'drawers[0].to: lands at pixel'),
            (drawer(type='dots', points=[[0.5, 0.5], [far, 0.5]], penSize=1, pen=PEN), 'drawers[0].points[1]: lands at pixel'),
            (drawer(type='region', points=[[0, 0], [0.5, far]], pen=PEN), 'drawers[0].points[1]: lands at pixel'),
            # The points within reach, the outline through them not: its tangents grow with the tension.
            (drawer(type='region', points=[[0, 0], [0.5, 1e8]], tension=-1e6, pen=PEN),
             "drawers[0].tension: with -1e+06 the outline may reach pixel"),
            (small(projection={'scale': [1, 1, 1e30]}), 'drawers[0].to: lands at pixel'),
        ]
        self.refuse_each(rows)
        # Far but within reach is painted.
        rc, out, err = self.run_preview(self.scene_file(drawer(type='line', to=[0, 0.6], pen=PEN, **{'from': [1e5, 0.5]})))
        self.assertEqual((0, ''), (rc, err))

    def test_unsupported_interpreter_is_told_which_to_use(self):
        versions = os.path.join(os.environ.get('PYENV_ROOT') or os.path.expanduser('~/.pyenv'), 'versions')
        found = sorted(glob.glob(os.path.join(versions, '3.8.*', 'bin', 'python3.8')))
        if not found:
            self.skipTest('no Python 3.8 here')
        proc = subprocess.Popen([found[-1], PREVIEW, self.scene_file(small())], cwd=self.dir,
                                env=dict(os.environ, PYTHONPATH=support.TREE_DIR),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = [text(x) for x in proc.communicate()]
        self.assertEqual(1, proc.returncode, err)
        self.assertEqual(1, len(err.splitlines()), err)
        self.assertIn('this is Python 3.8, for which the modules do not build; run the previewer with Python 2.7 '
                      'or 3.9 to 3.13', err)
        self.assertNotIn('build.sh', err)


class WrappedViewTest(unittest.TestCase):
    def test_seam_faces_the_viewer(self):
        # Texture: left half (x from 0) red, right half (x up to 1) blue. Across the
        # middle of the view, x = 1 shows left of the seam and x = 0 right of it.
        from panda3d.core import PNMImage
        texture = PNMImage(64, 32)
        for x in range(64):
            for y in range(32):
                texture.setXel(x, y, *((1, 0, 0) if x < 32 else (0, 0, 1)))
        for shape in wrapview.SHAPES:
            view = wrapview.render(texture, shape, 65)
            self.assertEqual((65, 65), (view.getXSize(), view.getYSize()))
            left, right = view.getXel(28, 32), view.getXel(36, 32)
            self.assertGreater(left[2], 0.2, (shape, left))
            self.assertEqual(0, left[0], (shape, left))
            self.assertGreater(right[0], 0.2, (shape, right))
            self.assertEqual(0, right[2], (shape, right))
            self.assertEqual(view.getXel(0, 0), view.getXel(64, 64))  # the backdrop, outside the shape


if __name__ == '__main__':
    unittest.main()
