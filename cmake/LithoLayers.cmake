# The layer rule, kept by the compiler: a library's sources and the code
# above it see that library's headers and those of the libraries it links,
# nothing else. Each library's include root is a folder of its own in the
# build tree holding one link named after the library's source folder
# (build/include/base/base -> src/base), so `#include "base/atomic_file.h"`
# keeps its spelling while `#include "app/main_window.h"` from src/base finds
# no file. No target adds src/ itself.
include_guard(GLOBAL)

set(LITHO_LAYER_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/include)

# Makes (at configure time) the include root of src/<folder> and sets
# <out_var> to it.
function(litho_layer_include_root folder out_var)
  set(root ${LITHO_LAYER_INCLUDE_ROOT}/${folder})
  set(source ${PROJECT_SOURCE_DIR}/src/${folder})
  if(NOT IS_DIRECTORY ${source})
    message(FATAL_ERROR "litho_layer_include_root: no folder src/${folder}")
  endif()
  file(MAKE_DIRECTORY ${root})
  if(IS_SYMLINK ${root}/${folder})
    file(READ_SYMLINK ${root}/${folder} target)
    if(NOT target STREQUAL source)
      file(REMOVE ${root}/${folder})
    endif()
  endif()
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out_var} ${root} PARENT_SCOPE)
endfunction()

# Gives <target> (a library built from src/<folder>) its own headers as its
# include root, for its sources and for every target that links it. Extra
# folders after GENERATED hold headers made at configure time; each must
# itself hold only <folder>/... (for example generated/base/version.h).
function(litho_layer_headers target folder)
  cmake_parse_arguments(ARG "" "" "GENERATED" ${ARGN})
  litho_layer_include_root(${folder} root)
  target_include_directories(${target} PUBLIC ${root} ${ARG_GENERATED})
endfunction()

# A test that passes only when <source> fails to compile with the include
# directories that a source of <library> sees, and the compiler's message
# names <header> as not found; and a second test that compiles <control>
# (a right include) with the same flags, so that the first cannot pass by
# failing for another reason.
function(litho_layer_probe name library source header control)
  foreach(kind wrong right)
    set(probe litho_layer_probe_${name}_${kind})
    if(kind STREQUAL wrong)
      set(file ${source})
    else()
      set(file ${control})
    endif()
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${file})
    target_include_directories(${probe} PRIVATE
      $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
  endforeach()
  add_test(NAME layers.${name}
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DWRONG=litho_layer_probe_${name}_wrong
      -DRIGHT=litho_layer_probe_${name}_right
      -DHEADER=${header}
      -P ${PROJECT_SOURCE_DIR}/cmake/LithoLayerProbe.cmake)
  # One build at a time in the build folder.
  set_tests_properties(layers.${name} PROPERTIES
    LABELS layer_tests TIMEOUT 300 RESOURCE_LOCK litho_build_folder)
endfunction()
