"""Scene previewer: paints a scene onto a texture image with api.vorlith and
writes it to a PNG (optionally also the texture wrapped on a sphere or a
cylinder, seen across the seam), then runs one deformation step through
plugin.deformRegion.quandel on a small mesh and says how much moved.
"""
import errno
import os
import signal
import stat
import sys
import time

import outputs
import scene as scenes
import wrapview

USAGE = """usage: preview.py [--wrap sphere|cylinder] [-o PATH] [--] [scene.json | -]

Paints the scene file (-: the scene on standard input; no argument: the
built-in scene) and writes the texture as a PNG to PATH, else to the scene's
"output" (default out/preview.png). A relative output is taken from the
current directory, not from the scene file's folder. The output must end in
.png and may not be the scene file itself.
  --wrap SHAPE   also write the texture wrapped on a sphere or a cylinder,
                 seen across the seam, beside it as <output>-SHAPE.png
  -o, --output PATH
                 write the texture to PATH in place of the scene's "output"
  -h, --help     show this text
  --             end of the options: what follows is the scene file's name
Exit status: 0 when done, 1 when the modules are not built for this Python,
2 for a bad argument, scene file or output path, 130 when interrupted (143
for SIGTERM), 141 when the reader of its output went away (a closed pipe, as
`| head` leaves): the images are then written or not as the run had got.
"""
WRAPPED_SIZE = 512
# Drawers painted by one drawTex call: each call paints over what the last one left, so
# the image is that of a single pass, and between calls the previewer shows its progress
# and an interrupt is taken at once.
PASS_BATCH = 2048
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STDIN = 'standard input'
# The exit status of a run whose output pipe was closed: the shell's for a process SIGPIPE ends.
PIPE_CLOSED = 141
SUPPORTED = [(2, 7)] + [(3, minor) for minor in range(9, 14)]
OPTIONS = {'-h': '--help', '--help': '--help', '--wrap': '--wrap', '-o': '--output', '--output': '--output'}


class UsageError(Exception):
    pass


class NotBuilt(Exception):
    pass


def parse_args(args):
    """{'scene': path, '-' or None, 'wrap': shape or None, 'output': path or None,
    'help': bool}, or UsageError."""
    options = {'scene': None, 'wrap': None, 'output': None, 'help': False}
    seen = set()
    args = list(args)
    ended = False
    while args:
        arg = args.pop(0)
        if ended or arg == '-' or not arg.startswith('-'):
            if options['scene'] is not None:
                raise UsageError('expected one scene file, got another: %s (see --help)' % _shown_arg(arg))
            options['scene'] = arg
            continue
        if arg == '--':
            ended = True
            continue
        given = arg.split('=', 1)[0]
        name = OPTIONS.get(given)
        if name is None:
            raise UsageError('unknown option %s (see --help)' % _shown_arg(arg))
        if name in seen:
            raise UsageError('%s: given twice' % name)
        seen.add(name)
        if name == '--help':
            options['help'] = True
            continue
        if '=' in arg:
            value = arg.split('=', 1)[1]
        elif args:
            value = args.pop(0)
        else:
            value = None
        if name == '--wrap':
            if value not in wrapview.SHAPES:
                raise UsageError('--wrap: expected sphere or cylinder' +
                                 ('' if value is None else ', got %s' % _shown_arg(value)))
            options['wrap'] = value
        else:
            if value is None:
                raise UsageError('%s: expected the path of the PNG to write' % given)
            try:
                options['output'] = scenes.output_name(value, given)
            except scenes.SceneError as e:
                raise UsageError(str(e))
    return options


def _shown_arg(arg):
    return scenes.cut(repr(arg))


class Interrupted(BaseException):
    """SIGINT or SIGTERM, as an exception, so that the run cleans up on its way out."""

    def __init__(self, signum):
        BaseException.__init__(self, signum)
        self.signum = signum


