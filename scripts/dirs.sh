# Sourced by the other scripts: which interpreters the modules build for, and
# which folder a build for one goes into. One tree per interpreter: build/ for
# 2.7, build-3.X/ for a 3.X, so a build for one never replaces the tree another
# one uses.

# The supported interpreters, as "major.minor".
supported_minors="2.7 3.9 3.10 3.11 3.12 3.13"

# Whether "major.minor" $1 is one of them.
supported() {
  local m
  for m in $supported_minors; do [ "$1" = "$m" ] && return 0; done
  return 1
}

# "2.7", "3.12", ... of interpreter $1; empty when it does not run.
python_minor() { "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null || true; }

# The build folder for interpreter $2 below the base folder $1 (base/ itself
# for 2.7, base-3.X/ for a supported 3.X; base/ for anything else, whose
# configure then says what is wrong with it).
build_dir_for() {
  local minor
  minor="$(python_minor "$2")"
  if [ "$minor" != 2.7 ] && supported "$minor"; then echo "$1-$minor"; else echo "$1"; fi
}
