"""Calling conventions of plugin.deformRegion.quandel: argument messages,
traceback entries, and references kept on success and on error."""
import contextlib
import sys
import traceback
import unittest

import api.utils
import support
from api import region_state_pb2 as messages
from support import per_interpreter
from plugin.deformRegion import deform, quandel

SOURCE = 'plugin\\deformRegion\\quandel.cpp'


class State(object):
    def __init__(self, meshes):
        self.meshes = meshes


class Region(object):
    def __init__(self, points):
        self.apex = type('Apex', (object,), {})()
        self.apex.points = points


@contextlib.contextmanager
def host_functions(fn):
    """Every host function the module reaches, rebound to `fn`."""
    with support.rebound(api.utils, 'MKSandingRegion', fn), support.rebound(api.utils, 'GETSandingRegion', fn), \
            support.rebound(api.utils, 'SandingRegionDealloc', fn), support.rebound(deform, 'sandDeform', fn):
        yield


class ArgumentTest(unittest.TestCase):
    longMessage = True

    def test_messages(self):
        q = quandel
        rows = [
            (lambda: q.filterMeshes([]), 'filterMeshes() takes exactly 2 positional arguments (1 given)'),
            (lambda: q.filterMeshes(meshes=[]), 'filterMeshes() takes exactly 2 positional arguments (1 given)'),
            (lambda: q.filterMeshes(modifierState=1), 'filterMeshes() takes exactly 2 positional arguments (0 given)'),
            (lambda: q.filterMeshes([], 1, meshes=[]),
             "filterMeshes() got multiple values for keyword argument 'meshes'"),
            (lambda: q.MKSandingRegion(1, 2, 3), 'MKSandingRegion() takes exactly 2 positional arguments (3 given)'),
            (lambda: q.MKSandingRegion(1, radius=2, OSRegion=3),
             "MKSandingRegion() got an unexpected keyword argument 'OSRegion'"),
            (lambda: q.GETSandingRegion(), 'GETSandingRegion() takes at least 1 positional argument (0 given)'),
            (lambda: q.GETSandingRegion(win=1), 'GETSandingRegion() takes at least 1 positional argument (0 given)'),
            (lambda: q.GETSandingRegion(1, 2, 3), 'GETSandingRegion() takes at most 2 positional arguments (3 given)'),
            (lambda: q.GETSandingRegion(1, window=2), "GETSandingRegion() got an unexpected keyword argument 'window'"),
            (lambda: q.apply(1, 2, 3, 4, 5), 'apply() takes exactly 6 positional arguments (5 given)'),
            (lambda: q.apply(1, 2, 3, 4, 5, 6, 7), 'apply() takes exactly 6 positional arguments (7 given)'),
            (lambda: q.apply(1, 2, 3, 4, 5, dr=6), 'apply() takes exactly 6 positional arguments (5 given)'),
            (lambda: q.apply(1, 2, 3, 4, 5, 6, **{'dr': 1}), "apply() got multiple values for keyword argument 'dr'"),
            (lambda: q.apply(1, 2, 3, 4, 5, 6, **{u'dr\xe9': 1}),
             per_interpreter("apply() got an unexpected keyword argument 'dr\xc3\xa9'",
                             u"apply() got an unexpected keyword argument 'dr\xe9'")),
        ]
        # One or no parameter: the interpreter checks the call, in its own words.
        q3 = 'plugin.deformRegion.quandel.'
        rows += [
            (lambda: q.isApex(), per_interpreter('', q3) + 'isApex() takes exactly one argument (0 given)'),
            (lambda: q.isApex(1, 2), per_interpreter('', q3) + 'isApex() takes exactly one argument (2 given)'),
            (lambda: q.isApex(region=Region([])), per_interpreter('', q3) + 'isApex() takes no keyword arguments'),
            (lambda: q.SandingRegionDealloc(1),
             per_interpreter('', q3) + 'SandingRegionDealloc() takes no arguments (1 given)'),
            (lambda: q.SandingRegionDealloc(x=1),
             per_interpreter('', q3) + 'SandingRegionDealloc() takes no keyword arguments'),
        ]
        for call, message in rows:
            with self.assertRaises(TypeError) as caught:
                call()
            self.assertEqual(message, str(caught.exception))

    def test_unicode_keywords_match_by_value(self):
        self.assertEqual([1], quandel.filterMeshes(**{u'meshes': [1], u'modifierState': State([0])}))


