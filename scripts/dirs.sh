# Sourced by the other scripts: which folder a build for an interpreter goes
# into. One tree per interpreter: build/ for 2.7, build-3.X/ for a 3.X, so a
# build for one never replaces the tree another one uses.

# "2.7", "3.12", ... of interpreter $1; empty when it does not run.
python_minor() { "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null || true; }

# The build folder for interpreter $2 below the base folder $1 (base/ itself
# for 2.7, base-3.X/ for a supported 3.X; base/ for anything else, whose
# configure then says what is wrong with it).
build_dir_for() {
  local minor
  minor="$(python_minor "$2")"
  case "$minor" in
    3.9|3.10|3.11|3.12|3.13) echo "$1-$minor" ;;
    *) echo "$1" ;;
  esac
}
