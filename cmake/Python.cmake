# Locates the Python interpreter the modules are built for (2.7, or 3.9 to
# 3.13), its headers and its shared library. Default: the 2.7.18 build under
# ${PYENV_ROOT:-$HOME/.pyenv}/versions, found directly (pyenv's shims need not
# be on PATH). -DPYTHON_EXECUTABLE=... picks another (-DPYTHON2_EXECUTABLE
# is still taken). The interpreter is checked at every configure; one that does
# not work is dropped from the cache, so the next configure without the option
# starts afresh.

set(_py_supported "2.7;3.9;3.10;3.11;3.12;3.13")
set(_py_get_it
    "Get Python 2.7.18 (or a 3.9 to 3.13) with `PYTHON_CONFIGURE_OPTS=--enable-shared pyenv install 2.7.18` "
    "(https://github.com/pyenv/pyenv), or your distribution's python and python-dev packages "
    "where they exist; then pass -DPYTHON_EXECUTABLE=/path/to/python "
    "(or set PYTHON=/path/to/python for the scripts).")

if(PYTHON2_EXECUTABLE AND NOT PYTHON_EXECUTABLE)
  set(PYTHON_EXECUTABLE "${PYTHON2_EXECUTABLE}" CACHE FILEPATH "The Python interpreter the modules are built for")
endif()
unset(PYTHON2_EXECUTABLE CACHE)
if(NOT PYTHON_EXECUTABLE)
  if(DEFINED ENV{PYENV_ROOT} AND NOT "$ENV{PYENV_ROOT}" STREQUAL "")
    set(_pyenv_root "$ENV{PYENV_ROOT}")
  else()
    set(_pyenv_root "$ENV{HOME}/.pyenv")
  endif()
  set(PYTHON_EXECUTABLE "${_pyenv_root}/versions/2.7.18/bin/python2.7"
      CACHE FILEPATH "The Python interpreter the modules are built for")
endif()

# Stops the configure, first dropping the interpreter from the cache.
function(_python_unusable why)
  set(_bad "${PYTHON_EXECUTABLE}")
  unset(PYTHON_EXECUTABLE CACHE)
  string(REPLACE ";" "" _hint "${_py_get_it}")
  message(FATAL_ERROR "PYTHON_EXECUTABLE=${_bad}: ${why}.\n${_hint}\n"
                      "The value is not kept: the next configure without -DPYTHON_EXECUTABLE uses the default.")
endfunction()

if(NOT EXISTS "${PYTHON_EXECUTABLE}")
  _python_unusable("not found")
endif()

# The probe runs under any Python: the version comes first, so that another
# version is named rather than failing with a traceback.
execute_process(
  COMMAND "${PYTHON_EXECUTABLE}" -c
    "import sys; print('%d.%d' % sys.version_info[:2]); import sysconfig; print(sysconfig.get_paths()['include']); print(sysconfig.get_config_var('LIBDIR')); print(sysconfig.get_config_var('LDLIBRARY')); print(sysconfig.get_config_var('EXT_SUFFIX') or '.so'); print(sysconfig.get_config_var('MULTIARCH') or '')"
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
  _python_unusable("does not run as Python (${_py_rc})")
elseif(NOT _py_version IN_LIST _py_supported)
  _python_unusable("is Python ${_py_version}, not 2.7 or 3.9 to 3.13")
elseif(NOT _py_rc STREQUAL "0" OR _py_lines LESS 5)
  _python_unusable("is not a working Python ${_py_version} (its sysconfig cannot be read)")
endif()
set(PYTHON_VERSION "${_py_version}")
string(REGEX REPLACE "\\..*" "" PYTHON_MAJOR "${_py_version}")
list(GET _py_out 1 PYTHON_INCLUDE_DIR)
list(GET _py_out 2 _py_libdir)
list(GET _py_out 3 _py_ldlib)
# The file name ending Python 3 gives its extension modules (vorlith.cpython-312-x86_64-linux-gnu.so):
# another interpreter's tree is then not picked up by mistake. Python 2 knows only ".so".
list(GET _py_out 4 PYTHON_EXT_SUFFIX)
# Distributions may keep the library in a per-architecture directory below LIBDIR.
set(PYTHON_LIBRARY "${_py_libdir}/${_py_ldlib}")
if(NOT EXISTS "${PYTHON_LIBRARY}" AND _py_lines GREATER 5)
  list(GET _py_out 5 _py_multiarch)
  if(EXISTS "${_py_libdir}/${_py_multiarch}/${_py_ldlib}")
    set(_py_libdir "${_py_libdir}/${_py_multiarch}")
    set(PYTHON_LIBRARY "${_py_libdir}/${_py_ldlib}")
  endif()
endif()
if(NOT EXISTS "${PYTHON_INCLUDE_DIR}/Python.h")
  _python_unusable("has no headers (no Python.h in ${PYTHON_INCLUDE_DIR})")
endif()
if(NOT EXISTS "${PYTHON_LIBRARY}")
  _python_unusable("has no shared library (no ${PYTHON_LIBRARY}; build it with --enable-shared)")
endif()
message(STATUS "Python ${PYTHON_VERSION}: ${PYTHON_EXECUTABLE} (${PYTHON_INCLUDE_DIR})")

# Headers only, as system headers: their own warnings are not ours.
add_library(python_headers INTERFACE)
target_include_directories(python_headers SYSTEM INTERFACE "${PYTHON_INCLUDE_DIR}")

# For programs that embed the interpreter (the C++ tests and benchmarks).
add_library(python_embed INTERFACE)
target_link_libraries(python_embed INTERFACE python_headers "${PYTHON_LIBRARY}")
set_property(TARGET python_embed APPEND PROPERTY INTERFACE_LINK_OPTIONS "-Wl,-rpath,${_py_libdir}")
