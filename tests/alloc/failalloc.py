"""Allocation-failure sweeps: one call made again and again with its n-th
allocation failing, n = 1, 2, 3, ... until the call completes without
reaching n.

The interpreter runs with libfailalloc.so preloaded (see failalloc.c); the
_failalloc extension arms it around the call alone. A sweep runs in a driver
process of its own, made by run_table(); every n runs in a fork of that
driver, so a crash loses that one case and every case starts from the same
state: the modules imported, the arguments made, the call not yet made.

In the fork, for one n:
  1. the call with its n-th allocation failing must raise MemoryError or give
     the clean result, and leave the arguments' reference counts as they were;
  2. the same call made next, without a failure, must give the clean result;
  3. the failing call again, measured: it leaves no more blocks live and no
     more objects for the collector than the call without a failure keeps
     (nothing, for most), and the arguments' reference counts as they were.
     A cache filled, or a free list grown, shows at the first repetitions
     only; what shows at every one of REPEATS is a fault.
A fault is any departure, a crash, a death by exit, or a hang. In sticky mode
the n-th and every later allocation of the call fail.

A table is a module with CALLS, a list of (name, builder): builder() makes a
Row in the driver, so that what it imports and makes is there before the
forks (and a table for imports can leave a module unimported).
"""
from __future__ import print_function

import gc
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
PY3 = sys.version_info[0] >= 3
# A fork still running after this long is stopped and reported as hung.
CASE_SECONDS = 10
# A sweep stops after this many hangs in a row: each costs CASE_SECONDS.
HANGS = 3
# Measured repetitions of a failing call before what it leaves counts as a leak.
REPEATS = 4
# No sweep runs past this n: a call that allocates without end is reported.
MAX_POINTS = 20000
# Objects of the crash report that are never where a fault lies.
RUNTIME_OBJECTS = ('libc.so', 'libc-', 'ld-linux', 'libgcc_s', 'libfailalloc', 'linux-vdso')


class Row(object):
    """One call of a sweep.

    call: made with no arguments, as Python code makes it (an argument tuple the
    interpreter builds is part of what fails). watch: objects whose reference
    counts must stay. summary(result): what of a result is compared with the
    clean run (plain data; default: the result). reset(): run before and after
    every call, to drop what a call leaves by design (recorded painter calls, a
    host's kept region, an imported module). after_failure(): a message if a
    call that raised MemoryError left something behind, else None. slack: blocks
    and objects a failing call may keep beyond the most the clean call keeps,
    for a call whose clean runs keep a varying amount."""

    def __init__(self, call, watch=(), summary=None, reset=None, after_failure=None, slack=0):
        self.slack = slack
        self.call = call
        self.watch = list(watch)
        self.summary = summary
        self.reset = reset or (lambda: None)
        self.after_failure = after_failure


def outcome(ok, value, summary):
    """What a call gave, as text comparable across processes."""
    if not ok:
        return repr(('raised', type(value).__name__, str(value)))
    try:
        result = summary(value) if summary else value
    except Exception as e:
        return repr(('returned, but reading the result raised', type(e).__name__, str(e)))
    return repr(('returned', result))


def refcounts(objects):
    return [sys.getrefcount(o) for o in objects]


# ---------------------------------------------------------------------------
# Inside a fork
# ---------------------------------------------------------------------------

def _leftovers(blocks, objects, before, after):
    """What a measured call left beyond what the clean call keeps, in words;
    blocks is None when there were too many to count."""
    found = []
    if blocks is None:
        found.append('too many blocks to count')
    elif blocks > 0:
        found.append('%d allocated block%s live' % (blocks, 's'[blocks == 1:]))
    if objects > 0:
        found.append('%+d objects for the collector' % objects)
    if after != before:
        found.append("the arguments' reference counts went from %s to %s" % (before, after))
    return found


