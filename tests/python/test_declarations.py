"""Declarations checked when a module is imported: a default declared as a
constant of ours is that constant's object (made at import, after the
declaration), and a declared function that the initialiser never stored fails
the import, named, instead of going silently missing."""
import os
import sys
import unittest

sys.path.insert(0, os.environ.get('DECL_DIR', ''))


class ConstantDefaults(unittest.TestCase):
    def test_each_way_of_leaving_a_parameter_out(self):
        import decl_defaults
        echo = decl_defaults.echo
        given = object()
        # (call, what the body got: a, big, name, flag, whether `absent` was left out)
        cases = [
            (lambda: echo(1), (1, 1000003, 'fallback', False, True)),
            (lambda: echo(a=1), (1, 1000003, 'fallback', False, True)),
            (lambda: echo(1, flag=True), (1, 1000003, 'fallback', True, True)),
            (lambda: echo(1, 2, absent=given), (1, 2, 'fallback', False, False)),
            (lambda: echo(1, 2, 'x', None, given), (1, 2, 'x', None, False)),
        ]
        for call, expected in cases:
            self.assertEqual(call(), expected)
        # The very object kept for the process, not one made per call.
        self.assertIs(echo(1)[1], echo(a=2)[1])
        self.assertIs(echo(1)[2], echo(a=2)[2])


class UnstoredFunction(unittest.TestCase):
    def test_import_fails_naming_the_first_declared(self):
        for attempt in range(2):  # the retried import runs the initialiser again
            with self.assertRaises(SystemError) as raised:
                import decl_unstored  # noqa: F401
            self.assertEqual(str(raised.exception),
                             "decl_unstored: function 'forgotten' is declared but never stored")
            self.assertNotIn('decl_unstored', sys.modules)


if __name__ == '__main__':
    unittest.main()
