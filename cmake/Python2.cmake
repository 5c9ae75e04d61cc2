# Locates the Python 2.7 interpreter, its headers and its shared library.
# Default: the 2.7.18 build under ${PYENV_ROOT:-$HOME/.pyenv}/versions, found
# directly (pyenv's shims need not be on PATH). -DPYTHON2_EXECUTABLE=... picks another.

if(NOT PYTHON2_EXECUTABLE)
  if(DEFINED ENV{PYENV_ROOT} AND NOT "$ENV{PYENV_ROOT}" STREQUAL "")
    set(_pyenv_root "$ENV{PYENV_ROOT}")
  else()
    set(_pyenv_root "$ENV{HOME}/.pyenv")
  endif()
  set(PYTHON2_EXECUTABLE "${_pyenv_root}/versions/2.7.18/bin/python2.7"
      CACHE FILEPATH "The Python 2.7 interpreter the modules are built for")
endif()

if(NOT EXISTS "${PYTHON2_EXECUTABLE}")
  message(FATAL_ERROR "Python 2.7 interpreter not found at ${PYTHON2_EXECUTABLE}; "
                      "set -DPYTHON2_EXECUTABLE=/path/to/python2.7")
endif()

execute_process(
  COMMAND "${PYTHON2_EXECUTABLE}" -c
    "import sys, sysconfig; assert sys.version_info[:2] == (2, 7); print(sysconfig.get_paths()['include']); print(sysconfig.get_config_var('LIBDIR')); print(sysconfig.get_config_var('LDLIBRARY'))"
  OUTPUT_VARIABLE _py_out RESULT_VARIABLE _py_rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _py_rc EQUAL 0)
  message(FATAL_ERROR "${PYTHON2_EXECUTABLE} is not a Python 2.7 interpreter")
endif()
string(REPLACE "\n" ";" _py_out "${_py_out}")
list(GET _py_out 0 PYTHON2_INCLUDE_DIR)
list(GET _py_out 1 _py_libdir)
list(GET _py_out 2 _py_ldlib)
set(PYTHON2_LIBRARY "${_py_libdir}/${_py_ldlib}")
message(STATUS "Python 2.7: ${PYTHON2_EXECUTABLE} (${PYTHON2_INCLUDE_DIR})")

# Headers only, as system headers: their own warnings are not ours.
add_library(python2_headers INTERFACE)
target_include_directories(python2_headers SYSTEM INTERFACE "${PYTHON2_INCLUDE_DIR}")

# For programs that embed the interpreter (the C++ tests and benchmarks).
add_library(python2_embed INTERFACE)
target_link_libraries(python2_embed INTERFACE python2_headers "${PYTHON2_LIBRARY}")
set_property(TARGET python2_embed APPEND PROPERTY INTERFACE_LINK_OPTIONS "-Wl,-rpath,${_py_libdir}")
