# What the build spends its time on, and the settings that cut it without
# changing what the programs do. The figures behind each choice are in
# docs/performance.md ("Build and test time").

include(CheckLinkerFlag)

# Linking: about 90 programs, test programs and modules link the same large
# static libraries. GNU ld spends seconds on each; mold (or lld) a fraction
# of that. The first of them the compiler can drive is used.
option(HALVANE_FAST_LINKER "Link with mold, or lld when mold is missing" ON)
if(HALVANE_FAST_LINKER)
  foreach(linker mold lld)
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
