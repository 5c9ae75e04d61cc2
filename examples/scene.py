"""Scene files for the previewer: reading, checking and the built-in scene.

A scene is a JSON object:
  image       {"width": int, "height": int}                       (required)
  projection  {"shift": [a, b, c], "scale": [a, b, c]}            (optional; component 2 is used)
  background  [r, g, b]                                           (optional, 0..1)
  output      "path.png"                                          (optional)
  drawers     list of drawers, painted in order                   (required)
    {"type": "line",   "from": [x, y], "to": [x, y], "pen": PEN}
    {"type": "dots",   "points": [[x, y], ...], "penSize": n, "pen": PEN}
    {"type": "region", "points": [[x, y], ...], "tension": t, "pen": PEN}   (tension optional)
  PEN         {"colour": [r, g, b], "size": radius}               (size 0 or absent: one pixel)
Positions are projected coordinates: x from 0 to 1 across the texture,
wrapping at the seam; y from 0 to 1 down the image (before the projection).
Every number must be finite, every key one of those above, and no key given
twice in one object.

The checked scene is a dict of plain values whose drawers are tuples, small
enough to keep for scenes of a few hundred thousand drawers:
  ('line', pen, (x, y), (x, y)), ('dots', pen, [(x, y), ...], penSize),
  ('region', pen, [(x, y), ...], tension), with pen = (r, g, b, size), one
tuple shared by every drawer that uses the same pen.
"""
import codecs
import difflib
import gc
import json
import math
import numbers
import re
import sys

try:
    _STRING = basestring
except NameError:  # Python 3
    _STRING = str
try:
    _TOO_DEEP = RecursionError
except NameError:  # Python 2 says RuntimeError
    _TOO_DEEP = RuntimeError

DEFAULT_OUTPUT = 'out/preview.png'
MAX_PEN = 64.0
KINDS = ('line', 'dots', 'region')

# The painter takes 32-bit pixel coordinates; a point further out cannot be painted.
PIXEL_LIMIT = 2.0 ** 31 - 1

# Up to this a float (or a whole number converted to one) is finite; NaN compares false.
_FINITE = sys.float_info.max
# The number types of parsed JSON that the quick check takes (bool is neither; a long goes the full way).
_REAL = (float, int)
# Drawers checked between two calls of the progress function.
_BATCH = 4096

_KEYS = {
    'scene': ('image', 'projection', 'background', 'output', 'drawers'),
    'image': ('width', 'height'),
    'projection': ('shift', 'scale'),
    'pen': ('colour', 'size'),
    'line': ('type', 'pen', 'from', 'to'),
    'dots': ('type', 'pen', 'points', 'penSize'),
    'region': ('type', 'pen', 'points', 'tension'),
}


class SceneError(Exception):
    """A scene file that cannot be used; the message names the field."""


class _Twice(dict):
    """An object read with a key given twice (the last value kept), to be refused where it is checked."""

    def __init__(self, pairs, key):
        dict.__init__(self, pairs)
        self.key = key


def _object_read(pairs):
    obj = dict(pairs)
    if len(obj) == len(pairs):
        return obj
    seen = set()
    for key, _ in pairs:
        if key in seen:
            return _Twice(pairs, key)
        seen.add(key)


# Echoed text longer than this is cut, saying how long the whole was: one error line stays readable.
SHOWN = 60


def cut(text, limit=SHOWN):
    """`text` as an error line echoes it: cut after `limit` characters, with the whole's length."""
    if len(text) <= limit:
        return text
    return '%s... (%d characters in all)' % (text[:limit], len(text))


class _TooLarge(object):
    """A number in the file beyond what a double holds (1e400, or a whole number of hundreds of
    digits): kept as its length, never converted, so that no value costs more than its reading."""

    def __init__(self, text):
        self.whole = text.lstrip('-').isdigit()
        self.digits = len(text.lstrip('-'))

    def __str__(self):
        if self.whole:
            return 'a whole number of %d digits, too large for a double' % self.digits
        return 'a number too large for a double'


# Whole numbers of more digits than this are beyond every range of a scene and of a double
# (at most 309 digits): they are not converted.
_MAX_DIGITS = 400


