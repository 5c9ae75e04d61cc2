"""The README as a newcomer uses it: its set-up commands exist, its Python
examples run as written, each way it offers, and print what it says, its scene
file is accepted by the command it gives, and its pictures are what the demo
draws."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import support

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
PREVIEW = os.path.join(ROOT, 'examples', 'preview.py')
# The summary's times, which change from run to run.
TIMES = re.compile(r'\b(read|check|pass|wrap|write) [0-9.]+ (ms|s)\b')


def as_text(data):
    return data.decode('utf-8', 'replace') if isinstance(data, bytes) and str is not bytes else data


def fenced_blocks():
    """[(language, text)] of the README's fenced blocks, in order."""
    with open(os.path.join(ROOT, 'README.md')) as f:
        return [(m.group(1), m.group(2)) for m in re.finditer(r'^```(\w*)\n(.*?)^```$', f.read(), re.S | re.M)]


class ReadmeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='readme')
        self.addCleanup(shutil.rmtree, self.dir)
        self.blocks = fenced_blocks()

    def run_python(self, args, cwd=None, pythonpath=None, stdin=None):
        env = dict(os.environ, PYTHONPATH=support.TREE_DIR if pythonpath is None else pythonpath)
        if not env['PYTHONPATH']:
            del env['PYTHONPATH']
        proc = subprocess.Popen([support.PYTHON] + args, cwd=cwd or self.dir, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = proc.communicate(stdin)
        return proc.returncode, as_text(out), as_text(err)

    def repository_top(self):
        """A repository top as after builds for 2.7 and for this 3.x: the real source folders
        (whatever package markers they hold), the examples, the build under test in this
        interpreter's folder (build/ for 2.7, build-3.X/ for a 3.X), and the other folder
        holding a tree no interpreter here may import."""
        top = os.path.join(self.dir, 'repo')
        os.makedirs(top)
        for name in ('api', 'plugin', 'examples'):
            os.symlink(os.path.join(ROOT, name), os.path.join(top, name))
        mine, other = self.build_names()
        os.symlink(os.path.dirname(os.path.abspath(support.TREE_DIR)), os.path.join(top, mine))
        for package in ('api', 'plugin'):
            os.makedirs(os.path.join(top, other, 'tree', package))
            with open(os.path.join(top, other, 'tree', package, '__init__.py'), 'w') as f:
                f.write('raise ImportError("the tree of another interpreter")\n')
        return top

    @staticmethod
    def build_names():
        """(this interpreter's build folder, another's) at the repository top."""
        minor = '%d.%d' % sys.version_info[:2]
        return ('build', 'build-3.12') if minor == '2.7' else ('build-' + minor, 'build')

    def test_starts_with_the_two_commands(self):
        language, text = self.blocks[0]
        self.assertEqual('sh', language)
        commands = [line.split('#')[0].split() for line in text.splitlines()]
        self.assertEqual([['bash', 'scripts/demo.sh'], ['bash', 'scripts/test.sh']], commands)
        for _, script in commands:
            self.assertTrue(os.path.isfile(os.path.join(ROOT, script)), script)

    def test_python_examples_run_each_way_and_print_what_is_shown(self):
        # As host_example.py at the repository top, run there; the same file run from
        # another folder with PYTHONPATH=/path/to/repo/build/tree; and typed into a prompt
        # at the top with PYTHONPATH=build/tree. The source folder api/ is first on sys.path
        # in the last two, where it must not hide the built package.
        examples = [(i, code) for i, (language, code) in enumerate(self.blocks) if language == 'python']
        self.assertTrue(examples)
        top = self.repository_top()
        elsewhere = os.path.join(self.dir, 'elsewhere')
        os.makedirs(elsewhere)
        for i, code in examples:
            path = os.path.join(top, 'host_example.py')
            with open(path, 'w') as f:
                f.write(code)
            ways = [
                ('at the top', [path], top, ''),
                ('from elsewhere', [path], elsewhere, os.path.join(top, self.build_names()[0], 'tree')),
                ('a prompt at the top', ['-'], top, ''),
            ]
            for way, args, cwd, pythonpath in ways:
                rc, out, err = self.run_python(args, cwd, pythonpath, code.encode('utf-8') if args == ['-'] else None)
                self.assertEqual(0, rc, (way, err))
                if i + 1 < len(self.blocks) and self.blocks[i + 1][0] == 'text':
                    self.assertEqual(self.blocks[i + 1][1], out, way)
            os.remove(path)

    def test_direct_previewer_command_runs_from_the_top(self):
        command = [line.split() for language, block in self.blocks if language == 'sh'
                   for line in block.splitlines() if 'examples/preview.py' in line][0]
        self.assertEqual(['examples/preview.py', 'my-scene.json'], command[1:])
        top = self.repository_top()
        scene = [block for language, block in self.blocks if language == 'json'][0]
        with open(os.path.join(top, 'my-scene.json'), 'w') as f:
            f.write(scene)
        rc, out, err = self.run_python(command[1:], top, '')
        self.addCleanup(shutil.rmtree, os.path.join(top, 'out'), True)
        self.assertEqual((0, ''), (rc, err))
        self.assertTrue(os.path.isfile(os.path.join(top, json.loads(scene)['output'])))

    def test_scene_files_are_accepted(self):
        scenes = [text for language, text in self.blocks if language == 'json']
        self.assertTrue(scenes)
        for text in scenes:
            path = os.path.join(self.dir, 'scene.json')
            with open(path, 'w') as f:
                f.write(text)
            rc, out, err = self.run_python([PREVIEW, path])
            self.assertEqual((0, ''), (rc, err))
            self.assertTrue(os.path.isfile(os.path.join(self.dir, json.loads(text)['output'])))

    def test_demo_output_and_pictures_are_as_shown(self):
        rc, out, err = self.run_python([PREVIEW, '--wrap', 'sphere'])
        self.assertEqual((0, ''), (rc, err))
        # The summary shown, with this run's paths and time put in.
        shown = [text for language, text in self.blocks if language == 'text' and 'painted' in text
                 and 'building for' in text][0]
        expected = shown.splitlines()[1:]
        got = [TIMES.sub(r'\1 T', line).replace(self.dir, '/path/to') for line in out.splitlines()]
        self.assertEqual([TIMES.sub(r'\1 T', line) for line in expected], got)
        for name in ('preview.png', 'preview-sphere.png'):
            with open(os.path.join(ROOT, 'README.md')) as f:
                self.assertIn('(docs/%s)' % name, f.read())
            rc, same, err = support.run_python('''
                from __future__ import print_function
                from panda3d.core import PNMImage
                a, b = PNMImage(), PNMImage()
                a.read(%r)
                b.read(%r)
                size = (a.getXSize(), a.getYSize())
                print(size == (b.getXSize(), b.getYSize()) and all(
                    a.getXel(x, y) == b.getXel(x, y) for y in range(size[1]) for x in range(size[0])))
            ''' % (os.path.join(self.dir, 'out', name), os.path.join(ROOT, 'docs', name)))
            self.assertEqual((0, 'True'), (rc, as_text(same).strip()), (name, err))


if __name__ == '__main__':
    unittest.main()
