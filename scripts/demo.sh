#!/usr/bin/env bash
# Sets up, builds (quietly, unless the build fails) and runs the scene
# previewer: one texture redraw written to a PNG, beside it the texture wrapped
# on a sphere, then one deformation step. For $PYTHON (default 2.7.18), into
# $BUILD_DIR (default build/ for 2.7, build-3.X/ for a 3.X); with $BUILD_DIR
# alone, for the interpreter that build is configured for. Arguments go to the
# previewer (a scene file, --wrap cylinder, -o PATH, --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/dirs.sh"
python="${PYTHON:-${PYTHON2:-}}"
if [ -z "$python" ] && [ -n "${BUILD_DIR:-}" ] && [ -f "$BUILD_DIR/CMakeCache.txt" ]; then
  python="$(sed -n 's/^PYTHON_EXECUTABLE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")"
fi
python="${python:-${PYENV_ROOT:-$HOME/.pyenv}/versions/2.7.18/bin/python2.7}"
PYTHON="$python" bash "$root/scripts/setup.sh"
build="${BUILD_DIR:-$(build_dir_for "$root/build" "$python")}"
version="$("$python" -c 'import platform; print(platform.python_version())')"
echo "building for Python $version ($python) into $build ..."
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! PYTHON="$python" BUILD_DIR="$build" bash "$root/scripts/build.sh" >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo: the build failed (its output is above)" >&2
  exit 1
fi
PYTHONPATH="$build/tree" "$python" "$root/examples/preview.py" --wrap sphere "$@"
