#!/usr/bin/env bash
# Sets up, builds and runs every suite (GoogleTest and Python unittest) through CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$@"
ctest --test-dir "${BUILD_DIR:-$root/build}" -j"$(nproc)" --output-on-failure