class Signals(object):
    """Turns SIGINT and SIGTERM into Interrupted. Inside hold() a signal waits until the
    block ends; after the first, later ones are only noted, so the clean-up runs whole."""

    def __init__(self):
        self.pending = None
        self.raised = False
        self.holding = 0

    def install(self):
        for signum in (signal.SIGINT, signal.SIGTERM):
            if signal.getsignal(signum) != signal.SIG_IGN:  # a background job keeps ignoring them
                signal.signal(signum, self._arrived)

    def _arrived(self, signum, frame):
        if self.pending is None:
            self.pending = signum
        if not self.holding:
            self._raise()

    def _raise(self):
        if self.pending is not None and not self.raised:
            self.raised = True
            raise Interrupted(self.pending)

    def hold(self):
        signals = self

        class Hold(object):
            def __enter__(self):
                signals.holding += 1

            def __exit__(self, *exc):
                signals.holding -= 1
                if not signals.holding:
                    signals._raise()
        return Hold()


class Progress(object):
    """A line on a terminal saying how far a run longer than about a second has got."""
    DELAY = 1.0
    EVERY = 0.1

    def __init__(self, stream, start):
        self.stream = stream
        self.shown = False
        self.start = start
        self.last = 0.0
        try:
            self.on = stream.isatty()
        except (AttributeError, ValueError):
            self.on = False

    def __call__(self, what, done=None, total=None):
        if not self.on:
            return
        now = time.time()
        if now - self.start < self.DELAY or now - self.last < self.EVERY:
            return
        self.last = now
        counts = ' %d of %d drawers' % (done, total) if total is not None else ''
        self.stream.write('\rpreview: %s%s, %.1f s\x1b[K' % (what, counts, now - self.start))
        self.stream.flush()
        self.shown = True

    def clear(self):
        if self.shown:
            self.stream.write('\r\x1b[K')
            self.stream.flush()
            self.shown = False


def _cache_python(build):
    try:
        with open(os.path.join(build, 'CMakeCache.txt')) as f:
            for line in f:
                for key in ('PYTHON_EXECUTABLE:', 'PYTHON2_EXECUTABLE:'):
                    if line.startswith(key):
                        return line.split('=', 1)[1].strip()
    except (IOError, OSError):
        pass
    return None


def _ext_suffix():
    """The file name ending of this interpreter's extension modules (Python 2: ".so")."""
    import sysconfig
    return sysconfig.get_config_var('EXT_SUFFIX') or '.so'


def built_tree(root=ROOT):
    """The repository's built tree for this interpreter: build/ first, then the other build-*
    folders; one configured for this very interpreter, else for one of its version. None if none."""
    try:
        names = sorted(n for n in os.listdir(root) if n.startswith('build-'))
    except OSError:
        names = []
    builds = [os.path.join(root, n) for n in ['build'] + names]
    builds = [b for b in builds if os.path.isfile(os.path.join(b, 'tree', 'api', 'vorlith' + _ext_suffix()))]
    here = os.path.realpath(sys.executable)
    version = 'python%d.%d' % sys.version_info[:2]
    configured = [(b, _cache_python(b)) for b in builds]
    for build, python in configured:
        if python and os.path.realpath(python) == here:
            return os.path.join(build, 'tree')
    for build, python in configured:
        if python and os.path.basename(os.path.realpath(python)) == version:
            return os.path.join(build, 'tree')
    return None


def find_modules():
    """Makes api.vorlith importable: as the path stands (PYTHONPATH), else from the
    repository's built tree for this interpreter; NotBuilt saying how to build it."""
    try:
        import api.vorlith  # noqa: F401
        return
    except ImportError as e:
        first = e
    if tuple(sys.version_info[:2]) not in SUPPORTED:
        raise NotBuilt('this is Python %d.%d, for which the modules do not build; run the previewer with '
                       'Python 2.7 or 3.9 to 3.13' % sys.version_info[:2])
    tree = built_tree()
    if tree is None:
        raise NotBuilt('api.vorlith is not built for this Python (%d.%d): build it with '
                       '`PYTHON=%s bash scripts/build.sh` in %s, or set PYTHONPATH to a built tree (%s)'
                       % (sys.version_info[0], sys.version_info[1], sys.executable, ROOT, first))
    for name in list(sys.modules):
        if name.split('.')[0] in ('api', 'panda3d', 'editor', 'plugin', 'zembra'):
            del sys.modules[name]
    sys.path.insert(0, tree)