def _case(ext, row, n, sticky, clean, kept, say):
    faults = []
    say({'stage': 'the failing call'})
    before = refcounts(row.watch)
    row.reset()
    counted, refused, ok, value = ext.run(n, sticky, 0, row.call)
    got = outcome(ok, value, row.summary)
    memory_error = not ok and isinstance(value, MemoryError)
    value = None
    if not refused:
        if got != clean:
            faults.append('without a failure it gave %s, not %s as before' % (got, clean))
        say({'end': True, 'counted': counted, 'faults': faults})
        return
    case = {'n': n, 'kind': 'clean' if got == clean else 'MemoryError' if memory_error else 'other'}
    if case['kind'] == 'other':
        case['outcome'] = got
    if memory_error and row.after_failure:
        left = row.after_failure()
        if left:
            faults.append(left)
    row.reset()
    after = refcounts(row.watch)
    if after != before:
        gc.collect()
        after = refcounts(row.watch)
        if after != before:
            faults.append("the arguments' reference counts went from %s to %s" % (before, after))

    say({'stage': 'the next call, without a failure'})
    ok, value = ext.run(0, 0, 0, row.call)[2:]
    got = outcome(ok, value, row.summary)
    value = None
    if got != clean:
        faults.append('the next call, without a failure, gave %s' % got)
    row.reset()

    # The failing call again, measured: a leak shows at every repetition, a
    # cache the interpreter fills (or a free list it grows) at the first few.
    say({'stage': 'the failing call, repeated'})
    for _ in range(REPEATS):
        # Measured in this frame, with nothing made between the counts but the call's own.
        counts = refcounts(row.watch)
        objects = len(gc.get_objects())
        value = ext.run(n, sticky, 1, row.call)
        value = None
        row.reset()
        gc.collect()
        objects = len(gc.get_objects()) - objects
        live = ext.live()
        left = _leftovers(None if live < 0 else live - kept[0], objects - kept[1], counts, refcounts(row.watch))
        if not left:
            break
    else:
        faults.extend('repeated %d times, it left %s each time' % (REPEATS, thing) for thing in left)
    case['faults'] = faults
    say(case)


def _probe(ext, row, say):
    counted, refused, ok, value = ext.run(0, 0, 0, row.call)
    clean = outcome(ok, value, row.summary)
    value = None
    row.reset()
    # What the call keeps when nothing fails, its caches filled (an import that
    # is dropped again, say): a failing call may keep as much.
    kept = [0, 0]
    for _ in range(3):
        objects = len(gc.get_objects())
        value = ext.run(0, 0, 1, row.call)
        value = None
        row.reset()
        gc.collect()
        objects = len(gc.get_objects()) - objects
        kept = [max(kept[0], ext.live()), max(kept[1], objects)]
    say({'clean': clean, 'counted': counted, 'kept': [kept[0] + row.slack, kept[1] + row.slack]})


def _fork(body):
    """Runs body(say) in a fork; returns (messages said, wait status, stderr text)."""
    read_end, write_end = os.pipe()
    err = tempfile.TemporaryFile()
    sys.stdout.flush()
    sys.stderr.flush()
    pid = os.fork()
    if pid == 0:
        status = 0
        try:
            os.close(read_end)
            os.dup2(err.fileno(), 2)
            signal.alarm(CASE_SECONDS)

            def say(message):
                os.write(write_end, (json.dumps(message) + '\n').encode('utf-8'))
            body(say)
        except BaseException:
            try:
                os.write(2, traceback.format_exc().encode('utf-8', 'replace'))
            finally:
                status = 2
        os._exit(status)
    os.close(write_end)
    chunks = []
    while True:
        chunk = os.read(read_end, 65536)
        if not chunk:
            break
        chunks.append(chunk)
    os.close(read_end)
    status = os.waitpid(pid, 0)[1]
    err.seek(0)
    text = err.read().decode('utf-8', 'replace')
    err.close()
    lines = b''.join(chunks).decode('utf-8').splitlines()
    return [json.loads(line) for line in lines], status, text


