"""The random-call fuzzer over both modules, for a fixed number of calls, and
the proof that its harness reports each kind of fault it is there to find."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import support

FUZZER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fuzz', 'fuzz_calls.py')
# About 30 s on the development machine; the instrumented build runs slower.
CALLS = 60000 if os.environ.get('SANITIZED') else 300000


def fuzz(*args, **opts):
    """Runs the fuzzer; returns its status and output. With progress=True its
    progress lines are passed on as they come, as a long job's should be."""
    proc = subprocess.Popen([support.PYTHON, FUZZER] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True)
    lines = []
    for line in iter(proc.stdout.readline, ''):
        lines.append(line)
        if opts.get('progress') and line.startswith('fuzz: '):
            sys.stderr.write(line)
            sys.stderr.flush()
    proc.stdout.close()
    proc.wait()
    return proc.returncode, ''.join(lines)


class FuzzTest(unittest.TestCase):

    def test_random_calls_find_no_fault(self):
        rc, out = fuzz('--calls', str(CALLS), '--seed', '1', '--batch', '10000', progress=True)
        self.assertEqual(0, rc, out)

    def test_each_kind_of_fault_fails_the_run(self):
        # (injected fault, what the report says)
        rows = [
            ('segv', 'killed by signal'),  # 11, or 6 where the sanitizer catches it
            ('systemerror', 'FAULT: SystemError: error return without exception set'),
            ('leak', 'FAULT: reference counts changed by call'),
            ('hang', 'the batch did not finish within 2 s'),
        ]
        logs = tempfile.mkdtemp(prefix='fuzzlogs')
        self.addCleanup(shutil.rmtree, logs)
        for fault, says in rows:
            rc, out = fuzz('--calls', '10', '--seed', '3', '--batch', '10', '--batch-seconds', '2', '--log-dir', logs,
                           '--inject', fault)
            self.assertEqual(1, rc, out)
            self.assertIn(says, out, fault)
            self.assertIn('--calls 10 --seed 3 --batch 10', out, fault)
            self.assertRegex(out, r'last call: \d+ %s\(' % fault)


if __name__ == '__main__':
    unittest.main()