def _parse_int(text):
    return int(text) if len(text) <= _MAX_DIGITS else _TooLarge(text)


class _NonFinite(float):
    """JSON's NaN, Infinity and -Infinity as read. Any other infinite float was a number
    too large for a double (1e400), which the reader turns into infinity."""


def _show(value):
    """A value as it would appear in the file, in ASCII (stderr may not take more), cut to a
    readable length."""
    if isinstance(value, _TooLarge):
        return str(value)
    try:
        text = json.dumps(value, allow_nan=True, default=str)
    except (TypeError, ValueError):
        text = repr(value)
    return cut(text)


def _key(field, key):
    """The path of a key below `field` ('' for the scene itself): image.width, drawers[0].pen."""
    plain = isinstance(key, _STRING) and re.match(r'^[A-Za-z_][A-Za-z0-9_]*$', key)
    name = cut(key) if plain else _show(key)
    if not field:
        return name
    return '%s.%s' % (field, name) if plain else '%s[%s]' % (field, name)


def _where(field):
    return field or 'scene'


def _as_dict(value, field):
    """`value` if it is an object (a dict) with no key given twice, else SceneError."""
    if not isinstance(value, dict):
        raise SceneError('%s: expected an object, got %s' % (_where(field), _show(value)))
    if isinstance(value, _Twice):
        raise SceneError('%s: given twice' % _key(field, value.key))
    return value


def _object(value, field, kind):
    """`value` as a dict whose keys are all known for `kind`."""
    value = _as_dict(value, field)
    known = _KEYS[kind]
    for key in sorted(value):
        if key in known:
            continue
        near = difflib.get_close_matches(key, known, 1, 0.6) if isinstance(key, _STRING) else []
        if kind in KINDS and [k for k in KINDS if key in _KEYS[k]]:
            hint = 'a "%s" drawer takes %s' % (kind, ', '.join(known))
        elif near:
            hint = 'did you mean "%s"?' % near[0]
        else:
            hint = 'known keys: %s' % ', '.join(known)
        raise SceneError('%s: unknown key; %s' % (_key(field, key), hint))
    return value


def _number(value, field):
    if isinstance(value, _TooLarge):
        raise SceneError('%s: expected a number a double holds, got %s' % (field, value))
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise SceneError('%s: expected a number, got %s' % (field, _show(value)))
    try:
        result = float(value)
    except OverflowError:
        raise SceneError('%s: expected a number a double holds, got %s' % (field, _TooLarge(str(value))))
    if isinstance(value, _NonFinite) or math.isnan(result):
        raise SceneError('%s: expected a finite number, got %s' % (field, _show(value)))
    if math.isinf(result):
        raise SceneError('%s: expected a number a double holds, got a number too large for a double' % field)
    return result


def _ranged(value, field, low, high):
    result = _number(value, field)
    if not low <= result <= high:
        raise SceneError('%s: expected %g to %g, got %r' % (field, low, high, result))
    return result


def _vector(value, field, size):
    if not isinstance(value, list) or len(value) != size:
        raise SceneError('%s: expected a list of %d numbers, got %s' % (field, size, _show(value)))
    return tuple(_number(v, '%s[%d]' % (field, i)) for i, v in enumerate(value))


def _colour(value, field):
    colour = _vector(value, field, 3)
    for i, c in enumerate(colour):
        _ranged(c, '%s[%d]' % (field, i), 0.0, 1.0)
    return colour


def _int(value, field, low, high):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or not low <= value <= high:
        raise SceneError('%s: expected a whole number from %d to %d, got %s' % (field, low, high, _show(value)))
    return int(value)


def _require(obj, key, field):
    if key not in obj:
        raise SceneError('%s: missing' % _key(field, key))
    return obj[key]


def _pen(value, field, pens):
    value = _object(value, field, 'pen')
    pen = _colour(_require(value, 'colour', field), field + '.colour') + (
        _ranged(value.get('size', 0), field + '.size', 0.0, MAX_PEN),)
    return pens.setdefault(pen, pen)


