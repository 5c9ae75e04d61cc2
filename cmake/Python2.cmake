# Locates the Python 2.7 interpreter, its headers and its shared library.
# Default: the 2.7.18 build under ${PYENV_ROOT:-$HOME/.pyenv}/versions, found
# directly (pyenv's shims need not be on PATH). -DPYTHON2_EXECUTABLE=... picks another.
# The interpreter is checked at every configure; one that does not work is
# dropped from the cache, so the next configure without the option starts afresh.

set(_py_get_it
    "Get Python 2.7.18 with `PYTHON_CONFIGURE_OPTS=--enable-shared pyenv install 2.7.18` "
    "(https://github.com/pyenv/pyenv), or your distribution's python2.7 and python2.7-dev packages "
    "where they exist; then pass -DPYTHON2_EXECUTABLE=/path/to/python2.7 "
    "(or set PYTHON2=/path/to/python2.7 for the scripts).")

if(NOT PYTHON2_EXECUTABLE)
  if(DEFINED ENV{PYENV_ROOT} AND NOT "$ENV{PYENV_ROOT}" STREQUAL "")
    set(_pyenv_root "$ENV{PYENV_ROOT}")
  else()
    set(_pyenv_root "$ENV{HOME}/.pyenv")
  endif()
  set(PYTHON2_EXECUTABLE "${_pyenv_root}/versions/2.7.18/bin/python2.7"
      CACHE FILEPATH "The Python 2.7 interpreter the modules are built for")
endif()

# Stops the configure, first dropping the interpreter from the cache.
function(_python2_unusable why)
  set(_bad "${PYTHON2_EXECUTABLE}")
  unset(PYTHON2_EXECUTABLE CACHE)
  string(REPLACE ";" "" _hint "${_py_get_it}")
  message(FATAL_ERROR "PYTHON2_EXECUTABLE=${_bad}: ${why}.\n${_hint}\n"
                      "The value is not kept: the next configure without -DPYTHON2_EXECUTABLE uses the default.")
endfunction()

if(NOT EXISTS "${PYTHON2_EXECUTABLE}")
  _python2_unusable("not found")
endif()

# The probe runs under any Python: the version comes first, so that another
# version is named rather than failing with a traceback.
execute_process(
  COMMAND "${PYTHON2_EXECUTABLE}" -c
    "import sys; print('%d.%d' % sys.version_info[:2]); import sysconfig; print(sysconfig.get_paths()['include']); print(sysconfig.get_config_var('LIBDIR')); print(sysconfig.get_config_var('LDLIBRARY')); print(sysconfig.get_config_var('MULTIARCH') or '')"
  OUTPUT_VARIABLE _py_out ERROR_VARIABLE _py_err RESULT_VARIABLE _py_rc OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" _py_out "${_py_out}")
list(LENGTH _py_out _py_lines)
if(_py_lines GREATER 0)
  list(GET _py_out 0 _py_version)
else()
  set(_py_version "")
endif()
if(NOT _py_version MATCHES "^[0-9]+\\.[0-9]+$")
  if(_py_rc STREQUAL "0")
    set(_py_rc "it printed no version")
  elseif(_py_rc MATCHES "^[0-9]+$")
    set(_py_rc "exit status ${_py_rc}")
  endif()
  _python2_unusable("does not run as Python (${_py_rc})")
elseif(NOT _py_version STREQUAL "2.7")
  _python2_unusable("is Python ${_py_version}, not 2.7")
elseif(NOT _py_rc STREQUAL "0" OR _py_lines LESS 4)
  _python2_unusable("is not a working Python 2.7 (its sysconfig cannot be read)")
endif()
list(GET _py_out 1 PYTHON2_INCLUDE_DIR)
list(GET _py_out 2 _py_libdir)
list(GET _py_out 3 _py_ldlib)
# Distributions may keep the library in a per-architecture directory below LIBDIR.
set(PYTHON2_LIBRARY "${_py_libdir}/${_py_ldlib}")
if(NOT EXISTS "${PYTHON2_LIBRARY}" AND _py_lines GREATER 4)
  list(GET _py_out 4 _py_multiarch)
  if(EXISTS "${_py_libdir}/${_py_multiarch}/${_py_ldlib}")
    set(_py_libdir "${_py_libdir}/${_py_multiarch}")
    set(PYTHON2_LIBRARY "${_py_libdir}/${_py_ldlib}")
  endif()
endif()
if(NOT EXISTS "${PYTHON2_INCLUDE_DIR}/Python.h")
  _python2_unusable("has no headers (no Python.h in ${PYTHON2_INCLUDE_DIR})")
endif()
if(NOT EXISTS "${PYTHON2_LIBRARY}")
  _python2_unusable("has no shared library (no ${PYTHON2_LIBRARY}; build it with --enable-shared)")
endif()
message(STATUS "Python 2.7: ${PYTHON2_EXECUTABLE} (${PYTHON2_INCLUDE_DIR})")

# Headers only, as system headers: their own warnings are not ours.
add_library(python2_headers INTERFACE)
target_include_directories(python2_headers SYSTEM INTERFACE "${PYTHON2_INCLUDE_DIR}")

# For programs that embed the interpreter (the C++ tests and benchmarks).
add_library(python2_embed INTERFACE)
target_link_libraries(python2_embed INTERFACE python2_headers "${PYTHON2_LIBRARY}")
set_property(TARGET python2_embed APPEND PROPERTY INTERFACE_LINK_OPTIONS "-Wl,-rpath,${_py_libdir}")
