"""Shared test fixtures: recording painters, reference-count checks,
subprocess runs against small host trees made by a test, and what differs
between Python 2 and 3."""
import contextlib
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import textwrap
import unittest

from editor.painters import RecordingPainter  # noqa: F401 (re-exported for the tests)

PYTHON = os.environ.get('PYTHON') or os.environ.get('PYTHON2') or sys.executable
TREE_DIR = os.environ.get('TREE_DIR', '')

# ---------------------------------------------------------------------------
# Python 2 and 3 from one source: every difference the tests meet is here.
# ---------------------------------------------------------------------------

PY3 = sys.version_info[0] >= 3

if PY3:
    import builtins  # noqa: F401 (the tests rebind names in it)
    import pickle as cPickle  # noqa: F401
    long = int
    text_type = str
    integer_types = (int,)
    xrange = range
else:
    import __builtin__ as builtins  # noqa: F401
    import cPickle  # noqa: F401
    long = long  # noqa: F821 (the name only Python 2 has)
    text_type = unicode  # noqa: F821
    integer_types = (int, long)  # noqa: F821
    xrange = xrange  # noqa: F821


def per_interpreter(py2, py3):
    """The running interpreter's one of two texts (or values): for what the
    interpreter itself says, which the modules pass on as it is."""
    return py3 if PY3 else py2


def native(data):
    """Subprocess output as the interpreter's own str (bytes only on Python 2)."""
    if PY3 and isinstance(data, bytes):
        return data.decode('utf-8', 'backslashreplace')
    return data


def not_an_integer(value):
    """The TypeError message of a 32-bit integer argument that has no integer conversion."""
    return per_interpreter('an integer is required',
                           "'%s' object cannot be interpreted as an integer" % type(value).__name__)


def too_few_to_unpack(expected, got):
    """The ValueError message of unpacking `got` values into `expected` names."""
    return per_interpreter('need more than %d value%s to unpack' % (got, '' if got == 1 else 's'),
                           'not enough values to unpack (expected %d, got %d)' % (expected, got))


def no_module(dotted):
    """(exception type name, message) of importing the missing module `dotted`."""
    if PY3:
        return 'ModuleNotFoundError', "No module named '%s'" % dotted
    return 'ImportError', 'No module named %s' % dotted.rpartition('.')[2]


def no_module_attribute(module, name):
    """The AttributeError message of module `module` lacking `name`."""
    return per_interpreter("'module' object has no attribute '%s'" % name,
                           "module '%s' has no attribute '%s'" % (module, name))


def which(program):
    """The path of `program` on PATH, or None."""
    if hasattr(shutil, 'which'):
        return shutil.which(program)
    from distutils.spawn import find_executable
    return find_executable(program)


# Python 3's names for the regular-expression assertions (3.12 dropped the old ones).
if not hasattr(unittest.TestCase, 'assertRegex'):
    unittest.TestCase.assertRegex = unittest.TestCase.assertRegexpMatches
    unittest.TestCase.assertRaisesRegex = unittest.TestCase.assertRaisesRegexp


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


def built_path(rel):
    """The path of a built file of the real tree, given as e.g. 'api/vorlith.so':
    an extension module may carry the interpreter's tag ('vorlith.cpython-312-...so')."""
    path = os.path.join(TREE_DIR, rel)
    if not os.path.exists(path) and rel.endswith('.so'):
        tagged = glob.glob(path[:-len('.so')] + '.*.so')
        if len(tagged) == 1:
            return tagged[0]
    return path


def link_built(root, rel):
    """Puts a built file of the real tree (e.g. 'api/vorlith.so') into a test tree."""
    source = built_path(rel)
    dest = os.path.join(root, os.path.dirname(rel), os.path.basename(source))
    if not os.path.isdir(os.path.dirname(dest)):
        os.makedirs(os.path.dirname(dest))
    shutil.copy(source, dest)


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
    return proc.returncode, native(out), native(err)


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
        "    if name is not None and not isinstance(name, bytes):",
        "        name = name.encode('ascii')",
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


# ---------------------------------------------------------------------------
# Numbers as the engine holds them.
# ---------------------------------------------------------------------------

FLOAT32_OVERFLOW = 3.4028235677973366e38  # from here on a double rounds to an infinite float32


def f32(v):
    """v rounded to float32: to nearest, infinite from half a unit past the
    largest float32 on, NaN kept (the same on 2.7 and 3.x)."""
    return struct.unpack('f', struct.pack('f', v))[0]


# ---------------------------------------------------------------------------
# Pixels through the engine's own image API.
# ---------------------------------------------------------------------------

def image_bytes(img):
    """The image's stored 8-bit channels, row by row (grey, grey+alpha, RGB or RGBA)."""
    n, w, h = img.getNumChannels(), img.getXSize(), img.getYSize()
    if n < 3:
        reads = [img.getGrayVal] + ([img.getAlphaVal] if n == 2 else [])
    else:
        reads = [img.getRedVal, img.getGreenVal, img.getBlueVal] + ([img.getAlphaVal] if n == 4 else [])
    return bytearray(read(x, y) for y in range(h) for x in range(w) for read in reads)


def count_changed(img, background):
    """How many pixels of `img` differ from the same-sized `background` in any channel."""
    n = img.getNumChannels()
    a, b = image_bytes(img), image_bytes(background)
    return sum(1 for i in range(0, len(a), n) if a[i:i + n] != b[i:i + n])


def count_painted(img):
    """How many pixels have a channel that is not 0: the painted ones on a new image."""
    n, data = img.getNumChannels(), image_bytes(img)
    return sum(1 for i in range(0, len(data), n) if any(data[i:i + n]))
