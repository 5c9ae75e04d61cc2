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
"""
import json
import numbers


class SceneError(Exception):
    """A scene file that cannot be used; the message names the field."""


def _number(value, field):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise SceneError('%s: expected a number, got %s' % (field, json.dumps(value)))
    return float(value)


def _vector(value, field, size):
    if not isinstance(value, list) or len(value) != size:
        raise SceneError('%s: expected a list of %d numbers, got %s' % (field, size, json.dumps(value)))
    return [_number(v, '%s[%d]' % (field, i)) for i, v in enumerate(value)]


def _int(value, field, low, high):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or not low <= value <= high:
        raise SceneError('%s: expected a whole number from %d to %d, got %s' % (field, low, high, json.dumps(value)))
    return int(value)


def _require(obj, key, field):
    if not isinstance(obj, dict):
        raise SceneError('%s: expected an object' % field)
    if key not in obj:
        raise SceneError('%s.%s: missing' % (field, key))
    return obj[key]


def _pen(value, field):
    colour = _vector(_require(value, 'colour', field), field + '.colour', 3)
    for i, c in enumerate(colour):
        if not 0.0 <= c <= 1.0:
            raise SceneError('%s.colour[%d]: expected 0 to 1, got %r' % (field, i, c))
    size = _number(value.get('size', 0), field + '.size')
    if not 0.0 <= size <= 64.0:
        raise SceneError('%s.size: expected 0 to 64, got %r' % (field, size))
    return {'colour': colour, 'size': size}


def _points(value, field, least):
    if not isinstance(value, list) or len(value) < least:
        raise SceneError('%s: expected a list of at least %d points' % (field, least))
    return [_vector(p, '%s[%d]' % (field, i), 2) for i, p in enumerate(value)]


def _drawer(value, field):
    kind = _require(value, 'type', field)
    pen = _pen(_require(value, 'pen', field), field + '.pen')
    if kind == 'line':
        return {'type': kind, 'pen': pen,
                'from': _vector(_require(value, 'from', field), field + '.from', 2),
                'to': _vector(_require(value, 'to', field), field + '.to', 2)}
    if kind == 'dots':
        return {'type': kind, 'pen': pen,
                'points': _points(_require(value, 'points', field), field + '.points', 0),
                'penSize': _number(_require(value, 'penSize', field), field + '.penSize')}
    if kind == 'region':
        return {'type': kind, 'pen': pen,
                'points': _points(_require(value, 'points', field), field + '.points', 2),
                'tension': _number(value.get('tension', 0.0), field + '.tension')}
    raise SceneError('%s.type: expected "line", "dots" or "region", got %s' % (field, json.dumps(kind)))


def check(raw):
    """The scene as plain values, or SceneError naming the first bad field."""
    if not isinstance(raw, dict):
        raise SceneError('scene: expected a JSON object')
    image = _require(raw, 'image', 'scene')
    projection = raw.get('projection', {})
    if not isinstance(projection, dict):
        raise SceneError('projection: expected an object')
    drawers = _require(raw, 'drawers', 'scene')
    if not isinstance(drawers, list):
        raise SceneError('drawers: expected a list')
    output = raw.get('output', 'out/preview.png')
    if not isinstance(output, basestring) or not output:
        raise SceneError('output: expected a file name')
    return {
        'width': _int(_require(image, 'width', 'image'), 'image.width', 1, 8192),
        'height': _int(_require(image, 'height', 'image'), 'image.height', 1, 8192),
        'shift': _vector(projection.get('shift', [0.0, 0.0, 0.0]), 'projection.shift', 3),
        'scale': _vector(projection.get('scale', [1.0, 1.0, 1.0]), 'projection.scale', 3),
        'background': _vector(raw.get('background', [0.0, 0.0, 0.0]), 'background', 3),
        'drawers': [_drawer(d, 'drawers[%d]' % i) for i, d in enumerate(drawers)],
        'output': output,
    }


def load(path):
    try:
        with open(path) as f:
            raw = json.load(f)
    except IOError as e:
        raise SceneError('%s: cannot read (%s)' % (path, e.strerror))
    except ValueError as e:
        raise SceneError('%s: not JSON (%s)' % (path, e))
    return check(raw)


def _ring(cx, cy, rx, ry, n):
    import math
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
