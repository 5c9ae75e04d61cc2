"""An allocation too large to make fails in the sanitized build as in a plain
one: the interpreter raises MemoryError, both in the tests' environment and in
the environment the fuzzer gives its batches."""
import os
import sys
import unittest

import support

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fuzz'))
import fuzz_calls  # noqa: E402

ASKS_TOO_MUCH = '''
try:
    (0,) * 2 ** 40
except MemoryError:
    print('MemoryError')
'''


class HugeAllocationTest(unittest.TestCase):
    # Run in every build: the plain allocator is the reference the sanitized one must match.

    def test_python_code_gets_memory_error(self):
        # A hand-made run of the fuzzer sets only the options its README line gives.
        bare = dict(os.environ, ASAN_OPTIONS='detect_leaks=0:abort_on_error=1')
        rows = [
            ('the tests', {}),
            ("the fuzzer's batches", fuzz_calls.child_environment(bare)),
        ]
        for label, env in rows:
            rc, out, err = support.run_python(ASKS_TOO_MUCH, env=env)
            self.assertEqual((0, 'MemoryError\n'), (rc, out), '%s: %s' % (label, err[-2000:]))


if __name__ == '__main__':
    unittest.main()