def make_pen(pen, brushes):
    """The brush for a checked pen (r, g, b, size), one per pen however many drawers use it."""
    brush = brushes.get(pen)
    if brush is None:
        from panda3d.core import PNMBrush
        colour = pen[:3] + (1.0,)
        if pen[3] > 0:
            brush = PNMBrush.makeSpot(colour, pen[3], False)
        else:
            brush = PNMBrush.makePixel(colour)
        brushes[pen] = brush
    return brush


def make_drawers(scene):
    from api import vorlith
    brushes = {}
    drawers = []
    for d in scene['drawers']:
        pen = make_pen(d[1], brushes)
        if d[0] == 'line':
            drawers.append(vorlith.lineDrawer(d[2], d[3], pen))
        elif d[0] == 'dots':
            drawers.append(vorlith.dotDrawer(d[2], pen, d[3]))
        else:
            drawers.append(vorlith.splineRegionDrawer(d[2], pen, d[3]))
    return drawers


def render(scene, progress=None):
    """The drawers painted on a new window's image; returns the window."""
    from api import vorlith
    from editor.window import EditorWindow
    win = EditorWindow(scene['width'], scene['height'], tuple(scene['shift']), tuple(scene['scale']))
    win.PNMImage.fill(*scene['background'])
    drawers = make_drawers(scene)
    for start in range(0, len(drawers), PASS_BATCH):
        if progress:
            progress('painting', start, len(drawers))
        vorlith.drawTex(win, drawers[start:start + PASS_BATCH])
    return win


def _plural(n, word):
    return '%d %s%s' % (n, word, '' if n == 1 else 's')


def drawn(scene):
    """What the scene paints, in words: "2 regions, 1 line and 4 dots"."""
    counts = [('region', sum(1 for d in scene['drawers'] if d[0] == 'region')),
              ('line', sum(1 for d in scene['drawers'] if d[0] == 'line')),
              ('dot', sum(len(d[2]) for d in scene['drawers'] if d[0] == 'dots'))]
    words = [_plural(n, name) for name, n in counts if n]
    if not words:
        return 'nothing'
    return words[0] if len(words) == 1 else '%s and %s' % (', '.join(words[:-1]), words[-1])


def deform_step():
    """One sanding step on a small grid mesh; returns a line saying what moved."""
    from api.model.model import MutableMesh
    from api.region_state_pb2 import SandState
    from panda3d.core import LPoint3f
    from plugin.deformRegion import quandel
    # The sanding region is centred on the mesh's first vertex: a raised point in the middle.
    grid = [LPoint3f(0.5, 0.5, 0.2)] + [LPoint3f(x * 0.25, y * 0.25, 0.0) for y in range(5) for x in range(5)]
    meshes = [MutableMesh(grid), MutableMesh([LPoint3f(0.0, 0.0, 1.0)])]
    mesh = quandel.filterMeshes(meshes, SandState(meshes=[0]))[0]
    before = [tuple(v) for v in mesh.vertices]
    region = quandel.MKSandingRegion(mesh, 0.45)
    quandel.apply(None, None, mesh, region, 6.0, 1.0 / 60)
    quandel.SandingRegionDealloc()
    moves = [sum((a - b) ** 2 for a, b in zip(old, tuple(new))) ** 0.5 for old, new in zip(before, mesh.vertices)]
    moved = [m for m in moves if m > 0]
    return 'one sanding step moved %d of %d vertices of a small grid mesh, by up to %.3f' % (
        len(moved), len(moves), max(moved) if moved else 0.0)


def wrapped_path(output, shape):
    root, ext = os.path.splitext(output)
    return '%s-%s%s' % (root, shape, ext or '.png')


def scene_files(scene):
    """(device, inode) of the file the scene was read from, which no output may replace:
    the scene file, or the file standard input was redirected from."""
    try:
        if scene is None:
            return []
        st = os.fstat(sys.stdin.fileno()) if scene == '-' else os.stat(scene)
    except (OSError, ValueError, AttributeError):
        return []
    return [(st.st_dev, st.st_ino)] if stat.S_ISREG(st.st_mode) else []