def _points(value, field, least):
    if not isinstance(value, list):
        raise SceneError('%s: expected a list of points, got %s' % (field, _show(value)))
    if len(value) < least:
        raise SceneError('%s: expected a list of at least %d points, got %d' % (field, least, len(value)))
    return [_vector(p, '%s[%d]' % (field, i), 2) for i, p in enumerate(value)]


def _drawer(value, field, pens):
    """The full check of one drawer: the checked tuple, or SceneError naming the first bad field."""
    value = _as_dict(value, field)
    kind = _require(value, 'type', field)
    if not isinstance(kind, _STRING) or kind not in KINDS:
        raise SceneError('%s.type: expected "line", "dots" or "region", got %s' % (field, _show(kind)))
    _object(value, field, kind)
    pen = _pen(_require(value, 'pen', field), field + '.pen', pens)
    if kind == 'line':
        return ('line', pen, _vector(_require(value, 'from', field), field + '.from', 2),
                _vector(_require(value, 'to', field), field + '.to', 2))
    if kind == 'dots':
        return ('dots', pen, _points(_require(value, 'points', field), field + '.points', 0),
                _ranged(_require(value, 'penSize', field), field + '.penSize', 0.0, MAX_PEN))
    return ('region', pen, _points(_require(value, 'points', field), field + '.points', 2),
            _number(value.get('tension', 0.0), field + '.tension'))


# The quick check: the common case of a drawer well formed and made of plain ints
# and floats, in one function with no message built on the way. Anything it is
# unsure of (a bad value, but also a long integer or a key given twice) gives None, and the full check above decides and names the field; both
# give the same tuples, but for whole numbers, which this one leaves as they are. It is what keeps the check of a big scene a small part of
# its pass, hence the repetition in place of helper calls, and the keys written as
# unicode: Python 2 reads them so, and a str key would be converted at each lookup.

def _quick_points(value, least):
    if type(value) is not list or len(value) < least:
        return None
    points = []
    for p in value:
        if type(p) is not list or len(p) != 2:
            return None
        x, y = p
        if not (type(x) in _REAL and type(y) in _REAL and -_FINITE <= x <= _FINITE and -_FINITE <= y <= _FINITE):
            return None
        points.append((x, y))
    return points


def _quick_drawer(d, pens):
    if type(d) is not dict:
        return None
    pen = d.get(u'pen')
    if type(pen) is not dict:
        return None
    colour, size = pen.get(u'colour'), pen.get(u'size', 0)
    if len(pen) != 1 + (u'size' in pen) or type(colour) is not list or len(colour) != 3:
        return None
    r, g, b = colour
    if not (type(r) in _REAL and type(g) in _REAL and type(b) in _REAL and type(size) in _REAL and
            0 <= r <= 1 and 0 <= g <= 1 and 0 <= b <= 1 and 0 <= size <= MAX_PEN):
        return None
    key = (r, g, b, size)
    pen = pens.get(key)  # 1 and 1.0 are one key, and one pen
    if pen is None:
        pen = pens[key] = (float(r), float(g), float(b), float(size))
    kind = d.get(u'type')
    if kind == u'line':
        a, b = d.get(u'from'), d.get(u'to')
        if len(d) != 4 or type(a) is not list or type(b) is not list or len(a) != 2 or len(b) != 2:
            return None
        (x0, y0), (x1, y1) = a, b
        if not (type(x0) in _REAL and type(y0) in _REAL and type(x1) in _REAL and type(y1) in _REAL and
                -_FINITE <= x0 <= _FINITE and -_FINITE <= y0 <= _FINITE and
                -_FINITE <= x1 <= _FINITE and -_FINITE <= y1 <= _FINITE):
            return None
        return ('line', pen, (x0, y0), (x1, y1))
    if kind == u'dots':
        points, size = _quick_points(d.get(u'points'), 0), d.get(u'penSize')
        if points is None or type(size) not in _REAL or not 0 <= size <= MAX_PEN or len(d) != 4:
            return None
        return ('dots', pen, points, size)
    if kind == u'region':
        points, tension = _quick_points(d.get(u'points'), 2), d.get(u'tension', 0.0)
        if points is None or type(tension) not in _REAL or not -_FINITE <= tension <= _FINITE or \
                len(d) != 3 + (u'tension' in d):
            return None
        return ('region', pen, points, tension)
    return None


