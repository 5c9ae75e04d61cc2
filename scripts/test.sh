#!/usr/bin/env bash
# Sets up, builds and runs every suite (GoogleTest and Python unittest) through
# CTest. With $PYTHON (or $PYTHON2) for that interpreter alone, in $BUILD_DIR
# (default build/ for 2.7, build-3.X/ for a 3.X); without it for 2.7.18 in
# build/ and for each supported 3.x under ${PYENV_ROOT:-$HOME/.pyenv}/versions
# in build-3.X/ (beside $BUILD_DIR when that is given). Extra arguments go to
# CMake.
#
# Quiet while it works: a header per interpreter and one line for its result;
# the output of a build or a test is shown only when it fails. The summary
# lines at the end (`python-3.12.1: 56 passed, 0 failed`, one per interpreter)
# and the total time are what CI reads; the exit status is 0 only when all pass.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/dirs.sh"
base="${BUILD_DIR:-$root/build}"
versions="${PYENV_ROOT:-$HOME/.pyenv}/versions"

# The newest installed patch release of each supported minor version, 2.7 first.
interpreters() {
  echo "$versions/2.7.18/bin/python2.7"
  for minor in $supported_minors; do
    [ "$minor" != 2.7 ] || continue
    local found
    found="$(ls -d "$versions/$minor".* 2>/dev/null | sort -V | tail -n 1 || true)"
    if [ -n "$found" ] && [ -x "$found/bin/python$minor" ]; then echo "$found/bin/python$minor"; fi
  done
}

seconds_since() { echo $(( $(date +%s) - $1 )); }

# Builds and runs the suites for one interpreter; adds its summary line.
run_one() {
  local python="$1" build="$2"; shift 2
  local log began status=0 version
  began="$(date +%s)"
  log="$(mktemp)"
  version="$("$python" -c 'import platform; print(platform.python_version())' 2>/dev/null || echo "at $python")"
  # Called in a condition, where set -e does not stop a function: each step is checked.
  if ! { PYTHON="$python" BUILD_DIR="$build" bash "$root/scripts/setup.sh" &&
         PYTHON="$python" BUILD_DIR="$build" bash "$root/scripts/build.sh" "$@"; } >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    echo "      the build failed (its output is above)"
    summaries+=("python-$version: not built")
    return 1
  fi
  echo "      built in $(seconds_since "$began") s, in $build"
  began="$(date +%s)"
  ctest --test-dir "$build" -j"$(nproc)" --output-on-failure >"$log" 2>&1 || status=1
  local total failed
  total="$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)"
  failed="$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -n 1)"
  [ -n "$total" ] || { total=0; failed=0; status=1; }
  if [ "$status" != 0 ]; then
    # What failed, with its output; the passing tests' lines are left out.
    grep -v -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$' "$log" || true
  fi
  rm -f "$log"
  echo "      $((total - failed)) passed, $failed failed in $(seconds_since "$began") s"
  summaries+=("python-$version: $((total - failed)) passed, $failed failed")
  return $status
}

# Runs each (interpreter, build folder) pair given as "python<TAB>build" lines.
run_all() {
  local pairs=() i=0
  mapfile -t pairs
  for pair in "${pairs[@]}"; do
    i=$((i + 1))
    local python="${pair%%$'\t'*}" build="${pair#*$'\t'}"
    echo "[$i/${#pairs[@]}] python $("$python" -c 'import platform; print(platform.python_version())' 2>/dev/null || echo "$python (does not run)")"
    run_one "$python" "$build" "$@" || status=1
  done
}

started="$(date +%s)"
summaries=()
status=0
if [ -n "${PYTHON:-${PYTHON2:-}}" ]; then
  python="${PYTHON:-$PYTHON2}"
  run_all "$@" < <(printf '%s\t%s\n' "$python" "${BUILD_DIR:-$(build_dir_for "$root/build" "$python")}")
else
  run_all "$@" < <(interpreters | while read -r python; do printf '%s\t%s\n' "$python" "$(build_dir_for "$base" "$python")"; done)
fi
echo
printf '%s\n' "${summaries[@]}"
echo "total time $(seconds_since "$started") s"
exit $status