def _read_stdin():
    stream = getattr(sys.stdin, 'buffer', sys.stdin)
    try:
        return stream.read()
    except (IOError, OSError) as e:
        raise scenes.SceneError('%s: cannot read (%s)' % (STDIN, outputs.reason(e)))


def _seconds(s):
    return '%.1f ms' % (s * 1000.0) if s < 1.0 else '%.2f s' % s


def run(options, signals, progress):
    times = []
    start = time.time()
    if options['scene'] is None:
        scene = scenes.builtin()
        times.append(('read', 0.0))
    else:
        progress('reading the scene')
        if options['scene'] == '-':
            raw = scenes.parse(_read_stdin(), STDIN)
        else:
            raw = scenes.parse(scenes.read(options['scene']), options['scene'])
        times.append(('read', time.time() - start))
        scene = scenes.check(raw, lambda done, total: progress('checking', done, total))
        del raw
    times.append(('check', time.time() - start - sum(t for _, t in times)))
    flat = outputs.file_name(options['output'] or scene['output'])
    files = [('texture', flat)]
    if options['wrap']:
        files.append(('on a %s' % options['wrap'], wrapped_path(flat, options['wrap'])))
    out = outputs.Outputs([path for _, path in files], signals.hold, scene_files(options['scene']))
    try:
        out.prepare()
        begun = time.time()
        win = render(scene, progress)
        times.append(('pass', time.time() - begun))
        images = [win.PNMImage]
        if options['wrap']:
            begun = time.time()
            progress('wrapping the texture')
            images.append(wrapview.render(win.PNMImage, options['wrap'], WRAPPED_SIZE))
            times.append(('wrap', time.time() - begun))
        begun = time.time()
        progress('writing')
        out.write(images)
        times.append(('write', time.time() - begun))
    except BaseException:
        out.discard()
        raise
    progress.clear()
    print('painted %s (%s) on a %dx%d texture; %s' % (
        drawn(scene), _plural(len(scene['drawers']), 'drawer'), scene['width'], scene['height'],
        ', '.join('%s %s' % (name, _seconds(t)) for name, t in times)))
    for label, path in files:
        print('  %-16s %s' % (label + ':', os.path.abspath(path)))
    print(deform_step())


def ignore_signals():
    """The run is over, done or given up: a signal from now on has nothing left
    to stop, and would only kill the interpreter while it shuts down."""
    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, signal.SIG_IGN)


def main(argv):
    try:
        try:
            status = run_main(argv)
            sys.stdout.flush()  # here, where a closed pipe is still ours to take
            return status
        except (IOError, OSError) as e:
            if e.errno != errno.EPIPE:
                raise
            _reader_gone()
            return PIPE_CLOSED
    finally:
        ignore_signals()


def _reader_gone():
    """The reader of standard output (or error) went away: what is left to say goes nowhere,
    so that the interpreter's own flush at exit has nothing to fail on either."""
    with open(os.devnull, 'w') as null:
        for stream in (sys.stdout, sys.stderr):
            try:
                os.dup2(null.fileno(), stream.fileno())
            except (OSError, ValueError, AttributeError):
                pass


def run_main(argv):
    signals = Signals()
    signals.install()
    progress = Progress(sys.stderr, time.time())
    try:
        try:
            options = parse_args(argv[1:])
            if options['help']:
                sys.stdout.write(USAGE)
                return 0
            find_modules()
            run(options, signals, progress)
        finally:
            progress.clear()
    except (UsageError, scenes.SceneError, outputs.OutputError) as e:
        sys.stderr.write('preview: %s\n' % e)
        return 2
    except NotBuilt as e:
        sys.stderr.write('preview: %s\n' % e)
        return 1
    except (Interrupted, KeyboardInterrupt) as e:
        signum = getattr(e, 'signum', signal.SIGINT)
        sys.stderr.write('preview: %s\n' % ('terminated' if signum == signal.SIGTERM else 'interrupted'))
        return 128 + signum
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv))
    except KeyboardInterrupt:  # before main's handlers were in place
        sys.stderr.write('preview: interrupted\n')
        sys.exit(130)
