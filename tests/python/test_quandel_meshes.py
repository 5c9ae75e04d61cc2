"""filterMeshes: which meshes a modifier acts on; isApex: whether a region has an apex."""
import unittest

import support
from api import region_state_pb2 as messages
from plugin.deformRegion import quandel

SAME = object()  # expected result: the very `meshes` object passed in


class State(object):
    """A modifier state that is not a merge; `meshes` as given."""

    def __init__(self, meshes):
        self.meshes = meshes


class Merge(messages.MergeState):
    pass


class Generated(object):
    """A sized sequence whose iteration comes from a generator."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __iter__(self):
        for item in self.items:
            yield item


class Indexed(object):
    """A sized sequence reached through item access only."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class Claiming(Indexed):
    """Claims one element but holds none."""

    def __len__(self):
        return 1


class Mesh(object):
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


a, b, c = Mesh('a'), Mesh('b'), Mesh('c')


class Region(object):
    def __init__(self, points):
        self.apex = type('Apex', (object,), {})()
        self.apex.points = points


class FilterMeshesTest(unittest.TestCase):
    longMessage = True

    def test_selection(self):
        rows = [
            ('no meshes', [], object(), []),
            ('no meshes, as a tuple', (), State([1]), []),
            ('merge', [a, b, c], messages.MergeState([2]), [a]),
            ('merge subclass', [a, b, c], Merge(), [a]),
            ('merge over a tuple', (a, b, c), messages.MergeState(), [a]),
            ('merge over item access', Indexed(a, b, c), messages.MergeState(), [a]),
            ('positions in mesh order, once each', [a, b, c], State([2, 0, 2, 7]), [a, c]),
            ('another message class', [a, b, c], messages.SandState([1]), [b]),
            ('no positions: all', [a, b, c], State([]), SAME),
            ('no positions over a tuple', (a, b, c), State(()), SAME),
            ('only out of range', [a, b, c], State([5, -1, 3]), []),
            ('values equal to positions', [a, b, c], State([True, 2.0]), [b, c]),
            ('values of other kinds', [a, b, c], State(['0', None, (1,)]), []),
            ('positions as a tuple', [a, b, c], State((0, 1)), [a, b]),
            ('positions from an iterator', [a, b, c], State(iter([1])), [b]),
            ('tuple meshes', (a, b, c), State([2, 0]), [a, c]),
            ('generated meshes', Generated(a, b, c), State([1, 2]), [b, c]),
            ('indexed meshes', Indexed(a, b, c), State([0, 2]), [a, c]),
        ]
        for name, meshes, state, expected in rows:
            got = quandel.filterMeshes(meshes, state)
            if expected is SAME:
                self.assertIs(meshes, got, name)
                continue
            self.assertIs(list, type(got), name)
            self.assertIsNot(meshes, got, name)
            self.assertEqual(expected, got, name)

    def test_keywords(self):
        self.assertEqual([b], quandel.filterMeshes(modifierState=State([1]), meshes=[a, b, c]))

    def test_all_meshes_is_the_callers_list(self):
        meshes = [a, b]
        quandel.filterMeshes(meshes, State([])).append(c)
        self.assertEqual([a, b, c], meshes)

    def test_proto_is_looked_up_per_call_and_only_for_meshes(self):
        with support.removed(quandel, 'proto'):
            self.assertEqual([], quandel.filterMeshes([], object()))
            with self.assertRaisesRegex(NameError, "^name 'proto' is not defined$"):
                quandel.filterMeshes([a], object())
        fake = type('proto', (object,), {'MergeState': State})
        with support.rebound(quandel, 'proto', fake):
            self.assertEqual([a], quandel.filterMeshes([a, b], State([1])))

    def test_errors(self):
        merge = messages.MergeState()
        rows = [
            ('meshes without length', object(), State([0]), TypeError),
            ('non-merge state without meshes', [a], object(), AttributeError),
            ('positions not iterable', [a], State(3), TypeError),
            ('unhashable position', [a], State([[0]]), TypeError),
            ('merge without a first element', Claiming(), merge, IndexError),
            ('merge over a sized non-sequence', type('Sized', (object,), {'__len__': lambda s: 1})(), merge,
             TypeError),
        ]
        for name, meshes, state, error in rows:
            self.assertRaises(error, quandel.filterMeshes, meshes, state)
        rows = [(object(), AttributeError), (type('P', (object,), {'MergeState': 3}), TypeError)]
        for proto, error in rows:
            with support.rebound(quandel, 'proto', proto):
                self.assertRaises(error, quandel.filterMeshes, [a], State([]))

    def test_iteration_errors_propagate(self):
        class Failing(Generated):
            def __iter__(self):
                yield a
                raise ValueError('broken iterator')

        class Stopping(Generated):
            def __iter__(self):
                return self

            def next(self):
                raise StopIteration
            __next__ = next

        self.assertRaisesRegex(ValueError, 'broken iterator', quandel.filterMeshes, Failing(a, b), State([1]))
        self.assertEqual([], quandel.filterMeshes(Stopping(a), State([0])))

    def test_a_membership_test_that_empties_the_list(self):
        # A position whose __eq__ (run by the set lookup for position 1) clears
        # the list: the walk must stop at the new length and keep the element
        # it holds alive although the list no longer does.
        meshes = [Mesh('first'), Mesh('second'), Mesh('third')]

        class Clearing(object):
            def __hash__(self):
                return hash(1)

            def __eq__(self, other):
                del meshes[:]
                return other == 1

        got = quandel.filterMeshes(meshes, State([Clearing()]))
        self.assertEqual(['second'], [m.name for m in got])
        self.assertEqual([], meshes)

    def test_an_instance_check_that_empties_the_list(self):
        # The length was taken before the check: the first element is then missing.
        meshes = [a, b]

        class Clearing(type):
            def __instancecheck__(cls, instance):
                del meshes[:]
                return True

        proto = type('proto', (object,), {'MergeState': Clearing('Merge', (object,), {})})
        with support.rebound(quandel, 'proto', proto):
            self.assertRaises(IndexError, quandel.filterMeshes, meshes, object())


class IsApexTest(unittest.TestCase):

    def test_results(self):
        for points, expected in [([], False), ((), False), ([object()], True), ('ab', True)]:
            self.assertIs(expected, quandel.isApex(Region(points)), points)

    def test_errors(self):
        no_points = type('R', (object,), {'apex': object()})()
        rows = [(object(), AttributeError), (no_points, AttributeError), (Region(5), TypeError)]
        for region, error in rows:
            self.assertRaises(error, quandel.isApex, region)


if __name__ == '__main__':
    unittest.main()
