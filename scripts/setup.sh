#!/usr/bin/env bash
# Installs what the build needs and is missing (Debian packages), and checks
# for the Python interpreter the modules are built for.
set -euo pipefail

# mypy: its stubtest checks the type stubs against the built modules.
packages=(cmake g++ make binutils libgtest-dev libpng-dev zlib1g-dev libbenchmark-dev mypy)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/dirs.sh"

# $PYTHON (or $PYTHON2) if set; else the interpreter the build is configured
# for, while it still works; else the default, 2.7.18.
cache="${BUILD_DIR:-$root/build}/CMakeCache.txt"
python="${PYENV_ROOT:-$HOME/.pyenv}/versions/2.7.18/bin/python2.7"
if [ -n "${PYTHON:-${PYTHON2:-}}" ]; then
  python="${PYTHON:-$PYTHON2}"
elif [ -f "$cache" ]; then
  configured="$(sed -n 's/^PYTHON_EXECUTABLE:[A-Z]*=//p' "$cache")"
  if [ -n "$configured" ] && [ -x "$configured" ] && supported "$(python_minor "$configured")"; then
    python="$configured"
  fi
fi
get_it="Get Python 2.7.18 (or a 3.9 to 3.13) with
  PYTHON_CONFIGURE_OPTS=--enable-shared pyenv install 2.7.18     (https://github.com/pyenv/pyenv)
or your distribution's python and python-dev packages where they exist,
then set PYTHON=/path/to/python if it is not at the path above."
if [ ! -x "$python" ]; then
  printf 'Python not found at %s.\n%s\n' "$python" "$get_it" >&2
  exit 1
fi
version="$(python_minor "$python")"
if ! supported "$version"; then
  if [ -n "$version" ]; then what="is Python $version, not 2.7 or 3.9 to 3.13"; else what="is not a working Python"; fi
  printf '%s %s.\n%s\n' "$python" "$what" "$get_it" >&2
  exit 1
fi
