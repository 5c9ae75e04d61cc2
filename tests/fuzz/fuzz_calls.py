"""Bounded random-call fuzzer for api.vorlith and plugin.deformRegion.quandel.

Calls every Python-level function of both modules, the drawers they make (directly
and through drawTex), Transformer (construction, __init__, __call__, unbound and
bound) and drawTex's mapping function, with random argument counts, hostile
keyword dicts and hostile values, and the scenario families of FAMILIES (the
collector and resurrection in callbacks, side-effecting keyword names,
rebinding callbacks, raising finalisers, re-entry), each of which --without
leaves out. Python exceptions are the expected outcome;
what fails a run is a child that dies by a signal or aborts (a sanitizer report
included), a SystemError, or a call after which the reference count of a
long-lived value has changed.

    PYTHONPATH=build/tree python2.7 tests/fuzz/fuzz_calls.py --calls 2000000 --seed 7

(or with the interpreter of another build, e.g. build-3.12/tree and python3.12)

runs two million calls in batches of --batch calls (default 2000), batch k in a
child process seeded with seed + k; on a failure it prints the command that
replays that batch alone and the last call it started (every call is written
to a log file before it runs), and a progress line every few seconds.
--stats prints each function's outcomes.
"""
import argparse
import gc
import os
import random
import subprocess
import sys
import threading
import time

from editor.painters import NoopPainter

# A child that finds a fault exits with this code after printing what it found.
FOUND = 3

# Python 2 and 3 from one source.
if sys.version_info[0] >= 3:
    long = int
    unicode = str
    # Python 3 drops a handled exception when its handler ends.
    exc_clear = lambda: None  # noqa: E731
else:
    exc_clear = sys.exc_clear


def encoded(text):
    """A log line as the bytes os.write takes."""
    if isinstance(text, bytes):
        return text
    return text.encode('utf-8', 'backslashreplace')


def decoded(data):
    """A child's output as text."""
    if isinstance(data, bytes) and bytes is not str:
        return data.decode('utf-8', 'backslashreplace')
    return data


# ---------------------------------------------------------------------------
# Hostile values. Every class has a block of slots so that its instances are
# larger than the interpreter's small-object allocator serves: freed, they go
# back to the C heap, where a use after free crashes or trips the sanitizer.
# ---------------------------------------------------------------------------

class Big(object):
    __slots__ = tuple('s%d' % i for i in range(72)) + ('__dict__', '__weakref__')


class Boom(Exception):
    pass


class Stop(BaseException):
    """Not an Exception: passes through any `except Exception`."""


RAISED = [Boom, ValueError, TypeError, IndexError, KeyError, AttributeError, ZeroDivisionError,
          StopIteration, OverflowError, MemoryError, Stop]


class Call(object):
    """What the call under way may change: its keyword dict and its lists."""
    kw = None
    lists = []
    rng = random.Random(0)
    budget = 0  # mutations left for this call (keeps growing lists finite)
    scenario_budget = 0  # scenario actions left for this call (keeps re-entry finite)
    extras = []  # the actions of the scenario families in use (see Scenarios)
    undo = []  # what puts back a global or class attribute changed during the call
    depth = 0  # calls into the modules made from inside a callback, under way


def mutate():
    """Changes something the running function is walking or holds borrowed."""
    if Call.budget <= 0:
        return
    Call.budget -= 1
    if Call.extras and Call.rng.random() < 0.35:
        Call.rng.choice(Call.extras)()
        return
    r = Call.rng.random()
    if r < 0.3 and Call.kw is not None:
        Call.kw.clear()
    elif Call.lists:
        target = Call.rng.choice(Call.lists)
        if r < 0.6:
            del target[:]
        elif r < 0.8:
            target.append(Call.rng.choice([None, (0.5, 0.5), [0.1, 0.9], Hostile('ok')]))
        elif target:
            target.pop()


def scenario():
    """One action of a scenario family in use, while the call's allowance lasts."""
    if Call.extras and Call.scenario_budget > 0:
        Call.scenario_budget -= 1
        Call.rng.choice(Call.extras)()


def behave(mode, value):
    """A hostile method's outcome for `mode`; 'flaky' picks one at each use."""
    if mode == 'flaky':
        mode = Call.rng.choice(['ok', 'ok', 'raise', 'wrong', 'mutate'])
    if mode == 'raise':
        raise Call.rng.choice(RAISED)('hostile')
    if mode == 'mutate':
        mutate()
    if mode == 'scenario':
        scenario()
    if mode == 'wrong':
        return Call.rng.choice([None, 'x', u'\xe9', [], (), (0.75, 0.5), object(), 2 ** 70, -1, 1.5,
                                float('nan')])
    return value


HASH_LEAKS_WRONG_RESULTS = (3, 0) <= sys.version_info[:2] < (3, 12)


class Hostile(Big):
    """A number, sequence and truth value whose every protocol behaves by mode:
    'ok' (a plausible answer), 'raise', 'wrong' (a wrong type), 'mutate' or
    'scenario' (an action of a scenario family in use, then a plausible answer)."""

    def __init__(self, mode, value=0.25):
        self.mode, self.value = mode, value

    def __float__(self): return behave(self.mode, float(self.value))
    def __int__(self): return behave(self.mode, int(self.value))
    def __long__(self): return behave(self.mode, long(self.value))
    def __index__(self): return behave(self.mode, 1)
    def __nonzero__(self): return behave(self.mode, True)
    __bool__ = __nonzero__
    def __len__(self): return behave(self.mode, 2)
    def __getitem__(self, i): return behave(self.mode, self.value)
    def __setitem__(self, i, v): behave(self.mode, None)
    def __iter__(self): return behave(self.mode, iter([self.value, self.value]))
    def __hash__(self):
        result = behave(self.mode, 1)
        # Python 3.9 to 3.11 leak a __hash__ result that is no int (their own
        # fault, not ours, which the reference counts would blame on the call).
        if HASH_LEAKS_WRONG_RESULTS and not isinstance(result, int):
            return 7
        return result
    def __eq__(self, other): return behave(self.mode, False)
    def __lt__(self, other): return behave(self.mode, False)
    def __gt__(self, other): return behave(self.mode, True)
    def __abs__(self): return behave(self.mode, self)
    def __neg__(self): return behave(self.mode, self)
    def __call__(self, *a, **kw): return behave(self.mode, (self.value, self.value))


