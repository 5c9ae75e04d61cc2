"""Declarations checked when a module is imported: a default declared as a
constant of ours is that constant's object (made at import, after the
declaration); a declared function that the initialiser never stored, a body
declared twice and an optional parameter its body cannot tell absent fail the
import, named; a constant declared inside a function stops the process at its
first call, saying where to declare it; a closure needs no preparation of its
own."""
import os
import subprocess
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

    def test_float_constant_and_double_precision(self):
        import decl_defaults
        scaled = decl_defaults.scaled
        # Single precision would give 0.30000001192092896 for 3 * 0.1.
        self.assertEqual(scaled(3)[0], 3 * 0.1)
        self.assertEqual(scaled(0.3, 1)[0], 0.3)
        self.assertEqual(scaled(1e300, 1)[0], 1e300)  # past single precision's range
        self.assertIs(scaled(1)[1], scaled(x=2)[1])
        self.assertEqual(scaled(1)[1], 0.1)
        self.assertRaises(TypeError, scaled, 'x')


class RefusedImports(unittest.TestCase):
    def test_each_fault_fails_the_import_by_name(self):
        rows = [
            ('decl_unstored', "decl_unstored: function 'forgotten' is declared but never stored"),
            ('decl_alias', "decl_alias: function 'clamp01' is declared with the body of 'clamp': "
                           "one declaration per body"),
            ('decl_absent', "decl_absent: parameter 'low' of clamp() may be absent (optional without a "
                            "default): its body takes it as modkit::Optional and tests it"),
        ]
        for name, message in rows:
            for attempt in range(2):  # the retried import runs the initialiser again
                with self.assertRaises(SystemError) as raised:
                    __import__(name)
                self.assertEqual(str(raised.exception), message)
                self.assertNotIn(name, sys.modules)


class LateConstant(unittest.TestCase):
    def run_child(self, call):
        code = 'import sys; sys.path.insert(0, %r); import decl_late; print(%s)' % (
            os.environ.get('DECL_DIR', ''), call)
        child = subprocess.Popen([sys.executable, '-c', code], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = child.communicate()
        return child.returncode, out.decode('utf-8', 'replace'), err.decode('utf-8', 'replace')

    def test_first_call_stops_the_process_saying_where_to_declare_it(self):
        status, out, err = self.run_child('decl_late.late(1j)')
        self.assertNotEqual(status, 0)
        self.assertEqual(out, '')
        self.assertIn('one declared static inside a function is never made; declare it at namespace scope', err)

    def test_a_namespace_scope_constant_serves(self):
        self.assertEqual(self.run_child('decl_late.fine(2 + 1j)'), (0, '2.0\n', ''))


class ClosureWithoutPreparation(unittest.TestCase):
    def test_the_import_makes_its_kind_and_record(self):
        import decl_closure
        add = decl_closure.adder(5)
        self.assertEqual((add(1), add(x=2.5)), (6, 7.5))
        self.assertEqual(add.__name__, 'add')
        self.assertEqual([c.cell_contents for c in add.__closure__], [5])


if __name__ == '__main__':
    unittest.main()
