#!/usr/bin/env bash
# Sets up, builds and runs every suite (GoogleTest and Python unittest) through
# CTest. With $PYTHON (or $PYTHON2) for that interpreter alone, in $BUILD_DIR
# (default build/); without it for 2.7.18 in build/ and for each supported 3.x
# under ${PYENV_ROOT:-$HOME/.pyenv}/versions in build-3.X/ (beside $BUILD_DIR
# when that is given). One summary line per interpreter; extra arguments go to
# CMake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base="${BUILD_DIR:-$root/build}"
versions="${PYENV_ROOT:-$HOME/.pyenv}/versions"

# The newest installed patch release of each supported minor version, 2.7 first.
interpreters() {
  echo "$versions/2.7.18/bin/python2.7"
  for minor in 9 10 11 12 13; do
    local found
    found="$(ls -d "$versions"/3."$minor".* 2>/dev/null | sort -V | tail -n 1 || true)"
    if [ -n "$found" ] && [ -x "$found/bin/python3.$minor" ]; then echo "$found/bin/python3.$minor"; fi
  done
}

# Builds and runs the suites for one interpreter; prints its summary line last.
run_one() {
  local python="$1" build="$2"; shift 2
  local log status=0
  # Called in a condition, where set -e does not stop a function: each step is checked.
  if ! PYTHON="$python" BUILD_DIR="$build" bash "$root/scripts/setup.sh" ||
     ! PYTHON="$python" BUILD_DIR="$build" bash "$root/scripts/build.sh" "$@"; then
    summaries+=("$python: not built")
    return 1
  fi
  log="$(mktemp)"
  ctest --test-dir "$build" -j"$(nproc)" --output-on-failure 2>&1 | tee "$log" || status=1
  local version total failed
  version="$("$python" -c 'import platform; print(platform.python_version())')"
  total="$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)"
  failed="$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)"
  rm -f "$log"
  [ -n "$total" ] || { total=0; failed=0; status=1; }
  summaries+=("python-$version: $((total - failed)) passed, $failed failed")
  return $status
}

summaries=()
status=0
if [ -n "${PYTHON:-${PYTHON2:-}}" ]; then
  run_one "${PYTHON:-$PYTHON2}" "$base" "$@" || status=1
else
  while read -r python; do
    minor="$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null || echo unknown)"
    build="$base"
    [ "$minor" = 2.7 ] || build="$base-$minor"
    run_one "$python" "$build" "$@" || status=1
  done < <(interpreters)
fi
printf '%s\n' "${summaries[@]}"
exit $status
