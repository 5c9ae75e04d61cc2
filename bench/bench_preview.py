"""The previewer on big scenes: how long reading, checking, the pass and writing
take, the check as a share of the pass, and the peak memory of a whole run.

    PYTHONPATH=build/tree python2.7 bench/bench_preview.py                 # 200,000 lines
    PYTHONPATH=build/tree python2.7 bench/bench_preview.py --memory        # peak memory at several sizes

Each run is a child process of the previewer on a generated scene (a fixed
seed): lines with both ends anywhere on a 1024x512 texture, pens of radius 1
and 2 in four colours; --kind region makes 6-point regions instead. The
figures are those of the previewer's summary line, the memory the child's peak
resident set. It is a report: the exit status is 0 whatever the figures.
"""
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PREVIEW = os.path.join(HERE, '..', 'examples', 'preview.py')
TARGET = 0.20   # the check may cost at most this share of the pass


def make_scene(kind, count, seed=1):
    rng = random.Random(seed)
    pens = [{'colour': [rng.random(), rng.random(), rng.random()], 'size': 1 + i % 2} for i in range(4)]
    drawers = []
    for _ in range(count):
        if kind == 'line':
            drawers.append({'type': 'line', 'from': [rng.random(), rng.random()],
                            'to': [rng.random(), rng.random()], 'pen': rng.choice(pens)})
        else:
            cx, cy = rng.random(), rng.random()
            drawers.append({'type': 'region', 'tension': 0.0, 'pen': rng.choice(pens),
                            'points': [[cx + 0.02 * rng.random(), cy + 0.02 * rng.random()] for _ in range(6)]})
    return {'image': {'width': 1024, 'height': 512}, 'output': 'out/bench.png', 'drawers': drawers}


def _seconds(text):
    value, unit = text.split()
    return float(value) / (1000.0 if unit == 'ms' else 1.0)


def run_preview(python, scene_path, workdir):
    """({phase: seconds}, peak resident set in MiB) of one run."""
    proc = subprocess.Popen([python, PREVIEW, scene_path], cwd=workdir,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    if status != 0:
        sys.exit('bench_preview: the previewer failed: %s' % err.decode('utf-8', 'replace'))
    summary = out.decode('utf-8').splitlines()[0]
    phases = dict((name, _seconds(value)) for name, value in
                  re.findall(r'(read|check|pass|write) ([0-9.]+ m?s)', summary))
    return phases, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--count', type=int, default=200000, help='drawers in the scene (default 200,000)')
    parser.add_argument('--kind', choices=('line', 'region'), default='line')
    parser.add_argument('--runs', type=int, default=3, help='runs; the best of each phase is kept')
    parser.add_argument('--memory', action='store_true', help='peak memory at several sizes instead')
    parser.add_argument('--python', default=sys.executable)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix='bench_preview')
    try:
        if args.memory:
            print('%-8s %10s %12s %16s' % ('kind', 'drawers', 'peak MiB', 'KiB per drawer'))
            base = None
            for count in (0, 10000, 50000, 200000):
                path = os.path.join(work, 'scene.json')
                with open(path, 'w') as f:
                    json.dump(make_scene(args.kind, count), f)
                _, peak = run_preview(args.python, path, work)
                base = peak if base is None else base
                per = (peak - base) * 1024.0 / count if count else 0.0
                print('%-8s %10d %12.1f %16.2f' % (args.kind, count, peak, per))
            return
        path = os.path.join(work, 'scene.json')
        with open(path, 'w') as f:
            json.dump(make_scene(args.kind, args.count), f)
        best = {}
        peaks = []
        for _ in range(args.runs):
            phases, peak = run_preview(args.python, path, work)
            peaks.append(peak)
            for name, t in phases.items():
                best[name] = min(t, best.get(name, t))
        print('%d %ss, %s, best of %d runs' % (args.count, args.kind,
                                               'Python %d.%d' % sys.version_info[:2], args.runs))
        for name in ('read', 'check', 'pass', 'write'):
            print('  %-6s %8.3f s' % (name, best.get(name, 0.0)))
        share = best['check'] / best['pass'] if best.get('pass') else float('inf')
        print('  check / pass %.3f (target <= %.2f: %s)' % (share, TARGET, 'MET' if share <= TARGET else 'MISSED'))
        print('  peak memory %.0f MiB' % min(peaks))
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