def _arith(name):
    def op(self, other):
        return behave(self.mode, self)
    op.__name__ = name
    return op


for _name in ['add', 'sub', 'mul', 'div', 'truediv', 'floordiv', 'mod']:
    for _form in ['__%s__', '__r%s__', '__i%s__']:
        setattr(Hostile, _form % _name, _arith(_form % _name))


class HookHost(Big):
    """An object whose attributes come from __getattr__: missing, raising,
    changing the call's state, or a given value."""

    def __init__(self, attrs):
        self.__dict__['_attrs'] = attrs

    def __getattr__(self, name):
        kind, value = self.__dict__['_attrs'].get(name, ('missing', None))
        if kind == 'missing':
            raise AttributeError(name)
        return behave(kind, value)

    def __setattr__(self, name, value):
        behave(Call.rng.choice(['ok', 'ok', 'raise', 'mutate']), None)
        self.__dict__[name] = value


class PlainHost(Big):
    """An object whose attributes sit in its instance dict."""

    def __init__(self, attrs):
        self.__dict__.update(attrs)


class PlainPainter(Big, NoopPainter):
    """The stand-ins' no-op painter on a large instance: methods of exactly the
    painter's arity (the fast call paths)."""


def plain_map(p):
    return (p[0], p[1])


def ignore(*args, **kw):
    return Call.rng.choice([None, 1, 'x'])


class StrKey(str):
    """A keyword name that compares like a string but runs code when it does."""

    def __eq__(self, other):
        mutate()
        return str.__eq__(self, other)

    def __hash__(self):
        return str.__hash__(self)


class ListSub(list):
    pass


class TupleSub(tuple):
    pass


def raising_iter(items, after):
    for i, item in enumerate(items):
        if i == after:
            raise Call.rng.choice(RAISED)('iteration')
        yield item


# ---------------------------------------------------------------------------
# Scenario families. Each adds values and callback actions to the mix and can
# be left out with --without; whatever one changes is put back when the call
# ends, so that later calls meet the modules as imported.
# ---------------------------------------------------------------------------

FAMILIES = {
    'collect': 'the collector run from inside callbacks; cycles through drawers; objects resurrected by __del__',
    'keynames': 'keyword names whose __eq__ or __hash__ clears the dicts holding them, raises or mutates',
    'rebind': "callbacks rebinding the modules' globals or changing Transformer's class mid-pass",
    'finalise': 'finalisers that raise, freed while a function runs',
    'reenter': 'callbacks calling back into the modules, a few levels deep',
}

FUZZER = []  # the one Fuzzer of this process, for the callback actions
STASH = []  # what finalisers resurrected during the call


def remember(namespace, name):
    """Arranges for namespace[name] (a module dict, or a class's attribute) to be put back."""
    old = (namespace.__dict__ if isinstance(namespace, type) else namespace).get(name, Missing)
    Call.undo.append((namespace, name, old))


def undo_changes():
    while Call.undo:
        namespace, name, old = Call.undo.pop()
        if isinstance(namespace, type):
            if old is Missing:
                if name in namespace.__dict__:
                    delattr(namespace, name)
            else:
                setattr(namespace, name, old)
        elif old is Missing:
            namespace.pop(name, None)
        else:
            namespace[name] = old


def collect_now():
    """The collector, run from inside a callback: it frees what the call has
    already let go of (older garbage was collected before the call)."""
    gc.collect(0)


class Phoenix(Big):
    """Part of a garbage cycle. While a collection that frees its cycle is
    under way an Arm gives the class a __del__: a Phoenix freed after others of
    its cycle were cleared then hands what it holds to STASH."""


def phoenix_del(self):
    STASH.extend(self.__dict__.values())


def drop_stash():
    """Lets go of what finalisers resurrected. A resurrected drawer has
    outlived a collection and so is never collected: on Python 3, where
    Transformer.__init__ sets its attributes on any object as its self, the
    values it was given there are taken off it first."""
    for item in STASH:
        attrs = getattr(item, '__dict__', None)
        if type(attrs) is dict:
            for name in ('call', 'wrapX', 'width'):
                attrs.pop(name, None)
    del STASH[:]


class Arm(Big):
    """A finaliser hung from a cycle but not part of it: the collector frees
    it when it clears the cycle."""

    def __del__(self):
        if '__del__' not in Phoenix.__dict__:
            remember(Phoenix, '__del__')
            Phoenix.__del__ = phoenix_del


def call_stashed():
    """Calls something a finaliser resurrected, as a drawer would be called."""
    if STASH:
        item = Call.rng.choice(STASH)
        try:
            item(PlainPainter(), FUZZER[0].v.Transformer(plain_map, True, 8))
        except (Exception, Stop):
            exc_clear()


class Fin(Big):
    """A finaliser that raises (the interpreter reports it and goes on)."""

    def __del__(self):
        raise Call.rng.choice(RAISED)('finaliser')


def drop_finaliser():
    """Frees a raising finaliser now, or leaves one in a list being walked."""
    if Call.lists and Call.rng.random() < 0.5:
        Call.rng.choice(Call.lists).append(Fin())
    else:
        Fin()


