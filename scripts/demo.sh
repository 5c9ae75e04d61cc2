#!/usr/bin/env bash
# Sets up, builds (quietly, unless the build fails) for $PYTHON (default
# 2.7.18, or the interpreter build/ is configured for) and runs the scene previewer:
# one texture redraw written to a PNG, beside it the texture wrapped on a sphere,
# then one deformation step. Arguments go to the previewer (a scene file,
# --wrap cylinder, --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
echo "building into $build ..."
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! bash "$root/scripts/build.sh" >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo: the build failed (its output is above)" >&2
  exit 1
fi
# The interpreter the build was configured for, which may differ from $PYTHON's default.
python="$(sed -n 's/^PYTHON_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")"
PYTHONPATH="$build/tree" "$python" "$root/examples/preview.py" --wrap sphere "$@"