class TracebackTest(unittest.TestCase):

    def test_each_function_names_itself(self):
        with support.removed(quandel, 'api'):
            rows = [
                ('filterMeshes', lambda: quandel.filterMeshes([1], object()), AttributeError),
                ('filterMeshes', lambda: quandel.filterMeshes([1]), TypeError),
                ('isApex', lambda: quandel.isApex(object()), AttributeError),
                ('MKSandingRegion', lambda: quandel.MKSandingRegion(1, 2), NameError),
                ('GETSandingRegion', lambda: quandel.GETSandingRegion(1), NameError),
                ('SandingRegionDealloc', quandel.SandingRegionDealloc, NameError),
                ('apply', lambda: quandel.apply(1, 2, 3, None, 'x', 1), TypeError),
            ]
            for function, call, error in rows:
                try:
                    call()
                except error:
                    entries = traceback.extract_tb(sys.exc_info()[2])
                else:
                    self.fail('%s did not fail' % function)
                # The module's entry is the innermost, and its only one.
                filename, line, name, _ = entries[-1]
                self.assertEqual((SOURCE, 'plugin.deformRegion.quandel.' + function), (filename, name))
                self.assertGreater(line, 0)
                self.assertEqual(1, [e[0] for e in entries].count(SOURCE))

    def test_host_frames_follow_the_entry(self):
        def failing(*args, **kw):
            raise KeyError('host')
        with support.rebound(deform, 'sandDeform', failing):
            try:
                quandel.apply(1, 2, 3, 4, 5, 6)
            except KeyError:
                names = [e[2] for e in traceback.extract_tb(sys.exc_info()[2])]
        self.assertEqual(['test_host_frames_follow_the_entry', 'plugin.deformRegion.quandel.apply', 'failing'],
                         names)


class ReferenceTest(unittest.TestCase):

    def test_arguments_keep_their_counts(self):
        mesh, region, tool, win, result = object(), object(), object(), object(), object()
        meshes, state, merge = [mesh, region], State([1, 0]), messages.MergeState()
        bad_state, apex = State([[0]]), Region([mesh])
        host = lambda *args, **kw: result

        def failing(*args, **kw):
            raise ValueError('host')

        q = quandel
        rows = [
            ([meshes, state], lambda: q.filterMeshes(meshes, state), None),
            ([meshes, merge], lambda: q.filterMeshes(meshes, merge), None),
            ([meshes], lambda: q.filterMeshes(meshes, State([])), None),
            ([meshes], lambda: q.filterMeshes(iter(meshes), state), TypeError),
            ([meshes, bad_state], lambda: q.filterMeshes(meshes, bad_state), TypeError),
            ([meshes], lambda: q.filterMeshes(meshes=meshes), TypeError),
            ([apex], lambda: q.isApex(apex), None),
            ([mesh], lambda: q.isApex(mesh), AttributeError),
            ([mesh, tool, result], lambda: q.MKSandingRegion(mesh, tool), None),
            ([mesh, tool, result], lambda: q.GETSandingRegion(tool, win), None),
            ([result], q.SandingRegionDealloc, None),
            ([mesh, region, result], lambda: q.apply(tool, win, mesh, region, 1.0, 2), None),
            ([mesh, region], lambda: q.apply(tool, win, mesh, None, 1.0, 2), None),
            ([mesh, region], lambda: q.apply(tool, win, mesh, region, 'x', 2), TypeError),
            ([mesh, tool], lambda: q.apply(tool, win, mesh, tool, 1.0, 2, dr=1), TypeError),
        ]
        with host_functions(host):
            for objects, action, error in rows:
                support.assert_refcounts_kept(self, objects + [tool, win], action, error)
        with host_functions(failing):
            for action in [lambda: q.MKSandingRegion(mesh, tool), lambda: q.GETSandingRegion(tool, win),
                           q.SandingRegionDealloc, lambda: q.apply(tool, win, mesh, region, 1.0, 2)]:
                support.assert_refcounts_kept(self, [mesh, tool, win, region], action, ValueError)

if __name__ == '__main__':
    unittest.main()
