"""Evaluates rows of the engine's measured semantics (tests/fixtures/realengine/
semantics.json) against the stand-in panda3d.core: each row's setup and expression
run with the helper names the file describes, in a fresh namespace and a fresh
temporary folder, and its outcome is written as the file writes outcomes, so that
it can be compared with what the engine gave on the running interpreter's engine
version."""
import json
import operator
import os
import shutil
import sys
import tempfile
from fractions import Fraction

import panda3d.core as core

PY2 = sys.version_info[0] < 3
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, 'fixtures',
                       'realengine', 'semantics.json')
# The engine version measured for each interpreter: 1.10 for 2.7, 1.11 for every 3.x.
VERSION_KEY = 'py2.7' if PY2 else 'py3.12'

_CORE_NAMES = ('PNMImage', 'PNMPainter', 'PNMBrush', 'Texture', 'Vec2', 'LVector2f',
               'LPoint2f', 'LPoint3f', 'LVecBase2f', 'LVecBase4f', 'LVector3f', 'Filename')


def load_rows(path=FIXTURE):
    """The expression rows of the file, in its order."""
    with open(path) as f:
        return json.load(f)['probes']


def mentions(row, words):
    """Whether the row's expression or setup names any of the words."""
    text = row['expr'] + ' ' + (row.get('setup') or '')
    return any(w in text for w in words)


class F(object):
    def __float__(self):
        return 2.5


class I(object):  # noqa: E742 (the file's own name)
    def __index__(self):
        return 3


class N(object):
    def __int__(self):
        return 4


_INPLACE = {'+': operator.iadd, '-': operator.isub, '*': operator.imul, '/': operator.itruediv}


class Workspace(object):
    """A temporary folder with the files the names PNG, TXT and PNG_AS_TMP stand for."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix='engine-rows-')
        self.png = self.path('four-by-two.png')
        image = core.PNMImage(4, 2)
        image.fill(0.25, 0.5, 0.75)
        if not image.write(self.png):
            raise RuntimeError('the stand-in cannot write the PNG the rows read')
        self.txt = self.path('text.png')
        with open(self.txt, 'w') as f:
            f.write('not an image\n')
        self.png_as_tmp = self.path('.four-by-two.png.0123.tmp')
        shutil.copyfile(self.png, self.png_as_tmp)

    def path(self, name):
        return os.path.join(self.root, name)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def namespace(work):
    """The names a row's setup and expression may use, fresh for each row."""
    ns = dict((name, getattr(core, name)) for name in _CORE_NAMES if hasattr(core, name))

    def info(im):
        return (im.getXSize(), im.getYSize(), im.getNumChannels(), im.getMaxval(), im.isValid())

    def t(name):
        return work.path(name)

    def wr(im, name):
        path = name if os.path.isabs(name) else t(name)
        result = im.write(path)
        if not os.path.exists(path):
            return (result, False)
        with open(path, 'rb') as f:
            head = f.read(4)
        return (result, True, os.path.getsize(path), head)

    def rd(path):
        im = core.PNMImage()
        r = im.read(path)
        return (r,) + info(im)

    def setitem(i, value):
        w = core.Vec2(0.1, 0.7)
        w[i] = value
        return w

    def iop(v, op, s):
        before = v
        v = _INPLACE[op](v, s)
        return (type(v).__name__, tuple(float(c) for c in v), v is before)

    ns.update(nan=float('nan'), inf=float('inf'), Fraction=Fraction, F=F, I=I, N=N, PY2=PY2,
              PNG=work.png, TXT=work.txt, PNG_AS_TMP=work.png_as_tmp, t=t, info=info, wr=wr,
              rd=rd, setitem=setitem, iop=iop)
    return ns


def describe_error(e):
    message = str(e).replace('\n', ' | ')[:400]
    return 'raise %s: %s' % (type(e).__name__, message)


def evaluate(row, extra_names=None):
    """The row's outcome as the file writes it: "ok <type> <repr>" or "raise <Type>: <message>".
    `extra_names(ns)`, when given, adds names of its own (helpers another table needs)."""
    work = Workspace()
    try:
        ns = namespace(work)
        if extra_names:
            extra_names(ns)
        try:
            if row.get('setup'):
                exec(row['setup'], ns)
            value = eval(row['expr'], ns)
        except Exception as e:  # every outcome is compared, errors included
            return describe_error(e)
        return 'ok %s %s' % (type(value).__name__, repr(value))
    finally:
        work.close()


def expected(row):
    """What the engine gave for the running interpreter's engine version."""
    return row[VERSION_KEY]


def mismatches(rows, left_out, extra_names=None):
    """(row, expected, got) for every row not left out whose outcome differs from the engine's;
    `left_out` maps an expression (or "setup ; expression") to the reason it is not compared."""
    found = []
    for row in rows:
        if key(row) in left_out:
            continue
        got = evaluate(row, extra_names)
        want = expected(row)
        if got != want:
            found.append((row, want, got))
    return found


def key(row):
    """The row's name in a table of rows left out."""
    return (row['setup'] + ' ; ' + row['expr']) if row.get('setup') else row['expr']


def report(found):
    return '\n'.join('%s\n  engine: %s\n  ours:   %s' % (key(r), want, got) for r, want, got in found)
