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

python2="${PYTHON2:-${PYENV_ROOT:-$HOME/.pyenv}/versions/2.7.18/bin/python2.7}"
if [ ! -x "$python2" ]; then
  echo "Python 2.7 not found at $python2 (set PYTHON2=/path/to/python2.7)" >&2
  exit 1
fi