class KeyName(str):
    """A keyword name that runs code when it is compared or hashed: 'clear'
    empties every dict that holds it (the caller's and any copy), 'raise'
    raises, 'mutate' changes the call's state; 'hash-raise' and 'hash-mutate'
    do so from __hash__ after the first hash."""

    def __new__(cls, text, mode):
        self = str.__new__(cls, text)
        self.mode, self.hashed = mode, False
        return self

    def __eq__(self, other):
        if self.mode == 'clear':
            for holder in gc.get_referrers(self):
                if type(holder) is dict and holder is not self.__dict__:
                    holder.clear()
        elif self.mode == 'raise':
            raise Call.rng.choice(RAISED)('keyword')
        elif self.mode == 'mutate':
            mutate()
        return str.__eq__(self, other)

    def __ne__(self, other):
        return not self.__eq__(other)

    def __repr__(self):
        return 'KeyName(%s, %s)' % (str.__repr__(self), self.mode)

    def __hash__(self):
        if self.hashed and self.mode == 'hash-raise':
            raise Call.rng.choice(RAISED)('hash')
        if self.hashed and self.mode == 'hash-mutate':
            mutate()
        self.hashed = True
        return str.__hash__(self)


def forwarding(original):
    def forward(*args, **kw):
        mutate()
        return original(*args, **kw)
    return forward


def rebind_global():
    """Rebinds one of the names the modules look up at run time."""
    f = FUZZER[0]
    module = Call.rng.choice([f.v, f.q])
    name = Call.rng.choice(sorted(f.originals[module]))
    label, value = Call.rng.choice(f.replacements(module, name))
    remember(module.__dict__, name)
    if value is Missing:
        module.__dict__.pop(name, None)
    else:
        module.__dict__[name] = value


def transformer_getattribute(self, name):
    behave(Call.rng.choice(['ok', 'ok', 'raise', 'mutate']), None)
    return object.__getattribute__(self, name)


def raising_property(self):
    raise Call.rng.choice(RAISED)('property')


def change_transformer_class():
    """Changes the class Transformer as the module made it, mid-pass."""
    cls = FUZZER[0].Transformer
    name, value = Call.rng.choice([
        ('__call__', lambda self, p: (0.5, 0.5)),
        ('__call__', Hostile('flaky')),
        ('__call__', forwarding(FUZZER[0].transformer_call)),
        ('call', property(lambda self: plain_map)),
        ('call', property(raising_property)),
        ('wrapX', property(lambda self: Call.rng.choice([True, False, Hostile('flaky')]))),
        ('width', property(lambda self: Call.rng.choice([8, 3.5, Hostile('flaky')]))),
        ('width', property(raising_property)),
        ('__getattribute__', transformer_getattribute),
    ])
    remember(cls, name)
    setattr(cls, name, value)


def reenter():
    """Calls one of the modules' functions from inside a callback."""
    if Call.depth >= 3:
        return
    Call.depth += 1
    try:
        FUZZER[0].nested_call()
    finally:
        Call.depth -= 1


def reentering(*args, **kw):
    """Fits any role (drawer, transformer's call, painter method, host function) and calls back in."""
    reenter()
    return (0.5, 0.5)


FAMILY_ACTIONS = {
    'collect': [collect_now, collect_now, call_stashed],
    'keynames': [],
    'rebind': [rebind_global, change_transformer_class],
    'finalise': [drop_finaliser],
    'reenter': [reenter],
}


class Scenarios(object):
    """The families in use in this process."""
    enabled = set(FAMILIES)

    @classmethod
    def use(cls, without):
        cls.enabled = set(FAMILIES) - set(without)
        Call.extras = [a for name in sorted(cls.enabled) for a in FAMILY_ACTIONS[name]]


# ---------------------------------------------------------------------------
# The generator
# ---------------------------------------------------------------------------

