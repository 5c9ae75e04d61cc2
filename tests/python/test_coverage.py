"""Every callable of ours is covered by the suites that must cover each one:
reference counts, allocation failures, the fuzzer and traceback lines.

The callables are found in the modules themselves, not in a list kept here:
the module-level functions in each namespace, the methods of the classes it
defines, and the closures its functions return or hand to a drawer (found by
calling each function with plausible arguments). A record type is covered
through the closures over it. Each suite names what it covers by traceback
entry: a row's label starts with the entry's name (the qualified name without
its "<locals>" steps)."""
import itertools
import os
import sys
import unittest

from api import vorlith
from editor.window import EditorWindow
from panda3d.core import PNMBrush, Vec2
import plugin.deformRegion.quandel as quandel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fuzz'))

import fuzz_calls  # noqa: E402
import test_allocation_failures  # noqa: E402
import test_refcounts  # noqa: E402
import test_traceback_lines  # noqa: E402

MODULES = [vorlith, quandel]
LONGEST_SEARCH = 4  # parameters tried in every combination of the plausible values


def entry(qualname):
    """The traceback entry's name of a qualified name."""
    return qualname.replace('<locals>.', '')


def ours(obj, module):
    """Whether `obj` is a function of `module`: a built-in it made, or one of
    its function objects, whose code names the module's source."""
    code = getattr(obj, '__code__', None)
    if code is not None:
        return getattr(code, 'co_filename', None) == SOURCE[module]
    return type(obj) is type(len) and getattr(obj, '__module__', None) == module.__name__


SOURCE = {vorlith: 'api\\vorlith.cpp', quandel: 'plugin\\deformRegion\\quandel.cpp'}


def plausible_values(found):
    """Values a function of ours may take, among them a drawer that keeps the
    functions of ours found on the transformer it is given."""
    def probe(painter, transformer):
        for value in vars(transformer).values():
            found.append(value)
    return [[Vec2(0.1, 0.2), Vec2(0.6, 0.5), Vec2(0.3, 0.9)], PNMBrush.makeSpot((1, 1, 1, 1), 1, False), 2, True,
            EditorWindow(8, 4), [probe]]


def closures_of(module, functions):
    """The closures the module's functions make, by calling each with every
    combination of plausible values up to LONGEST_SEARCH arguments."""
    found = []
    values = plausible_values(found)
    for f in functions:
        for n in range(LONGEST_SEARCH + 1):
            for args in itertools.product(values, repeat=n):
                try:
                    found.append(f(*args))
                except Exception:
                    pass
    return dict((entry(c.__qualname__), c) for c in found if ours(c, module) and '<locals>' in c.__qualname__)


def callables():
    """{entry name: 'function' | 'method' | 'closure'} of both modules, found in their namespaces."""
    kinds = {}
    for module in MODULES:
        functions = [f for f in vars(module).values() if ours(f, module)]
        kinds.update((f.__name__, 'function') for f in functions)
        classes = [c for c in vars(module).values() if isinstance(c, type) and c.__module__ == module.__name__]
        for cls in classes:
            kinds.update((entry(m.__qualname__), 'method') for m in vars(cls).values() if ours(m, module))
        kinds.update((name, 'closure') for name in closures_of(module, functions))
    return kinds


def first_word(label):
    return label.split(' ')[0].rstrip(',')


def covered_by_refcounts():
    rows, failing_rows, _, _ = test_refcounts.quandel_rows()
    return set(first_word(row[0]) for row in test_refcounts.vorlith_rows() + rows + failing_rows)


def covered_by_allocation_failures():
    return set(first_word(label) for label, _ in test_allocation_failures.CALLS)


def covered_by_fuzzer():
    class Anything(object):
        def __getattr__(self, name):
            return None
    stub = Anything()
    stub.v, stub.q = vorlith, quandel
    labels = [target[0] for target in fuzz_calls.Fuzzer.__dict__['make_targets'](stub)]
    return set(itertools.chain.from_iterable(fuzz_calls.Fuzzer.REACHES.get(l, (l,)) for l in labels))


def covered_by_traceback_lines():
    names = set()
    for _, _, entries in test_traceback_lines.CASES:
        for name, _ in entries:
            names.add(name.split('.', 2 if name.startswith('api.') else 3)[-1])
    return names


SUITES = [
    ('reference counts (test_refcounts.py)', covered_by_refcounts),
    ('allocation failures (test_allocation_failures.py)', covered_by_allocation_failures),
    ('fuzzer (tests/fuzz/fuzz_calls.py)', covered_by_fuzzer),
    ('traceback lines (test_traceback_lines.py)', covered_by_traceback_lines),
]


class CoverageTest(unittest.TestCase):
    longMessage = True
    maxDiff = None

    def test_the_namespaces_hold_every_kind(self):
        # The search finds something of each kind: a search that found nothing would pass any suite.
        kinds = callables()
        self.assertEqual(set(kinds.values()), set(['function', 'method', 'closure']))
        self.assertIn('drawTex.transformer', kinds)

    def test_every_callable_is_in_every_suite(self):
        kinds = callables()
        missing = []
        for suite, covered in SUITES:
            names = covered()
            missing.extend('%s %s: not in %s' % (kinds[n], n, suite) for n in sorted(kinds) if n not in names)
        self.assertEqual([], missing, 'add a row for each to its suite')


if __name__ == '__main__':
    unittest.main()
