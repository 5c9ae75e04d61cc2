#!/usr/bin/env bash
# Sets up, builds and runs the scene previewer: one texture redraw written to a
# PNG, then one deformation step. Arguments go to the previewer (a scene file).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
python2="${PYTHON2:-${PYENV_ROOT:-$HOME/.pyenv}/versions/2.7.18/bin/python2.7}"
PYTHONPATH="${BUILD_DIR:-$root/build}/tree" "$python2" "$root/examples/preview.py" "$@"
