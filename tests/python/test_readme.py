"""The README as a newcomer uses it: its set-up commands exist, its Python
examples run as written and print what it says, its scene file is accepted,
and its pictures are what the demo draws."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import support

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
PREVIEW = os.path.join(ROOT, 'examples', 'preview.py')


def fenced_blocks():
    """[(language, text)] of the README's fenced blocks, in order."""
    with open(os.path.join(ROOT, 'README.md')) as f:
        return [(m.group(1), m.group(2)) for m in re.finditer(r'^```(\w*)\n(.*?)^```$', f.read(), re.S | re.M)]


class ReadmeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='readme')
        self.addCleanup(shutil.rmtree, self.dir)
        self.blocks = fenced_blocks()

    def run_python(self, args):
        env = dict(os.environ, PYTHONPATH=support.TREE_DIR)
        proc = subprocess.Popen([support.PYTHON] + args, cwd=self.dir, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = proc.communicate()
        return proc.returncode, out, err

    def test_starts_with_the_two_commands(self):
        language, text = self.blocks[0]
        self.assertEqual('sh', language)
        commands = [line.split('#')[0].split() for line in text.splitlines()]
        self.assertEqual([['bash', 'scripts/demo.sh'], ['bash', 'scripts/test.sh']], commands)
        for _, script in commands:
            self.assertTrue(os.path.isfile(os.path.join(ROOT, script)), script)

    def test_python_examples_run_and_print_what_is_shown(self):
        examples = [(i, text) for i, (language, text) in enumerate(self.blocks) if language == 'python']
        self.assertTrue(examples)
        for i, text in examples:
            path = os.path.join(self.dir, 'example%d.py' % i)
            with open(path, 'w') as f:
                f.write(text)
            rc, out, err = self.run_python([path])
            self.assertEqual(0, rc, err)
            if i + 1 < len(self.blocks) and self.blocks[i + 1][0] == 'text':
                self.assertEqual(self.blocks[i + 1][1], out)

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
                 and 'building into' in text][0]
        expected = shown.splitlines()[1:]
        got = [re.sub(r' in [0-9.]+ ms', ' in 1.3 ms', line).replace(self.dir, '/path/to')
               for line in out.splitlines()]
        self.assertEqual(expected, got)
        for name in ('preview.png', 'preview-sphere.png'):
            self.assertIn('(docs/%s)' % name, open(os.path.join(ROOT, 'README.md')).read())
            rc, same, err = support.run_python('''
                from panda3d.core import PNMImage
                a, b = PNMImage(), PNMImage()
                a.read(%r)
                b.read(%r)
                size = (a.getXSize(), a.getYSize())
                print size == (b.getXSize(), b.getYSize()) and all(
                    a.getXel(x, y) == b.getXel(x, y) for y in range(size[1]) for x in range(size[0]))
            ''' % (os.path.join(self.dir, 'out', name), os.path.join(ROOT, 'docs', name)))
            self.assertEqual((0, 'True'), (rc, same.strip()), (name, err))


if __name__ == '__main__':
    unittest.main()