def _symbolised(text):
    """The native frames of a crash report, each {'object', 'functions' (innermost
    first, inlined ones included), 'where'}."""
    raw = []
    for line in text.splitlines():
        if line.startswith('failalloc-frame '):
            parts = line.split(' ')
            if len(parts) >= 4:
                raw.append((parts[1], parts[2], parts[3]))
    names = {}
    by_object = {}
    for obj, offset, _ in raw:
        if obj != '?' and os.path.exists(obj):
            by_object.setdefault(obj, []).append(offset)
    for obj, offsets in by_object.items():
        try:
            out = subprocess.Popen(['addr2line', '-a', '-f', '-C', '-i', '-e', obj] + offsets,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE).communicate()[0]
        except OSError:
            continue
        current = None
        lines = out.decode('utf-8', 'replace').splitlines()
        i = 0
        while i < len(lines):
            if lines[i].startswith('0x'):
                current = (obj, int(lines[i], 16))
                names[current] = []
                i += 1
            elif current is not None and i + 1 < len(lines):
                names[current].append((lines[i], lines[i + 1]))
                i += 2
            else:
                i += 1
    frames = []
    for obj, offset, symbol in raw:
        found = [(f, w) for f, w in names.get((obj, int(offset, 16)), []) if f != '??']
        functions = [f for f, _ in found] or [symbol]
        where = found[0][1] if found else offset
        frames.append({'object': os.path.basename(obj), 'functions': functions,
                       'where': os.path.basename(where)})
    return frames


def crash_site(frames):
    """The innermost frame that is not the C library's, the loader's or the harness's."""
    for frame in frames:
        if not frame['object'].startswith(RUNTIME_OBJECTS):
            return frame
    return None


def _death(status, messages, text):
    """A case whose fork ended without its result."""
    stages = [m['stage'] for m in messages if 'stage' in m]
    death = {'stage': stages[-1] if stages else 'setting up', 'stderr': text[-3000:]}
    if os.WIFSIGNALED(status):
        sig = os.WTERMSIG(status)
        death['signal'] = sig
        death['kind'] = 'hang' if sig == signal.SIGALRM else 'crash'
        death['frames'] = _symbolised(text)  # for a hang: where the timer found it
    else:
        death['kind'] = 'exit'
        death['status'] = os.WEXITSTATUS(status)
    return death


def sweep(ext, row, sticky, emit, start=1, step=1, probe=False):
    """Sweeps one row over n = start, start + step, ...; emit(dict) gets the
    clean run, each case, the end and, last, {'done': True}."""
    messages, status, text = _fork(lambda say: _probe(ext, row, say))
    if not messages:
        emit({'done': True, 'error': 'the call without a failure did not complete',
              'death': _death(status, messages, text)})
        return
    clean, kept = messages[-1]['clean'], messages[-1]['kept']
    emit(messages[-1])
    n = start
    hangs = 0
    while not probe and n <= MAX_POINTS and hangs < HANGS:
        messages, status, text = _fork(lambda say: _case(ext, row, n, sticky, clean, kept, say))
        last = messages[-1] if messages else {}
        if last.get('end'):
            emit({'end': n, 'faults': last['faults']})
            break
        if 'kind' in last:
            emit(last)
        else:
            death = _death(status, messages, text)
            hangs = hangs + 1 if death['kind'] == 'hang' else 0
            emit({'n': n, 'kind': 'died', 'faults': [], 'death': death})
        n += step
    if hangs >= HANGS:
        emit({'stopped': n - step, 'why': '%d hangs in a row' % hangs})
    emit({'done': True})


def main(argv=None):
    """The driver: --table MODULE --row NAME [--sticky] [--probe | --start N --step K];
    one JSON line per case on stdout."""
    argv = sys.argv[1:] if argv is None else argv

    def option(name, default=None):
        return argv[argv.index(name) + 1] if name in argv else default
    import _failalloc
    module = __import__(option('--table'))
    row = dict(module.CALLS)[option('--row')]()
    gc.collect()
    gc.disable()  # collections come when a case asks, not when a threshold says
    if hasattr(gc, 'freeze'):
        gc.freeze()  # what the driver made is not what a case is looking for: keep it out of collections
    try:
        import faulthandler
        faulthandler.enable()
    except ImportError:  # Python 2: the native frames alone
        pass
    _failalloc.catch_crashes()

    def emit(message):
        sys.stdout.write(json.dumps(message) + '\n')
        sys.stdout.flush()
    sweep(_failalloc, row, 1 if '--sticky' in argv else 0, emit, int(option('--start', 1)),
          int(option('--step', 1)), '--probe' in argv)


# ---------------------------------------------------------------------------
# From the test process
# ---------------------------------------------------------------------------

