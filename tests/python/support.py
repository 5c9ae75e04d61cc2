"""Shared test fixtures: recording painters, reference-count checks, and
subprocess runs against small host trees made by a test."""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

from editor.painters import RecordingPainter  # noqa: F401 (re-exported for the tests)

PYTHON = os.environ.get('PYTHON2', sys.executable)
TREE_DIR = os.environ.get('TREE_DIR', '')


@contextlib.contextmanager
def rebound(module, name, value):
    """Temporarily rebinds a module attribute (modules look names up per call)."""
    missing = object()
    old = module.__dict__.get(name, missing)
    setattr(module, name, value)
    try:
        yield value
    finally:
        if old is missing:
            delattr(module, name)
        else:
            setattr(module, name, old)


@contextlib.contextmanager
def painters_recorded(vorlith):
    """Makes drawTex build RecordingPainters; yields the list of those made."""
    made = []

    def factory(image):
        p = RecordingPainter(image)
        made.append(p)
        return p

    with rebound(vorlith, 'PNMPainter', factory):
        yield made


def refcounts(objects):
    return [sys.getrefcount(o) for o in objects]


def assert_refcounts_kept(test, objects, action, expect=None):
    """Runs action() (twice, to settle caches) and checks every object's
    reference count is unchanged; `expect` is an exception type action() must raise."""
    def run():
        if expect is None:
            action()
        else:
            test.assertRaises(expect, action)
    run()
    before = refcounts(objects)
    run()
    test.assertEqual(before, refcounts(objects))


def make_tree(files):
    """A temporary host tree: {relative path: source}. Package __init__ files
    must be listed. Returns its path; the caller removes it (shutil.rmtree)."""
    root = tempfile.mkdtemp(prefix='hosttree')
    for rel, text in files.items():
        path = os.path.join(root, rel)
        if not os.path.isdir(os.path.dirname(path)):
            os.makedirs(os.path.dirname(path))
        with open(path, 'w') as f:
            f.write(textwrap.dedent(text))
    return root


def link_built(root, rel):
    """Puts a built file of the real tree (e.g. 'api/vorlith.so') into a test tree."""
    dest = os.path.join(root, rel)
    if not os.path.isdir(os.path.dirname(dest)):
        os.makedirs(os.path.dirname(dest))
    shutil.copy(os.path.join(TREE_DIR, rel), dest)


def run_python(code, path_first=None, args=(), env=None):
    """Runs code in a fresh interpreter with path_first (if any) ahead of the
    built tree on sys.path. Returns (returncode, stdout, stderr)."""
    paths = [p for p in (path_first, TREE_DIR) if p]
    full_env = dict(os.environ)
    full_env['PYTHONPATH'] = os.pathsep.join(paths)
    full_env.update(env or {})
    proc = subprocess.Popen([PYTHON] + list(args) + ['-c', textwrap.dedent(code)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env)
    out, err = proc.communicate()
    return proc.returncode, out, err


@contextlib.contextmanager
def removed(module, name):
    """Temporarily deletes a module attribute (to see a lookup fall through or fail)."""
    old = getattr(module, name)
    delattr(module, name)
    try:
        yield old
    finally:
        setattr(module, name, old)


def mesh_model_source(size, vtable='capsule()', base_holds_vtable=False):
    """Source of an api.model.model stand-in whose MutableMesh is a plain class
    with instance size `size` (object's size plus 8 bytes per slot). `vtable`
    is a Python expression bound as its __pyx_vtable__ (None: no such entry);
    `capsule(name=None)` makes a capsule over a live pointer. With
    base_holds_vtable the entry sits on a base class instead of the type itself."""
    slots, rest = divmod(size - object.__basicsize__, 8)
    assert rest == 0 and slots >= 0, size
    lines = [
        "import ctypes",
        "_new = ctypes.pythonapi.PyCapsule_New",
        "_new.restype = ctypes.py_object",
        "_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]",
        "_table = ctypes.create_string_buffer(16)",
        "_names = []  # a capsule keeps a pointer into its name",
        "def capsule(name=None):",
        "    _names.append(name)",
        "    return _new(ctypes.addressof(_table), name, None)",
        "class _Base(object):",
        "    __slots__ = %r" % (tuple('s%d' % i for i in range(slots)),),
        "class MutableMesh(_Base):",
        "    __slots__ = ()",
    ]
    if vtable is not None:
        owner = '_Base' if base_holds_vtable else 'MutableMesh'
        lines.append("%s.__pyx_vtable__ = %s" % (owner, vtable))
    return '\n'.join(lines) + '\n'
