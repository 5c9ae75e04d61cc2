#!/usr/bin/env bash
# Installs what the build needs and is missing (Debian packages), and checks
# for the Python 2.7 interpreter the modules are built for.
set -euo pipefail

packages=(cmake g++ make binutils libgtest-dev libpng-dev zlib1g-dev libbenchmark-dev)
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

version_of() { "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null || true; }

# $PYTHON2 if set; else the interpreter the build is configured for, while it still works; else the default.
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${BUILD_DIR:-$root/build}/CMakeCache.txt"
python2="${PYENV_ROOT:-$HOME/.pyenv}/versions/2.7.18/bin/python2.7"
if [ -n "${PYTHON2:-}" ]; then
  python2="$PYTHON2"
elif [ -f "$cache" ]; then
  configured="$(sed -n 's/^PYTHON2_EXECUTABLE:[A-Z]*=//p' "$cache")"
  if [ -n "$configured" ] && [ -x "$configured" ] && [ "$(version_of "$configured")" = 2.7 ]; then
    python2="$configured"
  fi
fi
get_it="Get Python 2.7.18 with
  PYTHON_CONFIGURE_OPTS=--enable-shared pyenv install 2.7.18     (https://github.com/pyenv/pyenv)
or your distribution's python2.7 and python2.7-dev packages where they exist,
then set PYTHON2=/path/to/python2.7 if it is not at the path above."
if [ ! -x "$python2" ]; then
  printf 'Python 2.7 not found at %s.\n%s\n' "$python2" "$get_it" >&2
  exit 1
fi
version="$(version_of "$python2")"
if [ "$version" != 2.7 ]; then
  if [ -n "$version" ]; then what="is Python $version, not 2.7"; else what="is not a working Python 2.7"; fi
  printf '%s %s.\n%s\n' "$python2" "$what" "$get_it" >&2
  exit 1
fi
