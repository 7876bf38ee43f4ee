# What the build spends its time on, and the settings that cut it without
# changing what the programs do. The figures behind each choice are in
# docs/performance.md ("Build and test time").

include(CheckLinkerFlag)

# Linking: about 90 programs, test programs and modules link the same large
# static libraries. GNU ld spends seconds on each; mold (or lld) a fraction
# of that. The first of them the compiler can drive is used. The sanitizer
# build's fixed-address programs go to lld first: mold (1.10) placed their
# read-only-after-relocation range on a page no segment maps, which the
# loader refuses, and spun for good on another such link.
option(HALVANE_FAST_LINKER "Link with mold, or lld when mold is missing" ON)
set(HALVANE_LINKER_ORDER mold lld)
if(HALVANE_SANITIZE)
  set(HALVANE_LINKER_ORDER lld mold)
endif()
if(HALVANE_FAST_LINKER)
  foreach(linker ${HALVANE_LINKER_ORDER})
    string(TOUPPER ${linker} upper)
    check_linker_flag(CXX -fuse-ld=${linker} HALVANE_LINKER_${upper})
    if(HALVANE_LINKER_${upper})
      add_link_options(-fuse-ld=${linker})
      message(STATUS "Linking with ${linker}")
      break()
    endif()
  endforeach()
endif()

# Debug information: most of a -g compile's time goes into writing it, and
# most of a link's into copying it. "lines" keeps the line tables (-g1), which
# is all that a sanitizer report, a backtrace or gdb's "where" needs; "none"
# drops it. Empty keeps what the build type gives.
set(HALVANE_DEBUG_INFO "" CACHE STRING "Debug information: empty (the build type's), lines (-g1) or none (-g0)")
set_property(CACHE HALVANE_DEBUG_INFO PROPERTY STRINGS "" lines none)
if(HALVANE_DEBUG_INFO STREQUAL "lines")
  add_compile_options(-g1)
elseif(HALVANE_DEBUG_INFO STREQUAL "none")
  add_compile_options(-g0)
elseif(NOT HALVANE_DEBUG_INFO STREQUAL "")
  message(FATAL_ERROR "HALVANE_DEBUG_INFO is '${HALVANE_DEBUG_INFO}': use lines, none or leave it empty")
endif()

# halvane_targets_below(DIR OUT): every target defined in DIR and the
# folders below it.
function(halvane_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    halvane_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# halvane_share_standard_headers(DIR...): with HALVANE_LIBRARY_PCH, the
# libraries below the folders take one precompiled header of the standard
# library (common/precompiled/standard_headers.h), built once. Libraries
# only: they are all position-independent, as the header must be; the
# programs' few files of their own parse the headers themselves.
# Off unless asked for (the sanitizer and fuzzing builds ask): with the
# header read first, GCC 12 at -O2 inlines std::string differently and
# reports false -Warray-bounds errors inside it, which break the
# warnings-as-errors build of correct code; unoptimised builds never run
# that check.
option(HALVANE_LIBRARY_PCH "Precompile the standard headers once for all libraries" OFF)
function(halvane_share_standard_headers)
  if(NOT HALVANE_LIBRARY_PCH)
    return()
  endif()
  set(folder ${PROJECT_SOURCE_DIR}/common/precompiled)
  add_library(halvane_standard_headers OBJECT ${folder}/standard_headers.cpp)
  target_precompile_headers(halvane_standard_headers PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${folder}/standard_headers.h>)
  foreach(dir ${ARGN})
    halvane_targets_below(${dir} targets)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      # A module that hides its symbols is compiled with other visibility
      # than the header, which clang refuses to mix.
      get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
      if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" AND NOT visibility
         AND NOT target STREQUAL "halvane_standard_headers")
        target_precompile_headers(${target} REUSE_FROM halvane_standard_headers)
      endif()
    endforeach()
  endforeach()
endfunction()