def _pixel(scene, point):
    """Where the render pass puts a point, in pixels."""
    x = point[0] * scene['width']
    y = (point[1] + scene['shift'][2]) * scene['scale'][2] * scene['height']
    return x, y


# A Cardinal segment's tangents add at most 16/27 of |c| times the largest control point's
# distance from 0 (c = (1 - tension) / 2): the outline stays within this factor of its points.
_OVERSHOOT = 0.6


def _check_paintable(scene):
    """Every drawer alike: each point, and each region's outline, within the painter's 32-bit
    pixel coordinates, with room for the copy drawn one texture width over at the seam."""
    width, height = scene['width'], scene['height']
    shift, scale = scene['shift'][2], scene['scale'][2]
    room = PIXEL_LIMIT - 2.0 * width
    for i, d in enumerate(scene['drawers']):
        line = d[0] == 'line'
        farthest = 0.0
        for n, (x, y) in enumerate((d[2], d[3]) if line else d[2]):
            # As the render pass maps it (see _pixel); the name is made only for the message.
            px, py = abs(x * width), abs((y + shift) * scale * height)
            if not (px <= room and py <= room):
                raise SceneError('drawers[%d].%s: lands at pixel (%g, %g), beyond the painter\'s reach'
                                 % ((i, ('from', 'to')[n] if line else 'points[%d]' % n) + _pixel(scene, (x, y))))
            farthest = max(farthest, px, py)
        if d[0] == 'region':
            reach = farthest * (1.0 + _OVERSHOOT * abs(1.0 - d[3]) / 2.0)
            if reach > room:
                raise SceneError('drawers[%d].tension: with %g the outline may reach pixel %g, beyond the '
                                 'painter\'s reach' % (i, d[3], reach))


def output_name(value, field='output'):
    """`value` if it can name a file, else SceneError saying why (`field`: what gave it)."""
    if not isinstance(value, _STRING) or not value:
        raise SceneError('%s: expected a file name, got %s' % (field, _show(value)))
    if '\0' in value:
        raise SceneError('%s: a file name cannot hold a NUL character' % field)
    if value.endswith('/'):
        raise SceneError('%s: %s names a directory; expected a file name such as %sscene.png'
                         % (field, _show(value), cut(value)))
    return value


class _NoCollection(object):
    """The cyclic collector held off: reading and checking a big scene makes millions of
    containers, and the collector, run again and again on them, would double the time."""

    def __enter__(self):
        self.was = gc.isenabled()
        gc.disable()

    def __exit__(self, *exc):
        if self.was:
            gc.enable()


def check(raw, progress=None):
    """The scene as plain values (see above), or SceneError naming the first bad field.
    `raw` is a parsed scene; progress(done, total), when given, is called now and then
    while the drawers are checked."""
    with _NoCollection():
        raw = _object(raw, '', 'scene')
        image = _object(_require(raw, 'image', ''), 'image', 'image')
        projection = _object(raw.get('projection', {}), 'projection', 'projection')
        drawers = _require(raw, 'drawers', '')
        if not isinstance(drawers, list):
            raise SceneError('drawers: expected a list, got %s' % _show(drawers))
        scene = {
            'width': _int(_require(image, 'width', 'image'), 'image.width', 1, 8192),
            'height': _int(_require(image, 'height', 'image'), 'image.height', 1, 8192),
            'shift': _vector(projection.get('shift', [0.0, 0.0, 0.0]), 'projection.shift', 3),
            'scale': _vector(projection.get('scale', [1.0, 1.0, 1.0]), 'projection.scale', 3),
            'background': _colour(raw.get('background', [0.0, 0.0, 0.0]), 'background'),
            'output': output_name(raw.get('output', DEFAULT_OUTPUT)),
        }
        pens = {}
        checked = []
        for start in range(0, len(drawers), _BATCH):
            batch = [_quick_drawer(d, pens) for d in drawers[start:start + _BATCH]]
            if None in batch:
                batch = [d if d is not None else _drawer(drawers[start + i], 'drawers[%d]' % (start + i), pens)
                         for i, d in enumerate(batch)]
            checked.extend(batch)
            if progress is not None:
                progress(len(checked), len(drawers))
        scene['drawers'] = checked
        _check_paintable(scene)
    return scene