def environment(failalloc_dir, paths):
    """The drivers' environment: the library preloaded, the harness and `paths`
    importable, and nothing that changes the allocator or the hash seed."""
    env = dict(os.environ)
    for name in ('PYTHONMALLOC', 'PYTHONDEVMODE', 'PYTHONMALLOCSTATS', 'PYTHONTRACEMALLOC'):
        env.pop(name, None)
    env['LD_PRELOAD'] = os.path.join(failalloc_dir, 'libfailalloc.so')
    env['PYTHONHASHSEED'] = '0'
    env['PYTHONPATH'] = os.pathsep.join([failalloc_dir, HERE] + list(paths))
    return env


# A sweep longer than this many points is split among drivers.
STRIPE = 150


def run_table(python, table, jobs, env, workers=None):
    """Sweeps the rows of table module `table` named in `jobs`, a list of (name,
    sticky). Each row is probed first (its clean result and allocation count),
    then swept by drivers `workers` at a time, a long sweep split among several
    (every k-th n each). Returns {(name, sticky): {'clean', 'counted', 'cases',
    'end', 'error'}}; a case is {'n', 'kind', 'outcome' (kind 'other'),
    'faults', 'death' (kind 'died')}."""
    workers = workers or max(1, min(8, _cpus()))

    def command(job, *extra):
        return [python, '-c', 'import failalloc; failalloc.main()', '--table', table, '--row', job[0]] + \
            (['--sticky'] if job[1] else []) + list(extra)
    probes = _run_all([(job, command(job, '--probe')) for job in jobs], env, workers)
    results = {}
    sweeps = []
    for job in jobs:
        probe = probes[job][0]
        if probe['error']:
            results[job] = probe
            continue
        stripes = max(1, min(workers * 2, (probe['counted'] + STRIPE - 1) // STRIPE))
        sweeps.extend(((job, k), command(job, '--start', str(k + 1), '--step', str(stripes)))
                      for k in range(stripes))
    swept = _run_all(sweeps, env, workers)
    for (job, k), (result, _) in sorted(swept.items()):
        merged = results.setdefault(job, {'cases': [], 'end': None, 'error': None, 'clean': result['clean'],
                                          'counted': result['counted']})
        merged['cases'].extend(result['cases'])
        merged['error'] = merged['error'] or result['error']
        if result['end'] and (merged['end'] is None or result['end']['end'] < merged['end']['end']):
            merged['end'] = result['end']
    for merged in results.values():
        # Past the end every stripe ends too; nothing beyond it was a failure point.
        end = merged['end']['end'] if merged['end'] else None
        merged['cases'] = sorted((c for c in merged['cases'] if end is None or c['n'] < end), key=lambda c: c['n'])
    return results


def _run_all(commands, env, workers):
    """Runs (key, command) drivers `workers` at a time; {key: (result, returncode)}."""
    pending = list(commands)
    running = []
    results = {}
    while pending or running:
        while pending and len(running) < workers:
            key, argv = pending.pop(0)
            out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
            running.append((key, subprocess.Popen(argv, stdout=out, stderr=err, env=env), out, err))
        still = []
        for key, proc, out, err in running:
            if proc.poll() is None:
                still.append((key, proc, out, err))
            else:
                results[key] = (_read_driver(proc.returncode, out, err), proc.returncode)
        running = still
        if running:
            time.sleep(0.01)
    return results


def _read_driver(returncode, out, err):
    out.seek(0)
    err.seek(0)
    result = {'cases': [], 'end': None, 'error': None, 'clean': None, 'counted': None}
    done = False
    for line in out.read().decode('utf-8', 'replace').splitlines():
        message = json.loads(line)
        if 'clean' in message:
            result['clean'], result['counted'] = message['clean'], message['counted']
        elif 'end' in message:
            result['end'] = message
        elif 'stopped' in message:
            result['error'] = 'the sweep stopped at n=%d after %s' % (message['stopped'], message['why'])
        elif 'kind' in message:
            result['cases'].append(message)
        elif message.get('done'):
            done = True
            if message.get('error'):
                result['error'] = '%s: %s' % (message['error'], message.get('death'))
    if not done and not result['error']:
        result['error'] = 'the driver stopped (status %s): %s' % (
            returncode, err.read().decode('utf-8', 'replace')[-3000:])
    out.close()
    err.close()
    return result


def _cpus():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        import multiprocessing
        return multiprocessing.cpu_count()


if __name__ == '__main__':
    main()
