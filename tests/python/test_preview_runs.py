"""The previewer when a run goes wrong part way: a full or read-only file
system, SIGINT or SIGTERM at each step of a run; and its progress line on a
terminal. Whatever happens, one line says why, nothing half-written or
temporary is left, earlier images stay as they were, and folders made for
the outputs go again. The file systems are small tmpfs mounts of the test's
own (as root; skipped elsewhere), unmounted when it ends."""
import errno
import json
import os
import pty
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import support
from test_preview import EXAMPLES, LINE, PREVIEW, OLD, small, snapshot, text

SIGNALS = (signal.SIGINT, signal.SIGTERM)
SAID = {signal.SIGINT: 'preview: interrupted', signal.SIGTERM: 'preview: terminated'}


def lines_scene(count, seed=3, **fields):
    """`count` lines with ends anywhere, pens of radius 2: about a second per 20,000."""
    rng = random.Random(seed)
    pen = {'colour': [1, 0.5, 0.2], 'size': 2}
    drawers = [{'type': 'line', 'from': [rng.random(), rng.random()], 'to': [rng.random(), rng.random()],
                'pen': pen} for _ in range(count)]
    return small(image={'width': 512, 'height': 256}, drawers=drawers, **fields)


def whole_png(path):
    """Whether the file is a PNG written to its end chunk."""
    with open(path, 'rb') as f:
        data = f.read()
    return data.startswith(b'\x89PNG\r\n\x1a\n') and data.endswith(b'IEND\xaeB`\x82')


def leftovers(top):
    """Temporary files anywhere under `top`."""
    return [os.path.join(base, n) for base, _, names in os.walk(top) for n in names if n.endswith('.tmp')]


def handlers_installed(proc, timeout=30.0):
    """Waits until `proc` catches SIGTERM, which the previewer's own handler
    does and the interpreter's start-up does not."""
    deadline = time.time() + timeout
    while time.time() < deadline and proc.poll() is None:
        try:
            with open('/proc/%d/status' % proc.pid) as status:
                caught = [l.split()[1] for l in status if l.startswith('SigCgt:')]
        except IOError:
            return
        if caught and int(caught[0], 16) & (1 << (signal.SIGTERM - 1)):
            return
        time.sleep(0.005)


class RunTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='preview')
        self.addCleanup(shutil.rmtree, self.dir)

    def tmpfs(self, size):
        """A new tmpfs of `size` bytes, unmounted at the end of the test."""
        if os.getuid() != 0:
            self.skipTest('mounting a file system needs root')
        point = tempfile.mkdtemp(prefix='preview-fs')
        with open(os.devnull, 'w') as quiet:
            if subprocess.call(['mount', '-t', 'tmpfs', '-o', 'size=%d' % size, 'tmpfs', point],
                               stdout=quiet, stderr=quiet):
                os.rmdir(point)
                self.skipTest('cannot mount a tmpfs here')

        def unmount():
            if subprocess.call(['umount', point]):
                subprocess.call(['umount', '-l', point])
            os.rmdir(point)
        self.addCleanup(unmount)
        return point

    def scene_file(self, scene):
        path = os.path.join(self.dir, 'scene%d.json' % len(os.listdir(self.dir)))
        with open(path, 'w') as f:
            json.dump(scene, f)
        return path

    def start(self, args, cwd, code=None, **popen):
        """The previewer in a child, or `code` run before its main() (to reach a given step)."""
        env = dict(os.environ, PYTHONPATH=support.TREE_DIR)
        command = [support.PYTHON, PREVIEW] + list(args)
        if code is not None:
            command = [support.PYTHON, '-c', 'import sys\nsys.path.insert(0, %r)\nsys.argv = %r\n%s\n'
                       'import preview\nsys.exit(preview.main(sys.argv))' % (EXAMPLES, [PREVIEW] + list(args), code)]
        popen.setdefault('stdout', subprocess.PIPE)
        popen.setdefault('stderr', subprocess.PIPE)
        return subprocess.Popen(command, cwd=cwd, env=env, **popen)

    def finish(self, proc):
        out, err = proc.communicate()
        return proc.returncode, text(out), text(err)

    def assert_one_line(self, err, message):
        self.assertEqual(1, len(err.splitlines()), err)
        self.assertIn(message, err)

    def old_images(self, top, *names):
        os.makedirs(os.path.join(top, 'out'))
        for name in names:
            with open(os.path.join(top, 'out', name), 'w') as f:
                f.write(OLD)

    # -- file systems ------------------------------------------------------

    def fill(self, top, leave):
        """Fills the file system of `top` up to `leave` bytes (rounded to pages)."""
        fd = os.open(os.path.join(top, 'filler'), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            for block in (65536, 4096):
                try:
                    while True:
                        os.write(fd, b'\0' * block)
                except OSError as e:
                    self.assertEqual(errno.ENOSPC, e.errno)
            os.ftruncate(fd, max(0, os.fstat(fd).st_size - leave))
        finally:
            os.close(fd)

    def test_full_file_system(self):
        # (case, arguments, output, bytes left, message). 8 KiB holds the 8x8 texture but
        # not the 512x512 wrapped view, which comes second: the first must go again.
        rows = [
            ('full', [], 'out/preview.png', 0, 'cannot write out/preview.png (no space left on device)'),
            ('full at the second image', ['--wrap', 'sphere'], 'out/preview.png', 8192,
             'cannot write out/preview-sphere.png (no space left on device)'),
            ('full, in folders made for it', [], 'new/deeper/preview.png', 0,
             'cannot write new/deeper/preview.png (no space left on device)'),
        ]
        for case, args, output, leave, message in rows:
            top = self.tmpfs(1 << 20)
            self.old_images(top, 'preview.png', 'preview-sphere.png')
            self.fill(top, leave)
            before = snapshot(top)
            rc, out, err = self.finish(self.start(args + [self.scene_file(small(output=output))], top))
            self.assertEqual(2, rc, (case, err))
            self.assert_one_line(err, 'preview: output: ' + message)
            self.assertNotIn('Traceback', err)
            self.assertEqual(before, snapshot(top), case)

    def test_image_writer_reporting_failure(self):
        # The engine's writer reports failure by returning False, leaving an empty or partial
        # file (it does so for a name whose extension names no format). Each image in turn.
        for which in (0, 1):
            code = ('import outputs\n_write = outputs.Outputs.write\n'
                    'class Refused(object):\n'
                    '    def write(self, path):\n        open(path, "wb").write(b"\\x89P")\n        return False\n'
                    'def write_all(self, images):\n'
                    '    images = list(images)\n    images[%d] = Refused()\n    return _write(self, images)\n'
                    'outputs.Outputs.write = write_all\n' % which)
            top = tempfile.mkdtemp(prefix='preview-run', dir=self.dir)
            self.old_images(top, 'preview.png', 'preview-sphere.png')
            before = snapshot(top)
            rc, out, err = self.finish(self.start(['--wrap', 'sphere', self.scene_file(small())], top, code))
            name = ('out/preview.png', 'out/preview-sphere.png')[which]
            self.assertEqual(2, rc, (which, err))
            self.assert_one_line(err, 'preview: output: cannot write %s (the image writer failed)' % name)
            self.assertEqual(before, snapshot(top), which)
            self.assertEqual([], leftovers(top), which)

    def test_read_only_file_system(self):
        rows = [
            ('existing folder', 'out/preview.png', 'cannot write out/preview.png (read-only file system)'),
            ('folder to make', 'new/preview.png', 'cannot create directory new (read-only file system)'),
        ]
        top = self.tmpfs(1 << 20)
        self.old_images(top, 'preview.png')
        self.assertEqual(0, subprocess.call(['mount', '-o', 'remount,ro', top]))
        for case, output, message in rows:
            before = snapshot(top)
            rc, out, err = self.finish(self.start([self.scene_file(small(output=output))], top))
            self.assertEqual(2, rc, (case, err))
            self.assert_one_line(err, 'preview: output: ' + message)
            self.assertEqual(before, snapshot(top), case)

    # -- interrupts --------------------------------------------------------

    # Each step of a run, reached by code run in the child before main(): it sends the
    # signal to the child itself there. (step, code, whether the new images are in place.)
    def test_signal_at_each_step(self):
        writer = ('import outputs\n_write = outputs.Outputs.write\n'
                  'class Image(object):\n    def __init__(self, image):\n        self.image = image\n'
                  '    def write(self, path):\n        return write(self.image, path)\n'
                  'def write_all(self, images):\n    return _write(self, [Image(images[0])] + images[1:])\n'
                  'outputs.Outputs.write = write_all\n')
        steps = [
            ('reading', 'import scene\n_parse = scene.parse\n'
                        'def parse(*a):\n    kill()\n    return _parse(*a)\nscene.parse = parse', False),
            ('checking', 'import scene\n_check = scene.check\n'
                         'def check(*a):\n    kill()\n    return _check(*a)\nscene.check = check', False),
            # The output's folders made, its directory being checked.
            ('preparing', 'import outputs\n_check = outputs.Outputs._check\n'
                          'def check(self, path):\n    kill()\n    return _check(self, path)\n'
                          'outputs.Outputs._check = check', False),
            # A drawer of its own in the middle of the pass.
            ('painting', 'import preview\n_make = preview.make_drawers\n'
                         'def make(s):\n    d = _make(s)\n    return d[:1] + [lambda p, t: kill()] + d[1:]\n'
                         'preview.make_drawers = make', False),
            ('wrapping', 'import wrapview\n_render = wrapview.render\n'
                         'def render(*a):\n    kill()\n    return _render(*a)\nwrapview.render = render', False),
            # The texture's temporary file written whole, or a part of it, then the signal.
            ('written', writer + 'def write(image, path):\n    r = image.write(path)\n    kill()\n    return r', False),
            ('half written', writer + 'def write(image, path):\n    open(path, "wb").write(b"\\x89PNG")\n'
                                      '    kill()', False),
            # Between the two renames: both are made, then the run stops.
            ('renaming', 'import os\n_rename = os.rename\n'
                         'def rename(a, b):\n    _rename(a, b)\n    kill()\nos.rename = rename', True),
        ]
        drawers = [dict(LINE), dict(LINE, to=[0.5, 0.2])]
        for step, code, replaced in steps:
            for signum in SIGNALS:
                # SIGINT over earlier images; SIGTERM with folders to make for the outputs.
                top = tempfile.mkdtemp(prefix='preview-run', dir=self.dir)
                if signum == signal.SIGINT:
                    self.old_images(top, 'preview.png', 'preview-sphere.png')
                    output = 'out/preview.png'
                else:
                    output = 'new/deeper/preview.png'
                before = snapshot(top)
                kill = 'import os, signal\ndef kill():\n    os.kill(os.getpid(), %d)\n' % signum
                proc = self.start(['--wrap', 'sphere', self.scene_file(small(output=output, drawers=drawers))],
                                  top, kill + code)
                rc, out, err = self.finish(proc)
                where = (step, signum, err)
                self.assertEqual(128 + signum, rc, where)
                self.assertEqual(SAID[signum] + '\n', err, where)
                self.assertEqual([], leftovers(top), where)
                if replaced:
                    made = os.path.join(top, os.path.dirname(output))
                    self.assertEqual(['preview-sphere.png', 'preview.png'], sorted(os.listdir(made)), where)
                    self.assertNotEqual(before, snapshot(top), where)
                else:
                    self.assertEqual(before, snapshot(top), where)

    def test_signal_from_outside_at_several_moments(self):
        # A run of a few seconds, signalled at moments spread over it: it either ends
        # normally or with the signal's one line and status; never with a temporary
        # file left, a half-written image or the folders it made.
        scene = self.scene_file(lines_scene(20000, output='new/preview.png'))
        top = tempfile.mkdtemp(prefix='preview-run', dir=self.dir)
        begun = time.time()
        rc, out, err = self.finish(self.start(['--wrap', 'sphere', scene], top))
        self.assertEqual(0, rc, err)
        whole = time.time() - begun
        shutil.rmtree(os.path.join(top, 'new'))
        ends = set()
        for i, moment in enumerate((0.05, 0.2, 0.4, 0.6, 0.75, 0.85, 0.92, 0.97, 1.0)):
            signum = SIGNALS[i % 2]
            proc = self.start(['--wrap', 'sphere', scene], top)
            # Moments count from when the previewer's handlers are in place: a
            # signal during the interpreter's own start-up is the interpreter's.
            handlers_installed(proc)
            time.sleep(whole * moment)
            proc.send_signal(signum)
            rc, out, err = self.finish(proc)
            where = (moment, signum, rc, err)
            self.assertEqual([], leftovers(top), where)
            ends.add('done' if rc == 0 else 'stopped')
            if rc:
                self.assertEqual((128 + signum, SAID[signum] + '\n'), (rc, err), where)
            if rc == 0 or os.listdir(top):  # stopped after the images were in place, they are whole
                made = os.path.join(top, 'new')
                self.assertEqual(['preview-sphere.png', 'preview.png'], sorted(os.listdir(made)), where)
                for name in os.listdir(made):
                    self.assertTrue(whole_png(os.path.join(made, name)), where)
                shutil.rmtree(made)
        self.assertIn('stopped', ends)

    # -- progress ----------------------------------------------------------

    def test_progress_on_a_terminal_only(self):
        scene = self.scene_file(lines_scene(40000, output='p.png'))
        master, slave = pty.openpty()
        proc = self.start([scene], self.dir, stderr=slave)
        os.close(slave)
        shown = b''
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's far side is closed
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        rc, out, _ = self.finish(proc)
        self.assertEqual(0, rc)
        shown = text(shown)
        self.assertRegex(shown, r'\rpreview: painting \d+ of 40000 drawers, \d+\.\d s')
        self.assertTrue(shown.endswith('\r\x1b[K'), repr(shown[-40:]))  # the line is gone at the end
        self.assertIn('painted 40000 lines', out)
        # The same run into a pipe: nothing but what the run says.
        rc, out, err = self.finish(self.start([scene], self.dir))
        self.assertEqual((0, ''), (rc, err))

    if not hasattr(unittest.TestCase, 'assertRegex'):  # Python 2's name
        assertRegex = unittest.TestCase.assertRegexpMatches


if __name__ == '__main__':
    unittest.main()
