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
Every number must be finite, and every key one of those above.
"""
import difflib
import json
import math
import numbers
import re

DEFAULT_OUTPUT = 'out/preview.png'
MAX_PEN = 64.0

# The dot painter takes 32-bit pixel coordinates; a dot further out cannot be painted.
PIXEL_LIMIT = 2.0 ** 31 - 1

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


def _show(value):
    """A value as it would appear in the file, in ASCII (stderr may not take more)."""
    try:
        return json.dumps(value, allow_nan=True)
    except (TypeError, ValueError):
        return repr(value)


def _key(field, key):
    """The path of a key below `field`, as the other messages write it."""
    plain = isinstance(key, basestring) and re.match(r'^[A-Za-z_][A-Za-z0-9_]*$', key)
    name = key if plain else _show(key)
    if field == 'scene':
        return name
    return '%s.%s' % (field, name) if plain else '%s[%s]' % (field, name)


def _drawer_kinds_with(key):
    return [kind for kind in ('line', 'dots', 'region') if key in _KEYS[kind]]


def _object(value, field, kind):
    """`value` as a dict whose keys are all known for `kind`."""
    if not isinstance(value, dict):
        raise SceneError('%s: expected an object, got %s' % (field, _show(value)))
    known = _KEYS[kind]
    for key in sorted(value):
        if key in known:
            continue
        near = difflib.get_close_matches(key, known, 1, 0.6) if isinstance(key, basestring) else []
        if kind in ('line', 'dots', 'region') and _drawer_kinds_with(key):
            hint = 'a "%s" drawer takes %s' % (kind, ', '.join(known))
        elif near:
            hint = 'did you mean "%s"?' % near[0]
        else:
            hint = 'known keys: %s' % ', '.join(known)
        raise SceneError('%s: unknown key; %s' % (_key(field, key), hint))
    return value


def _number(value, field):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise SceneError('%s: expected a number, got %s' % (field, _show(value)))
    try:
        result = float(value)
    except OverflowError:
        result = float('inf')
    if math.isnan(result) or math.isinf(result):
        raise SceneError('%s: expected a finite number, got %s' % (field, _show(value)))
    return result


def _ranged(value, field, low, high):
    result = _number(value, field)
    if not low <= result <= high:
        raise SceneError('%s: expected %g to %g, got %r' % (field, low, high, result))
    return result


def _vector(value, field, size):
    if not isinstance(value, list) or len(value) != size:
        raise SceneError('%s: expected a list of %d numbers, got %s' % (field, size, _show(value)))
    return [_number(v, '%s[%d]' % (field, i)) for i, v in enumerate(value)]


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
        raise SceneError('%s.%s: missing' % (field, key))
    return obj[key]


def _pen(value, field):
    value = _object(value, field, 'pen')
    return {'colour': _colour(_require(value, 'colour', field), field + '.colour'),
            'size': _ranged(value.get('size', 0), field + '.size', 0.0, MAX_PEN)}


def _points(value, field, least):
    if not isinstance(value, list) or len(value) < least:
        raise SceneError('%s: expected a list of at least %d points' % (field, least))
    return [_vector(p, '%s[%d]' % (field, i), 2) for i, p in enumerate(value)]


def _drawer(value, field):
    if not isinstance(value, dict):
        raise SceneError('%s: expected an object, got %s' % (field, _show(value)))
    kind = _require(value, 'type', field)
    if not isinstance(kind, basestring) or kind not in ('line', 'dots', 'region'):
        raise SceneError('%s.type: expected "line", "dots" or "region", got %s' % (field, _show(kind)))
    _object(value, field, kind)
    drawer = {'type': kind, 'pen': _pen(_require(value, 'pen', field), field + '.pen')}
    if kind == 'line':
        drawer['from'] = _vector(_require(value, 'from', field), field + '.from', 2)
        drawer['to'] = _vector(_require(value, 'to', field), field + '.to', 2)
    elif kind == 'dots':
        drawer['points'] = _points(_require(value, 'points', field), field + '.points', 0)
        drawer['penSize'] = _ranged(_require(value, 'penSize', field), field + '.penSize', 0.0, MAX_PEN)
    else:
        drawer['points'] = _points(_require(value, 'points', field), field + '.points', 2)
        drawer['tension'] = _number(value.get('tension', 0.0), field + '.tension')
    return drawer


def _pixel(scene, point):
    """Where the render pass puts a point, in pixels."""
    x = point[0] * scene['width']
    y = (point[1] + scene['shift'][2]) * scene['scale'][2] * scene['height']
    return x, y


def _check_dots_paintable(scene):
    for i, d in enumerate(scene['drawers']):
        if d['type'] != 'dots':
            continue
        for k, p in enumerate(d['points']):
            x, y = _pixel(scene, p)
            if not (abs(x) <= PIXEL_LIMIT and abs(y) <= PIXEL_LIMIT):
                raise SceneError('drawers[%d].points[%d]: lands at pixel (%g, %g), beyond the painter\'s reach'
                                 % (i, k, x, y))


def _output(value):
    if not isinstance(value, basestring) or not value:
        raise SceneError('output: expected a file name, got %s' % _show(value))
    if '\0' in value:
        raise SceneError('output: a file name cannot hold a NUL character')
    if value.endswith('/'):
        raise SceneError('output: %s names a directory; expected a file name such as %sscene.png'
                         % (_show(value), value))
    return value


def check(raw):
    """The scene as plain values, or SceneError naming the first bad field."""
    raw = _object(raw, 'scene', 'scene')
    image = _object(_require(raw, 'image', 'scene'), 'image', 'image')
    projection = _object(raw.get('projection', {}), 'projection', 'projection')
    drawers = _require(raw, 'drawers', 'scene')
    if not isinstance(drawers, list):
        raise SceneError('drawers: expected a list, got %s' % _show(drawers))
    scene = {
        'width': _int(_require(image, 'width', 'image'), 'image.width', 1, 8192),
        'height': _int(_require(image, 'height', 'image'), 'image.height', 1, 8192),
        'shift': _vector(projection.get('shift', [0.0, 0.0, 0.0]), 'projection.shift', 3),
        'scale': _vector(projection.get('scale', [1.0, 1.0, 1.0]), 'projection.scale', 3),
        'background': _colour(raw.get('background', [0.0, 0.0, 0.0]), 'background'),
        'drawers': [_drawer(d, 'drawers[%d]' % i) for i, d in enumerate(drawers)],
        'output': _output(raw.get('output', DEFAULT_OUTPUT)),
    }
    _check_dots_paintable(scene)
    return scene


def load(path):
    try:
        with open(path) as f:
            raw = json.load(f)
    except IOError as e:
        raise SceneError('%s: cannot read (%s)' % (path, e.strerror))
    except ValueError as e:
        raise SceneError('%s: not JSON (%s)' % (path, e))
    except RuntimeError:
        raise SceneError('%s: not JSON (nested too deeply)' % path)
    return check(raw)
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