def _constant(name):
    return _NonFinite(name.replace('Infinity', 'inf'))


def parse(text, name):
    """The scene in `text` as JSON values, or SceneError naming `name` when it is not
    JSON. An object with a key given twice is marked, for check() to refuse."""
    if isinstance(text, bytes) and text.startswith(codecs.BOM_UTF8):
        text = text[len(codecs.BOM_UTF8):]  # a byte-order mark, as some editors write, is no error
    if isinstance(text, bytes) and not isinstance(text, str):
        try:
            text = text.decode('utf-8')
        except UnicodeDecodeError as e:
            raise SceneError('%s: not UTF-8 text (%s)' % (name, e))
    try:
        with _NoCollection():
            return json.loads(text, object_pairs_hook=_object_read, parse_int=_parse_int,
                              parse_constant=_constant)
    except ValueError as e:
        raise SceneError('%s: not JSON (%s)' % (name, e))
    except _TOO_DEEP:
        raise SceneError('%s: not JSON (nested too deeply)' % name)


def read(path):
    """The text of a scene file (bytes), or SceneError saying why it cannot be read."""
    try:
        with open(path, 'rb') as f:
            return f.read()
    except (IOError, OSError) as e:
        raise SceneError('%s: cannot read (%s)' % (path, reason(e)))


def reason(e):
    """An OS error's cause in the words of the other messages: "no such file or directory"."""
    text = e.strerror or str(e)
    return text[:1].lower() + text[1:]


def load(path, progress=None):
    return check(parse(read(path), path), progress)


def _ring(cx, cy, rx, ry, n):
    return [[(cx + rx * math.cos(2 * math.pi * k / n)) % 1.0, cy + ry * math.sin(2 * math.pi * k / n)]
            for k in range(n)]


def builtin():
    """A scene that shows every drawer at the seam (x = 0 meets x = 1)."""
    white = {'colour': [1.0, 1.0, 1.0], 'size': 1}
    return check({
        'image': {'width': 1024, 'height': 512},
        'projection': {'shift': [0.0, 0.0, 0.0], 'scale': [1.0, 1.0, 1.0]},
        'background': [0.06, 0.07, 0.10],
        'drawers': [
            # Regions straddling the seam: their outlines leave one edge and come back at the other.
            {'type': 'region', 'points': _ring(0.0, 0.30, 0.08, 0.14, 6), 'tension': 0.0,
             'pen': {'colour': [0.2, 0.8, 1.0], 'size': 2}},
            {'type': 'region', 'points': [[0.93, 0.62], [0.07, 0.58], [0.10, 0.80], [0.90, 0.84]],
             'tension': 0.3, 'pen': {'colour': [1.0, 0.6, 0.1], 'size': 2}},
            # A region in the middle, for comparison.
            {'type': 'region', 'points': _ring(0.5, 0.5, 0.12, 0.2, 5), 'tension': 0.0,
             'pen': {'colour': [0.5, 1.0, 0.4], 'size': 1}},
            # Lines crossing the seam take the short way; one stays inside.
            {'type': 'line', 'from': [0.95, 0.08], 'to': [0.05, 0.16], 'pen': {'colour': [1.0, 0.2, 0.3], 'size': 1}},
            {'type': 'line', 'from': [0.02, 0.94], 'to': [0.97, 0.90], 'pen': {'colour': [1.0, 0.2, 0.3], 'size': 1}},
            {'type': 'line', 'from': [0.30, 0.10], 'to': [0.70, 0.10], 'pen': white},
            # Dots near both edges show whole across the seam.
            {'type': 'dots', 'points': [[0.002, 0.45], [0.998, 0.52], [0.004, 0.70], [0.5, 0.92]],
             'penSize': 6, 'pen': {'colour': [1.0, 1.0, 0.2], 'size': 6}},
        ],
        'output': 'out/preview.png',
    })
