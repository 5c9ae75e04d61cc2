# add_python_module(<target> <dotted.module.name> SOURCES ... [LIBS ...] [INTO <dir>])
# Builds an extension module into the importable tree at ${TREE_DIR}/<dotted/path><ext suffix>
# (the interpreter's own EXT_SUFFIX on Python 3, .so on Python 2)
# (or under <dir>, for modules only the tests import) whose only exported
# symbol is its initialiser: init<shortname> (Python 2) or PyInit_<shortname>
# (Python 3).
function(add_python_module target dotted)
  cmake_parse_arguments(ARG "" "INTO" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_INTO)
    set(ARG_INTO "${TREE_DIR}")
  endif()
  string(REPLACE "." ";" _parts "${dotted}")
  list(POP_BACK _parts _short)
  string(REPLACE ";" "/" _subdir "${_parts}")
  add_library(${target} MODULE ${ARG_SOURCES})
  set(_script "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports")
  python_init_symbol(_init "${_short}")
  file(WRITE "${_script}" "{ global: ${_init}; local: *; };\n")
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "${PYTHON_EXT_SUFFIX}" OUTPUT_NAME "${_short}"
    LIBRARY_OUTPUT_DIRECTORY "${ARG_INTO}/${_subdir}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE python_headers ${ARG_LIBS})
  target_link_options(${target} PRIVATE "-Wl,--version-script=${_script}")
  # The C++ runtime linked in: a module then loads no library of its own, so an
  # import that fails while the loader maps it leaves nothing half-loaded for the
  # next attempt to trip on. The sanitizers want the shared runtime they intercept.
  if(NOT WITH_SANITIZERS)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# python_init_symbol(<var> <shortname>): the name of a module's initialiser.
function(python_init_symbol var short)
  if(PYTHON_MAJOR STREQUAL "2")
    set(${var} "init${short}" PARENT_SCOPE)
  else()
    set(${var} "PyInit_${short}" PARENT_SCOPE)
  endif()
endfunction()

# tree_files(<dest subdir> <files...>): copies files (relative to the current
# source dir) into the importable tree; edits are picked up on the next build.
function(tree_files dest)
  foreach(f ${ARGN})
    get_filename_component(_name "${f}" NAME)
    configure_file("${CMAKE_CURRENT_SOURCE_DIR}/${f}" "${TREE_DIR}/${dest}/${_name}" COPYONLY)
  endforeach()
endfunction()
