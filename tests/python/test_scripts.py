"""The set-up, build and demo scripts as a new user meets them: a bad
interpreter gets a message with the way out and does not stick in the build
cache; the demo's build is quiet unless it fails."""
import os
import platform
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

    def fake_tools(self, **bodies):
        """A folder for PATH's front holding scripts named as the tools they replace."""
        fake = os.path.join(self.dir, 'bin')
        os.makedirs(fake)
        for name, body in bodies.items():
            with open(os.path.join(fake, name), 'w') as f:
                f.write('#!/bin/sh\n' + body + '\n')
            os.chmod(os.path.join(fake, name), stat.S_IRWXU)
        return fake

    def demo(self, cmake_body):
        """Runs the demo against the built tree, with `cmake` replaced by a script."""
        fake = self.fake_tools(cmake=cmake_body)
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
        # Which interpreter it builds for, and where.
        self.assertEqual('building for Python %s (%s) into %s ...' % (
            platform.python_version(), support.PYTHON, os.path.dirname(support.TREE_DIR)), lines[0])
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

    def test_demo_into_a_closed_pipe_ends_quietly(self):
        # The reader takes the first line and goes; the previewer, writing later, ends without a
        # traceback and with its own status.
        fake = self.fake_tools(cmake='exit 0')
        work = os.path.join(self.dir, 'work')
        os.makedirs(work)
        rc, out, err = run(['bash', '-c', 'set -o pipefail; bash "$1" | head -1', '-', os.path.join(SCRIPTS, 'demo.sh')],
                           cwd=work, env={'PATH': fake + os.pathsep + os.environ['PATH'],
                                          'BUILD_DIR': os.path.dirname(support.TREE_DIR)})
        self.assertEqual((141, ''), (rc, err))
        self.assertTrue(out.startswith('building for Python'), out)

    def test_each_interpreter_has_a_build_folder_of_its_own(self):
        rows = [(support.PYTHON, {'2.7': '/x/build'}.get(version_of(support.PYTHON), '/x/build-' + version_of(support.PYTHON))),
                (os.path.join(self.dir, 'no-such-python'), '/x/build')]  # its configure says what is wrong
        for python, expected in rows:
            rc, out, err = run(['bash', '-c', 'source "$1"; build_dir_for /x/build "$2"', '-',
                                os.path.join(SCRIPTS, 'dirs.sh'), python])
            self.assertEqual((0, expected), (rc, out.strip()), (python, err))

    def test_suite_run_is_quiet_unless_something_fails(self):
        # The build and CTest replaced by scripts: a green run says only which interpreter runs,
        # how it went and the summaries; a failing build or test shows its output.
        passing = ''.join('echo "%d/3 Test #%d: t%d ....   Passed    0.01 sec"; ' % (i, i, i) for i in (1, 2, 3))
        rows = [
            ('green', 'echo "[ 50%] Building CXX object noise.o"',
             passing + 'echo "100% tests passed, 0 tests failed out of 3"', 0, ['3 passed, 0 failed'], ['noise', 'Test #']),
            ('a test fails', 'echo "[ 50%] Building CXX object noise.o"',
             passing + 'echo "4/4 Test #4: t4 ....***Failed    0.01 sec"; echo "AssertionError: the fault"; '
             'echo "75% tests passed, 1 tests failed out of 4"; exit 8', 1,
             ['AssertionError: the fault', 't4', '3 passed, 1 failed'], ['noise', 'Passed']),
            ('the build fails', '[ "$1" = --build ] || exit 0; echo "error: it broke" >&2; exit 1', 'exit 0', 1,
             ['error: it broke', 'the build failed', ': not built'], []),
        ]
        for case, cmake, ctest, status, said, unsaid in rows:
            shutil.rmtree(self.dir)
            os.makedirs(self.dir)
            fake = self.fake_tools(cmake=cmake, ctest=ctest)
            rc, out, err = run(['bash', os.path.join(SCRIPTS, 'test.sh')],
                               env={'PATH': fake + os.pathsep + os.environ['PATH'], 'PYTHON': support.PYTHON,
                                    'BUILD_DIR': os.path.join(self.dir, 'build')})
            self.assertEqual(status, rc, (case, out, err))
            lines = out.splitlines()
            self.assertEqual('[1/1] python %s' % platform.python_version(), lines[0], case)
            self.assertRegex(lines[-1], r'^total time \d+ s$', case)
            for text in said:
                self.assertIn(text, out + err, case)
            for text in unsaid:
                self.assertNotIn(text, out + err, case)
            if status == 0:
                self.assertEqual(6, len(lines), out)
                self.assertEqual('python-%s: 3 passed, 0 failed' % platform.python_version(), lines[-2])


if __name__ == '__main__':
    unittest.main()
