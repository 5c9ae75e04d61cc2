"""The set-up, build and demo scripts as a new user meets them: a bad
interpreter gets a message with the way out and does not stick in the build
cache; the demo's build is quiet unless it fails."""
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

import support

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
SCRIPTS = os.path.join(ROOT, 'scripts')
HOW_TO_GET_IT = 'pyenv install 2.7.18'


def run(cmd, cwd=None, env=None):
    """Runs cmd with os.environ changed by `env` (a value of None removes the variable)."""
    full_env = dict(os.environ, **(env or {}))
    full_env = dict((k, v) for k, v in full_env.items() if v is not None)
    proc = subprocess.Popen(cmd, cwd=cwd, env=full_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    return proc.returncode, support.native(out), support.native(err)


def version_of(python):
    """'2.7', '3.12', ... of a working interpreter."""
    rc, out, err = run([python, '-c', 'import sys; print("%d.%d" % sys.version_info[:2])'])
    assert rc == 0, err
    return out.strip()


# The interpreter variables the scripts read: PYTHON, and PYTHON2 as before it.
NO_PYTHON = {'PYTHON': None, 'PYTHON2': None}


class ScriptTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='scripts')
        self.addCleanup(shutil.rmtree, self.dir)

    def program(self, name, body, mode=0o755):
        path = os.path.join(self.dir, name)
        with open(path, 'w') as f:
            f.write('#!/bin/sh\n' + body + '\n')
        os.chmod(path, mode)
        return path

    def bad_interpreters(self):
        """(path, what CMake says about it, what setup.sh says about it; None:
        setup.sh, which asks only for the version, takes it)."""
        return [
            (os.path.join(self.dir, 'no-such-python'), 'not found', 'Python not found at %s.'),
            (self.program('python3', 'echo 3.6'), 'is Python 3.6, not 2.7 or 3.9 to 3.13',
             '%s is Python 3.6, not 2.7 or 3.9 to 3.13.'),
            (self.program('python3.11', 'echo 3.11'), 'is not a working Python 3.11 (its sysconfig cannot be read)',
             None),
            (self.program('broken', 'echo "Traceback (most recent call last):" >&2; exit 1'),
             'does not run as Python (exit status 1)', '%s is not a working Python.'),
            (self.program('unrunnable', 'echo 2.7', mode=0o644), 'does not run as Python',
             'Python not found at %s.'),
        ]

    @unittest.skipUnless(support.which('cmake'), 'cmake is not installed')
    def test_bad_interpreter_is_named_and_not_kept(self):
        build = os.path.join(self.dir, 'build')
        configure = ['cmake', '-S', ROOT, '-B', build, '-DWITH_BENCHMARKS=OFF']
        for option in ('PYTHON_EXECUTABLE', 'PYTHON2_EXECUTABLE'):  # the old name is still taken
            for python, says, _ in self.bad_interpreters():
                rc, out, err = run(configure + ['-D%s=%s' % (option, python)])
                self.assertNotEqual(0, rc, python)
                message = ' '.join(err.split())  # CMake wraps its messages
                self.assertIn('PYTHON_EXECUTABLE=%s: %s' % (python, says), message, option)
                self.assertIn(HOW_TO_GET_IT, message)
                self.assertNotIn('Traceback', err)
                with open(os.path.join(build, 'CMakeCache.txt')) as f:
                    self.assertNotIn(python, f.read())
        # Without the option the default interpreter is checked, not the last bad one.
        rc, out, err = run(configure)
        default = os.path.join(os.environ.get('PYENV_ROOT') or os.path.expanduser('~/.pyenv'),
                               'versions', '2.7.18', 'bin', 'python2.7')
        if os.path.exists(default):
            self.assertEqual(0, rc, err)
            self.assertIn('Python 2.7: %s' % default, out)
        else:
            self.assertIn('PYTHON_EXECUTABLE=%s: not found' % default, ' '.join(err.split()))
        # And a good one given later is taken, by either name.
        for option in ('PYTHON_EXECUTABLE', 'PYTHON2_EXECUTABLE'):
            rc, out, err = run(configure + ['-D%s=%s' % (option, support.PYTHON)])
            self.assertEqual(0, rc, err)
            self.assertIn('Python %s: %s' % (version_of(support.PYTHON), support.PYTHON), out)
            with open(os.path.join(build, 'CMakeCache.txt')) as f:
                self.assertRegex(f.read(), r'\nPYTHON_EXECUTABLE:\w+=%s\n' % re.escape(support.PYTHON))

    def test_setup_says_how_to_get_python(self):
        for variable in ('PYTHON', 'PYTHON2'):
            for python, _, says in self.bad_interpreters():
                if says is None:
                    continue
                env = dict(NO_PYTHON, **{variable: python})
                rc, out, err = run(['bash', os.path.join(SCRIPTS, 'setup.sh')], env=env)
                self.assertEqual(1, rc, (variable, python, out, err))
                self.assertIn(says % python, err)
                self.assertIn(HOW_TO_GET_IT, err)
        # PYTHON wins over PYTHON2.
        rc, out, err = run(['bash', os.path.join(SCRIPTS, 'setup.sh')],
                           env={'PYTHON': support.PYTHON, 'PYTHON2': os.path.join(self.dir, 'no-such-python')})
        self.assertEqual(0, rc, err)

    def test_setup_takes_the_configured_interpreter_while_it_works(self):
        # Without $PYTHON and with no default interpreter, the one the build was configured for.
        build = os.path.join(self.dir, 'build')
        os.makedirs(build)
        env = dict(NO_PYTHON, BUILD_DIR=build, PYENV_ROOT=os.path.join(self.dir, 'no-pyenv'))
        default = os.path.join(self.dir, 'no-pyenv', 'versions', '2.7.18', 'bin', 'python2.7')
        for configured, rc_expected in [(support.PYTHON, 0), (self.program('python3', 'echo 3.6'), 1)]:
            with open(os.path.join(build, 'CMakeCache.txt'), 'w') as f:
                f.write('PYTHON_EXECUTABLE:FILEPATH=%s\n' % configured)
            rc, out, err = run(['bash', os.path.join(SCRIPTS, 'setup.sh')], env=env)
            self.assertEqual(rc_expected, rc, (configured, err))
            if rc:
                self.assertIn('Python not found at %s.' % default, err)

    def demo(self, cmake_body):
        """Runs the demo against the built tree, with `cmake` replaced by a script."""
        fake = os.path.join(self.dir, 'bin')
        os.makedirs(fake)
        with open(os.path.join(fake, 'cmake'), 'w') as f:
            f.write('#!/bin/sh\n' + cmake_body + '\n')
        os.chmod(os.path.join(fake, 'cmake'), stat.S_IRWXU)
        work = os.path.join(self.dir, 'work')
        os.makedirs(work)
        build = os.path.dirname(support.TREE_DIR)
        rc, out, err = run(['bash', os.path.join(SCRIPTS, 'demo.sh')], cwd=work,
                           env={'PATH': fake + os.pathsep + os.environ['PATH'], 'BUILD_DIR': build})
        return rc, out, err, work

    def test_demo_build_is_quiet_unless_it_fails(self):
        noise = 'for i in 1 2 3; do echo "[ $i%] Building CXX object noise.o"; done'
        rc, out, err, work = self.demo(noise)
        self.assertEqual(0, rc, err)
        self.assertNotIn('noise', out + err)
        lines = out.splitlines()
        self.assertTrue(lines[0].startswith('building into'), out)
        self.assertTrue(lines[1].startswith('painted 3 regions, 3 lines and 4 dots'), out)
        for name in ('preview.png', 'preview-sphere.png'):
            path = os.path.join(work, 'out', name)
            self.assertIn(path, out)
            self.assertTrue(os.path.isfile(path), path)
        self.assertIn('vertices', lines[-1])
        self.assertEqual(5, len(lines), out)

        shutil.rmtree(self.dir)
        os.makedirs(self.dir)
        rc, out, err, work = self.demo(noise + '; [ "$1" = --build ] || exit 0; echo "error: it broke" >&2; exit 1')
        self.assertEqual(1, rc)
        self.assertIn('noise', err)
        self.assertIn('error: it broke', err)
        self.assertIn('build failed', err)
        self.assertEqual([], os.listdir(work))


if __name__ == '__main__':
    unittest.main()
