#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR) for the interpreter $PYTHON
# ($PYTHON2 is still taken; default: the configured one, else 2.7.18); extra
# arguments go to CMake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
args=()
python="${PYTHON:-${PYTHON2:-}}"
[ -n "$python" ] && args+=("-DPYTHON_EXECUTABLE=$python")
cmake -S "$root" -B "$build" "${args[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