class Fuzzer(object):

    def __init__(self, seed, log):
        import api.vorlith as vorlith
        import plugin.deformRegion.quandel as quandel
        from panda3d import core
        from editor.window import EditorWindow
        self.v, self.q, self.core, self.EditorWindow = vorlith, quandel, core, EditorWindow
        self.rng = Call.rng = random.Random(seed)
        self.log = log
        self.pen = core.PNMBrush.makeSpot((1.0, 1.0, 1.0, 1.0), 1.5, True)
        # Long-lived values whose reference counts every call must leave alone.
        self.atoms = [None, True, False, 0, 1, -1, 7, 2 ** 31 - 1, 2 ** 31, -2 ** 31 - 1, 2 ** 63, 10 ** 30,
                      10 ** 400, 0.0, 0.5, -0.5, 0.75, -0.75, 1.7, 1e-300, float('nan'), float('inf'),
                      float('-inf'), 1e40, 1e308, 5e5, -3e6, ''.join(['fu', 'zz']), '', u''.join([u'u', u'ni']), u'\xe9',
                      object(), core.Vec2(0.9, 0.1), core.Vec2(0.05, 0.5), core.LPoint2f(0.3, 0.7),
                      (0.2, 0.4), (0.95, 0.5, 1.0), self.pen]
        # Singletons and small cached values are shared with the interpreter itself.
        self.watched = [a for a in self.atoms if a not in (None, '', u'') and
                        (not isinstance(a, (bool, int)) or abs(a) > 256)]
        # drawTex's own mapping functions, captured by a drawer.
        self.mappings = []
        for shift, scale in [((0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), ((0.0, 0.0, 0.25), (1.0, 1.0, 2.0))]:
            vorlith.drawTex(EditorWindow(8, 4, shift, scale),
                            [lambda painter, t: self.mappings.append(t.call)])
        self.targets = self.make_targets()
        # Stateless host functions: the real ones keep the last region made.
        quandel.api = PlainHost({'utils': PlainHost(dict((n, ignore) for n in (
            'MKSandingRegion', 'GETSandingRegion', 'SandingRegionDealloc')))})
        quandel.deform = PlainHost({'OSRegion': Big(), 'sandDeform': ignore})
        self.outcomes = {}  # (target, outcome) -> count, for --stats
        # What the callbacks of the scenario families change, as imported.
        FUZZER[:] = [self]
        # Long-lived values with attributes of their own. On Python 3
        # Transformer.__init__ is a plain function that takes any object as
        # its self and sets attributes on it: what a call sets on one of these
        # is taken off again (see restore_attributes).
        self.shared = [reentering, ignore, plain_map, Hostile, Stop, Big, quandel.proto.MergeState,
                       quandel.proto.SandState] + self.mappings
        self.Transformer = vorlith.Transformer
        self.transformer_call = vorlith.Transformer.__dict__['__call__']
        self.TransformerSub = type('TransformerSub', (vorlith.Transformer,), {})
        self.originals = {
            vorlith: dict((n, vorlith.__dict__.get(n, Missing)) for n in (
                '_drawline', 'wrapSubtract', 'splineSplit', 'PNMPainter', 'Transformer', 'Vec2')),
            quandel: dict((n, quandel.__dict__.get(n, Missing)) for n in ('api', 'deform', 'proto')),
        }

    # Values -----------------------------------------------------------------

    def atom(self):
        a = self.rng.choice(self.atoms)
        return repr(a)[:40], a

    def hostile(self):
        mode = self.rng.choice(['ok', 'ok', 'raise', 'wrong', 'mutate', 'flaky', 'flaky'] +
                               (['scenario', 'scenario'] if Call.extras else []))
        value = self.rng.choice([0.25, 0.75, -3, 1e300, float('nan')])
        return 'Hostile(%s,%r)' % (mode, value), self.tagged(Hostile(mode, value))

    def tagged(self, obj):
        """obj, holding a watched value: a leaked obj shows as a changed count."""
        obj.__dict__['tag'] = self.rng.choice(self.watched)
        return obj

    def point(self):
        r = self.rng.random()
        x, y = self.rng.choice([0.05, 0.5, 0.95, 1.0, -0.25, 3.5]), self.rng.random()
        if r < 0.3:
            return 'Vec2(%r,%r)' % (x, y), self.core.Vec2(x, y)
        if r < 0.5:
            return '(%r,%r)' % (x, y), (x, y)
        if r < 0.6:
            return '[%r,%r]' % (x, y), [x, y]
        if r < 0.7:
            return 'LPoint2f', self.core.LPoint2f(x, y)
        return self.value(1)

    def sequence(self, depth, of=None, lists=0.0):
        n = self.rng.choice([0, 1, 2, 2, 3, 4])
        items = [(of or self.value)(depth + 1) for _ in range(n)]
        labels, values = [l for l, _ in items], [v for _, v in items]
        kind = 'list' if self.rng.random() < lists else self.rng.choice(
            ['list', 'list', 'list', 'tuple', 'ListSub', 'TupleSub', 'iter', 'raising'])
        text = '%s[%s]' % (kind, ', '.join(labels))
        if kind == 'list':
            Call.lists.append(values)
            return text, values
        if kind == 'tuple':
            return text, tuple(values)
        if kind == 'ListSub':
            return text, ListSub(values)
        if kind == 'TupleSub':
            return text, TupleSub(values)
        if kind == 'iter':
            return text, iter(values)
        return text, raising_iter(values, self.rng.randrange(n + 1))

    def value(self, depth=0):
        r = self.rng.random()
        if depth > 2 or r < 0.3:
            return self.atom()
        if r < 0.5:
            return self.hostile()
        if r < 0.6:
            return self.sequence(depth)
        if r < 0.7:
            return self.point()
        if r < 0.8:
            return self.host_object(depth, self.rng.choice(
                [['PNMImage', 'projectScale', 'projectShift', 'getModelTexture'],
                 ['setPen', 'drawLine', 'drawPoint'], ['call', 'wrapX', 'width'],
                 ['apex', 'points', 'meshes', 'utils', 'sandDeform', 'OSRegion', 'MergeState']]))
        if r < 0.9:
            return self.rng.choice([self.painter, self.transformer, self.window, self.drawer])(depth)
        return self.rng.choice([('dict', {}), ('set', {1, 2}), ('type', Hostile), ('Stop', Stop),
                                ('mapping', self.rng.choice(self.mappings)), ('abs', abs)] + self.family_values())

    def family_values(self):
        made = []
        if 'collect' in Scenarios.enabled:
            made += [('phoenix', self.phoenix()), ('drawer cycle', self.drawer_cycle())]
        if 'finalise' in Scenarios.enabled:
            made += [('Fin', Fin())]
        if 'reenter' in Scenarios.enabled:
            made += [('reentering', reentering)]
        return made

    def phoenix(self):
        """A line drawer in a garbage-to-be cycle that a finaliser resurrects
        once the collector has cleared it (see Phoenix and Arm). Made in this
        order so that the collector clears them in it."""
        first = Phoenix()
        first.arm = Arm()
        d = self.v.lineDrawer(self.core.Vec2(0.9, 0.2), self.core.Vec2(0.1, 0.3), self.private_pen())
        first.drawer = d
        late = Phoenix()
        late.drawer = d
        d.late, d.first = late, first
        return d

    def drawer_cycle(self):
        """Drawers that hold the list holding them: as points and as pen."""
        drawers = []
        drawers.append(self.v.dotDrawer(drawers, self.private_pen(), 1))
        drawers.append(self.v.lineDrawer(self.core.Vec2(0.2, 0.2), self.core.Vec2(0.7, 0.4), drawers))
        return drawers

    def private_pen(self):
        """A pen no reference count is watched on: a cycle may keep it past the call."""
        return self.core.PNMBrush.makeSpot((0.5, 0.5, 0.5, 1.0), 1.0, False)

    def good(self, name):
        """A plausible value for a host attribute, so that calls get past it."""
        core, q = self.core, self.q

        def texture():
            made = core.Texture('model')
            made.setup2dTexture(8, 4, core.Texture.T_unsigned_byte, core.Texture.F_rgb)
            return made
        size = lambda: self.rng.choice([8, 4, 8.0, 1])
        made = {
            'PNMImage': lambda: core.PNMImage(8, 4),
            'projectScale': lambda: self.rng.choice([(1.0, 1.0, 2.0), [0, 0, 1], self.core.LPoint3f(1, 1, 1)]),
            'projectShift': lambda: self.rng.choice([(0.0, 0.0, 0.25), [0, 0, 0]]),
            'getModelTexture': lambda: texture, 'getXSize': lambda: size, 'getYSize': lambda: size,
            'getReadXSize': lambda: size, 'getReadYSize': lambda: size,
            'setPen': lambda: ignore, 'drawLine': lambda: ignore, 'drawPoint': lambda: ignore,
            'call': lambda: self.rng.choice([plain_map, self.rng.choice(self.mappings)]),
            'wrapX': lambda: self.rng.choice([True, False, 1]), 'width': lambda: self.rng.choice([8, 8.0, 3]),
            'apex': lambda: PlainHost({'points': [1]}), 'points': lambda: self.rng.choice([[], [1, 2], ()]),
            'meshes': lambda: self.rng.choice([[], [0, 2], [1, 1, 5], (True,)]),
            'utils': lambda: PlainHost(dict((n, ignore) for n in (
                'MKSandingRegion', 'GETSandingRegion', 'SandingRegionDealloc'))),
            'sandDeform': lambda: ignore, 'OSRegion': lambda: Big(),
            'MergeState': lambda: self.rng.choice([q.proto.MergeState, (q.proto.SandState, Big)]),
        }
        return name, made[name]() if name in made else ignore

    def host_object(self, depth, names):
        attrs, labels = {}, []
        for name in names:
            kind = self.rng.choice(['ok', 'ok', 'ok', 'missing', 'raise', 'wrong', 'mutate'] +
                                   (['scenario', 'scenario'] if Call.extras else []))
            label, value = self.good(name) if self.rng.random() < 0.7 else self.value(depth + 1)
            attrs[name] = (kind, value)
            labels.append('%s=%s:%s' % (name, kind, label))
        if self.rng.random() < 0.5:
            plain = dict((n, v) for n, (k, v) in attrs.items() if k != 'missing')
            return 'PlainHost(%s)' % ', '.join(labels), self.tagged(PlainHost(plain))
        return 'HookHost(%s)' % ', '.join(labels), self.tagged(HookHost(attrs))

    def painter(self, depth=0):
        r = self.rng.random()
        if r < 0.3:
            return 'PNMPainter', self.core.PNMPainter(self.core.PNMImage(8, 4))
        if r < 0.6:
            return 'PlainPainter', PlainPainter()
        return self.host_object(depth, ['setPen', 'drawLine', 'drawPoint'])

    def transformer(self, depth=0):
        r = self.rng.random()
        if r < 0.5:
            good = [('plain_map', plain_map), ('mapping', self.rng.choice(self.mappings))]
            label, call = self.rng.choice(good * 3 + [('short', lambda p: (1,)), ('long', lambda p: (1, 2, 3)),
                                                      ('scalar', lambda p: 1), self.hostile()])
            wl, wrap = self.rng.choice([('True', True), ('False', False)] + [self.value(depth + 1)])
            nl, width = self.rng.choice([('8', 8), ('8.0', 8.0), ('0', 0)] + [self.value(depth + 1)])
            t = self.v.Transformer(call, wrap, width)
            if self.rng.random() < 0.05:
                label, t.call = 'itself', t  # calls itself until the recursion limit
            return 'Transformer(%s,%s,%s)' % (label, wl, nl), t
        return self.host_object(depth, ['call', 'wrapX', 'width'])

    def window(self, depth=0):
        if self.rng.random() < 0.4:
            w, h = self.rng.choice([(8, 4), (1, 1), (16, 2)])
            return 'EditorWindow(%d,%d)' % (w, h), self.EditorWindow(w, h)
        return self.host_object(depth, ['PNMImage', 'projectScale', 'projectShift', 'getModelTexture'])

    def drawer(self, depth=0):
        r = self.rng.random()
        if r < 0.6:
            name = self.rng.choice(['lineDrawer', 'dotDrawer', 'splineRegionDrawer'])
            try:
                if name == 'lineDrawer':
                    return name, self.v.lineDrawer(self.point()[1], self.point()[1], self.pen_value()[1])
                if name == 'dotDrawer':
                    return name, self.v.dotDrawer(self.sequence(depth + 1, self.point_of)[1],
                                                  self.pen_value()[1], self.rng.choice([0, 1.5, 5]))
                points = [self.point()[1] for _ in range(self.rng.choice([2, 3, 4]))]
                Call.lists.append(points)
                return name, self.v.splineRegionDrawer(points, self.pen_value()[1])
            except Exception:
                exc_clear()
                return 'None', None
        if r < 0.8:
            return 'mutating', Hostile('mutate')
        if r < 0.85 and 'collect' in Scenarios.enabled:
            return 'phoenix', self.phoenix()
        return self.value(depth + 1)

    def point_of(self, depth):
        return self.point()

    def pen_value(self):
        return self.rng.choice([('pen', self.pen), ('None', None)] + [self.value(2)])

    def drawers(self, depth=0):
        if 'collect' in Scenarios.enabled and self.rng.random() < 0.1:
            return 'drawer cycle', self.drawer_cycle()
        return self.sequence(depth, lambda d: self.drawer(d))

    # Targets ----------------------------------------------------------------

    # The traceback entries of what a target calls, where its label is not one.
    REACHES = {
        'drawer': ('lineDrawer.draw', 'dotDrawer.draw', 'splineRegionDrawer.draw'),
        'Transformer': ('Transformer.__init__',),
        't.__init__': ('Transformer.__init__',),
        't.__call__': ('Transformer.__call__',),
        't': ('Transformer.__call__',),
        'mapping': ('drawTex.transformer',),
    }

    def make_targets(self):
        v, q = self.v, self.q
        P, H = self.point, self.value
        return [
            # (label, callable maker, parameter names, makers of plausible arguments)
            ('wrapSubtract', lambda: v.wrapSubtract, ['p1', 'p2', 'wrapX'], [P, P, H]),
            ('scaleToTex', lambda: v.scaleToTex, ['p', 'win'], [P, self.window]),
            ('_wrapSubtract', lambda: v._wrapSubtract, ['p1', 'p2', 'transformer'], [P, P, self.transformer]),
            ('_drawline', lambda: v._drawline, ['painter', 'p1', 'p2', 'transformer'],
             [self.painter, P, P, self.transformer]),
            ('lineDrawer', lambda: v.lineDrawer, ['p1', 'p2', 'pen'], [P, P, lambda d=0: self.pen_value()]),
            ('dotDrawer', lambda: v.dotDrawer, ['points', 'pen', 'penSize'],
             [lambda d=0: self.sequence(d, self.point_of), lambda d=0: self.pen_value(), H]),
            ('splineSplit', lambda: v.splineSplit, ['vecs', 'wrapX', 'tension', 'steps'],
             [lambda d=0: self.sequence(d, self.point_of, lists=0.8), H, H, lambda d=0: self.rng.choice(
                 [('1', 1), ('4', 4), ('0', 0), ('-3', -3)] + [H()])]),
            ('splineRegionDrawer', lambda: v.splineRegionDrawer, ['points', 'pen', 'tension'],
             [lambda d=0: self.sequence(d, self.point_of), lambda d=0: self.pen_value(), H]),
            ('drawer', lambda: self.drawer()[1], ['painter', 'transformer'], [self.painter, self.transformer]),
            ('drawTex', lambda: v.drawTex, ['win', 'drawers'], [self.window, self.drawers]),
            ('Transformer', lambda: v.Transformer, ['call', 'wrapX', 'width'], [self.transformer, H, H]),
            ('Transformer.__init__', lambda: v.Transformer.__init__, ['self', 'call', 'wrapX', 'width'],
             [self.transformer, H, H, H]),
            ('t.__init__', lambda: self.transformer()[1].__init__, ['call', 'wrapX', 'width'], [H, H, H]),
            ('Transformer.__call__', lambda: v.Transformer.__call__, ['self', 'p'], [self.transformer, P]),
            ('t.__call__', lambda: self.transformer()[1].__call__, ['p'], [P]),
            ('t', lambda: self.transformer()[1], ['p'], [P]),
            ('mapping', lambda: self.rng.choice(self.mappings), ['p'], [P]),
            ('filterMeshes', lambda: q.filterMeshes, ['meshes', 'modifierState'], [
                lambda d=0: self.sequence(d), lambda d=0: self.rng.choice([
                    ('MergeState', q.proto.MergeState()), ('SandState', q.proto.SandState(self.sequence(1)[1]))]
                    + [self.host_object(1, ['meshes'])])]),
            ('isApex', lambda: q.isApex, ['region'],
             [lambda d=0: ('region', PlainHost({'apex': self.host_object(1, ['points'])[1]}))]),
            ('MKSandingRegion', lambda: q.MKSandingRegion, ['mutableMesh', 'radius'], [H, H]),
            ('GETSandingRegion', lambda: q.GETSandingRegion, ['toolState', 'win'], [H, H]),
            ('SandingRegionDealloc', lambda: q.SandingRegionDealloc, [], []),
            ('apply', lambda: q.apply, ['modelState', 'toolState', 'mutableState', 'sandingRegion', 'dr', 'dt'],
             [H, H, H, H, H, H]),
        ]

    # Rebinding module names for one call ------------------------------------

    def rebinding(self):
        """(module, name, value) to rebind for one call, or None."""
        if self.rng.random() > 0.1:
            return None
        module = self.rng.choice([self.v, self.q])
        names = (['wrapSubtract', '_drawline', 'splineSplit', 'Vec2', 'PNMPainter', 'Transformer']
                 if module is self.v else ['api', 'deform', 'proto'])
        name = self.rng.choice(names)
        label, value = self.rng.choice([('deleted', None), self.hostile(), self.host_object(
            1, ['utils', 'MKSandingRegion', 'GETSandingRegion', 'SandingRegionDealloc', 'sandDeform',
                'OSRegion', 'MergeState'])])
        return module, name, label, value

    def replacements(self, module, name):
        """What a callback may rebind module.name to: (label, value), Missing to delete it."""
        original = self.originals[module][name]
        made = [('deleted', Missing), self.hostile(), ('ignore', ignore)]
        if callable(original):
            made.append(('forwarding', forwarding(original)))
        if module is self.v:
            swapped = self.rng.choice(['_drawline', 'wrapSubtract', 'splineSplit'])
            made += [('own ' + swapped, self.originals[module][swapped]),
                     ('PlainPainter', lambda image: PlainPainter()), ('TransformerSub', self.TransformerSub)]
        else:
            made += [('reentering host', PlainHost({
                'utils': PlainHost(dict((n, forwarding(ignore)) for n in (
                    'MKSandingRegion', 'GETSandingRegion', 'SandingRegionDealloc'))),
                'OSRegion': Big(), 'sandDeform': forwarding(ignore), 'MergeState': Big}))]
        return made

    def nested_call(self):
        """One call to a random function with random arguments, from inside a callback."""
        label, make, params, makers = self.rng.choice(self.targets)
        try:
            args, kw = self.arguments(params, makers)
            f = make()
            positional = [a for _, a in args]
            if kw is None:
                f(*positional)
            else:
                f(*positional, **dict((k, v) for k, (_, v) in kw))
        except SystemError as e:
            report('SystemError in %s called from a callback: %s' % (label, e))
        except (Exception, Stop):
            exc_clear()

    # One call ----------------------------------------------------------------

    def arguments(self, params, makers):
        n = len(params)
        plausible = self.rng.random() < 0.75
        count = n if plausible and self.rng.random() < 0.6 else self.rng.randrange(n + 2)
        args = []
        for i in range(count):
            made = makers[i]() if plausible and i < n and self.rng.random() < 0.9 else self.value()
            args.append(made)
        kw = None
        if self.rng.random() < 0.5:
            kw = []
            for i in range(count, n):
                if self.rng.random() < 0.8:
                    kw.append((params[i], makers[i]() if plausible else self.value()))
            for _ in range(self.rng.choice([0, 0, 0, 0, 1, 2] if plausible else [0, 1, 2])):
                key = self.rng.choice(['zz', u'zz', u'p\xe9', 1, None, (1, 2), StrKey('p1'), StrKey('zz')] +
                                      [unicode(p) for p in params] + params[:count] + self.key_names(params))
                kw.append((key, self.value()))
            given = set(k for k, _ in kw if type(k) is str)
            absent = [p for p in params[count:] if p not in given]
            if absent and 'keynames' in Scenarios.enabled and self.rng.random() < 0.3:
                # Named like a parameter not given otherwise: looking that
                # parameter up compares it, after the others were found.
                kw.append((KeyName(self.rng.choice(absent), self.key_mode()), self.value()))
        return [tame(params[i] if i < n else None, a) for i, a in enumerate(args)], \
            None if kw is None else [(k, tame(k, a)) for k, a in kw]

    def key_names(self, params):
        if 'keynames' not in Scenarios.enabled:
            return []
        return [KeyName(self.rng.choice(params + ['zz']), self.key_mode()) for _ in range(2)]

    def key_mode(self):
        return self.rng.choice(['clear', 'clear', 'raise', 'mutate', 'hash-raise', 'hash-mutate'])

    def call_once(self, index):
        # The collector runs only here (and from callbacks, where it finds
        # only what this call made): cycles left by earlier calls would
        # otherwise be freed during this one and look like stolen references.
        # The two younger generations hold all that earlier calls left
        # behind (a collection from a callback moves what it keeps to the
        # middle one); what outlives this moves to the oldest, which is never
        # collected.
        undo_changes()  # left by a call that ended before it ran
        gc.collect(1)
        Call.lists, Call.kw, Call.budget, Call.scenario_budget = [], None, 3, 4
        attributes = [(o, dict(o.__dict__)) for o in self.shared]
        before = [sys.getrefcount(a) for a in self.watched]
        label, make, params, makers = self.rng.choice(self.targets)
        try:
            rebind = self.rebinding()
            args, kw = self.arguments(params, makers)
        except (Exception, Stop):  # a hostile value refused to be made
            exc_clear()
            return
        text = '%d %s(%s%s)%s' % (
            index, label, ', '.join(l for l, _ in args),
            '' if kw is None else ', **{%s}' % ', '.join('%r: %s' % (k, l) for k, (l, _) in kw),
            '' if rebind is None else ' with %s.%s = %s' % (rebind[0].__name__, rebind[1], rebind[2]))
        os.write(self.log, encoded(text[:2000] + '\n'))
        positional = list(a for _, a in args)
        try:
            keywords = None if kw is None else dict((k, v) for k, (_, v) in kw)
        except (Exception, Stop):  # a key name refused to be hashed or compared
            exc_clear()
            return
        # The dict is now its values' only owner, as in a host's f(**d).
        del args, kw
        outcome = self.run(make, positional, keywords, rebind)
        self.outcomes[label, outcome] = self.outcomes.get((label, outcome), 0) + 1
        del positional, keywords, rebind
        Call.lists, Call.kw = [], None
        drop_stash()
        del gc.garbage[:]
        restore_attributes(attributes)
        after = [sys.getrefcount(a) for a in self.watched]
        if after != before:
            # What a finaliser resurrects (Phoenix) outlives the collection.
            gc.collect(1)
            drop_stash()
            after = [sys.getrefcount(a) for a in self.watched]
        if after != before:
            changed = [(repr(a)[:40], b, c) for a, b, c in zip(self.watched, before, after) if b != c]
            report('reference counts changed by call %s: %r' % (text, changed))

    def run(self, make, args, kw, rebind):
        try:
            f = make()
            if rebind is not None:
                module, name, _, value = rebind
                # Put back with the callbacks' changes, last first.
                remember(module.__dict__, name)
                if value is None:
                    module.__dict__.pop(name, None)
                else:
                    setattr(module, name, value)
            Call.kw = kw
            if kw is None:
                result = f(*args)
            else:
                result = f(*args, **kw)
            del result
            return 'returned'
        except SystemError as e:
            report('SystemError: %s' % e)
        except (Exception, Stop) as e:
            return type(e).__name__
        finally:
            undo_changes()
            exc_clear()


# Values that only ask for a result too large to build (splineSplit makes
# steps points per control point), replaced by a modest one.
LIMITS = {'steps': 10 ** 4}


def tame(param, made):
    label, value = made
    limit = LIMITS.get(param) if isinstance(param, str) else None
    if limit is not None and isinstance(value, (int, long)) and value > limit:
        return '40', 40
    return made


class Missing(object):
    pass


def restore_attributes(saved):
    """Puts back the attributes of each (object, its attributes as they were)."""
    for obj, attrs in saved:
        now = obj.__dict__
        if len(now) == len(attrs) and all(k in attrs and attrs[k] is v for k, v in now.items()):
            continue
        for name in [k for k in now if k not in attrs]:
            delattr(obj, name)
        for name, value in attrs.items():
            if now.get(name, Missing) is not value:
                setattr(obj, name, value)


def _raise_system_error(self, *args, **kw):
    raise SystemError('error return without exception set')


Fuzzer.raise_system_error = _raise_system_error


def report(message):
    sys.stdout.write('FAULT: %s\n' % message)
    sys.stdout.flush()
    os._exit(FOUND)


KEPT = []


def inject(fault, fuzzer):
    """Makes the next call fail the way a fault of the modules would."""
    if fault == 'segv':
        import ctypes
        fuzzer.targets = [('segv', lambda: lambda *a, **kw: ctypes.string_at(0), [], [])]
    elif fault == 'systemerror':
        fuzzer.targets = [('systemerror', lambda: fuzzer.raise_system_error, [], [])]
    elif fault == 'hang':
        fuzzer.targets = [('hang', lambda: lambda *a, **kw: time.sleep(3600), [], [])]
    elif fault == 'leak':
        fuzzer.targets = [('leak', lambda: lambda *a, **kw: KEPT.append(fuzzer.watched[0]), [], [])]


def quiet_finalisers():
    """What raising finalisers print says nothing about the fault: Python 3
    reports them through a hook, where they are left out here (the parent
    leaves out Python 2's one-line reports)."""
    default = sys.unraisablehook

    def hook(unraisable):
        if getattr(unraisable.exc_value, 'args', None) != ('finaliser',):
            default(unraisable)
    sys.unraisablehook = hook


def child(seed, calls, log_path, stats, fault, without):
    log = os.open(log_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND, 0o644)
    if hasattr(sys, 'unraisablehook'):
        quiet_finalisers()
    Scenarios.use(without)
    fuzzer = Fuzzer(seed, log)
    gc.collect()
    gc.disable()
    for i in range(calls):
        if fault and i == calls // 2:
            inject(fault, fuzzer)
        fuzzer.call_once(i)
    if stats:
        for (label, outcome), n in sorted(fuzzer.outcomes.items()):
            sys.stdout.write('%-22s %-18s %d\n' % (label, outcome, n))
    os.write(log, b'done\n')
    os.close(log)


def last_line(path):
    try:
        with open(path, 'rb') as f:
            lines = decoded(f.read()).splitlines()
    except IOError:
        return '(no call started)'
    return lines[-1] if lines else '(no call started)'


def child_environment(environ):
    """The batches' environment. Under the sanitizers an allocation too large
    to make returns null, so that Python code asking for one (`(0,) * 2**40`)
    gets the interpreter's MemoryError instead of an aborted batch."""
    env = dict(environ)
    if 'libasan' in env.get('LD_PRELOAD', '') or 'ASAN_OPTIONS' in env:
        options = [o for o in env.get('ASAN_OPTIONS', '').split(':') if o and
                   not o.startswith('allocator_may_return_null=')]
        env['ASAN_OPTIONS'] = ':'.join(options + ['allocator_may_return_null=1'])
    return env


# Seconds between two progress lines of a run.
PROGRESS_SECONDS = 5


def parent(calls, seed, batch, log_dir, quiet, stats, fault=None, batch_seconds=300, without=()):
    """Runs the batches; returns the number of failed ones (stopping at the first)."""
    batches = (calls + batch - 1) // batch
    started = last_progress = time.time()
    env = child_environment(os.environ)
    for k in range(batches):
        n = min(batch, calls - k * batch)
        batch_seed = seed + k
        log_path = os.path.join(log_dir, 'fuzz-calls-%d.log' % os.getpid())
        proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), '--child', '--seed', str(batch_seed),
                                 '--calls', str(n), '--log', log_path] + (['--stats'] if stats else []) +
                                (['--inject', fault] if fault else []) +
                                (['--without', ','.join(without)] if without else []),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        # A call that never returns is a fault too: the batch is ended and reported.
        hung = []
        timer = threading.Timer(batch_seconds, lambda: (hung.append(True), proc.kill()))
        timer.start()
        out, err = [decoded(data) for data in proc.communicate()]
        timer.cancel()
        if hung:
            err += '\nthe batch did not finish within %d s\n' % batch_seconds
        sanitizer = 'ERROR: AddressSanitizer' in err or 'runtime error:' in err
        if proc.returncode != 0 or sanitizer or 'done' != last_line(log_path):
            # What raising finalisers print says nothing about the fault.
            err = '\n'.join(line for line in err.splitlines()
                             if not (line.startswith('Exception ') and line.endswith(' ignored')))
            how = ('killed by signal %d' % -proc.returncode if proc.returncode < 0
                   else 'exit status %d' % proc.returncode)
            sys.stdout.write('fuzz batch failed (%s)\n  replay: %s --calls %d --seed %d --batch %d%s\n'
                             '  last call: %s\n  every call of the batch: %s\n%s%s\n' % (
                                 how, os.path.abspath(__file__), n, batch_seed, n,
                                 ' --without ' + ','.join(without) if without else '', last_line(log_path),
                                 log_path, out, err[-6000:]))
            return 1
        os.remove(log_path)
        if stats:
            sys.stdout.write(out)
        if not quiet and k + 1 < batches and time.time() - last_progress >= PROGRESS_SECONDS:
            last_progress = time.time()
            sys.stdout.write('fuzz: %d of %d calls, 0 faults, %.0f s\n' % (
                (k + 1) * batch, calls, last_progress - started))
            sys.stdout.flush()
    if not quiet:
        sys.stdout.write('fuzz: %d calls in %d batches, seed %d, %.1f s%s: no fault\n' % (
            calls, batches, seed, time.time() - started, ', without ' + ','.join(without) if without else ''))
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--calls', type=int, default=20000, help='calls in all (default 20000)')
    parser.add_argument('--seed', type=int, default=1, help='seed of the first batch (default 1)')
    parser.add_argument('--batch', type=int, default=2000, help='calls per child process (default 2000)')
    parser.add_argument('--log', help=argparse.SUPPRESS)
    parser.add_argument('--child', action='store_true', help=argparse.SUPPRESS)
    parser.add_argument('--inject', choices=['segv', 'systemerror', 'leak', 'hang'], help=argparse.SUPPRESS)
    parser.add_argument('--batch-seconds', type=int, default=300,
                        help='time after which a batch counts as hung (default 300)')
    parser.add_argument('--log-dir', help='where the call logs go (default: the temporary directory); '
                                          "a failed batch's log is kept")
    parser.add_argument('--quiet', action='store_true')
    parser.add_argument('--stats', action='store_true', help="print each batch's outcomes by function")
    parser.add_argument('--without', type=families, default=[], metavar='FAMILY[,FAMILY]',
                        help='scenario families to leave out: ' + '; '.join(
                            '%s (%s)' % item for item in sorted(FAMILIES.items())))
    opts = parser.parse_args(argv)
    if opts.child:
        child(opts.seed, opts.calls, opts.log, opts.stats, opts.inject, opts.without)
        return 0
    import tempfile
    return parent(opts.calls, opts.seed, opts.batch, opts.log_dir or tempfile.gettempdir(), opts.quiet, opts.stats,
                  opts.inject, opts.batch_seconds, opts.without)


def families(text):
    names = [n for n in text.split(',') if n]
    unknown = [n for n in names if n not in FAMILIES]
    if unknown:
        raise argparse.ArgumentTypeError('unknown scenario family %s (known: %s)' % (
            ', '.join(unknown), ', '.join(sorted(FAMILIES))))
    return names


if __name__ == '__main__':
    sys.exit(main())
