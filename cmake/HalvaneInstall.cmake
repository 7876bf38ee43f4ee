# The host installation (`cmake --install build [--prefix DIR]`), GNU layout:
#
#   bin/                      every program a user or the package runs, together:
#                             the programs look for each other in their own
#                             folder (winsys::toolsDirectory, the BroltCtl.exe
#                             name beside broltctl), so they are not split
#                             between bin and libexec
#                             and the modules they load (tarvex-desktop.so),
#                             found beside the program that loads them; a
#                             program with raised privileges (broltctl with
#                             its file capability) looks only here, in the
#                             folder configured at build time
#                             (winsys/privileges.h)
#   lib/libbrolt.so           the client library
#   include/brolt/            its public C headers
#   share/doc/halvane/        README and the architecture pages
#   share/halvane/examples/   the example script and driver CD
#
# The last step gives the installed broltctl the capture capability
# (cmake/InstallCaptureCapability.cmake).
#
# Included at the end of the top-level CMakeLists.txt, when every target
# exists, so that the capability step is the last install rule.

option(HALVANE_SETCAP "Give the installed broltctl cap_net_raw+ep at install time when allowed" ON)

# The program that receives file capabilities. The kernel starts it in
# secure-execution mode, where the dynamic loader ignores $ORIGIN run paths
# and LD_LIBRARY_PATH, so it must need no shared library of this project.
set(HALVANE_CAPTURE_PROGRAM broltctl)

# Directories whose targets are not delivered: tests, benchmarks, fuzzers.
set(_halvane_not_delivered
  ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/fuzz)

# The deliverables: programs and shared libraries built into build/bin
# outside the test, benchmark and fuzz folders. Build helpers such as
# mkversionres go elsewhere and are left out. Collected from the targets so
# that a new tool folder is installed without an edit here.
function(halvane_collect_deliverables directory programs_out libraries_out modules_out)
  set(programs "")
  set(libraries "")
  set(modules "")
  foreach(excluded IN LISTS _halvane_not_delivered)
    if(directory STREQUAL excluded)
      set(${programs_out} "" PARENT_SCOPE)
      set(${libraries_out} "" PARENT_SCOPE)
      set(${modules_out} "" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(output ${target} RUNTIME_OUTPUT_DIRECTORY)
      if(output STREQUAL CMAKE_RUNTIME_OUTPUT_DIRECTORY)
        list(APPEND programs ${target})
      endif()
    elseif(type STREQUAL "SHARED_LIBRARY")
      get_target_property(output ${target} LIBRARY_OUTPUT_DIRECTORY)
      if(output STREQUAL CMAKE_LIBRARY_OUTPUT_DIRECTORY)
        list(APPEND libraries ${target})
      endif()
    elseif(type STREQUAL "MODULE_LIBRARY")
      get_target_property(output ${target} LIBRARY_OUTPUT_DIRECTORY)
      if(output STREQUAL CMAKE_LIBRARY_OUTPUT_DIRECTORY)
        list(APPEND modules ${target})
      endif()
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    halvane_collect_deliverables(${subdirectory} sub_programs sub_libraries sub_modules)
    list(APPEND programs ${sub_programs})
    list(APPEND libraries ${sub_libraries})
    list(APPEND modules ${sub_modules})
  endforeach()
  set(${programs_out} ${programs} PARENT_SCOPE)
  set(${libraries_out} ${libraries} PARENT_SCOPE)
  set(${modules_out} ${modules} PARENT_SCOPE)
endfunction()

# The project's shared libraries that `target` loads: those it links
# directly or through any chain of static and interface libraries. A shared
# library's own private dependencies are inside it and are not followed.
function(halvane_project_shared_libraries target out)
  set(found "")
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()  # the system's libraries
    endif()
    get_target_property(type ${current} TYPE)
    if(NOT current STREQUAL target AND type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      list(APPEND found ${current})
      continue()
    endif()
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(item IN LISTS links)
      # A static library's private dependencies come as $<LINK_ONLY:name>.
      if(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
        set(item ${CMAKE_MATCH_1})
      endif()
      if(TARGET ${item})
        list(APPEND queue ${item})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

halvane_collect_deliverables(${PROJECT_SOURCE_DIR} _halvane_programs _halvane_libraries _halvane_modules)

# Run paths. The capability program gets none and must need no project
# library. Other programs that load one find it through $ORIGIN relative to
# their own folder: that survives `--prefix` at install time and DESTDIR
# staging, and these programs never run in secure-execution mode.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(_halvane_library_run_path "${CMAKE_INSTALL_FULL_LIBDIR}")
else()
  file(RELATIVE_PATH _halvane_bin_to_lib
    "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
  set(_halvane_library_run_path "$ORIGIN/${_halvane_bin_to_lib}")
endif()
foreach(program IN LISTS _halvane_programs)
  halvane_project_shared_libraries(${program} needed)
  if(program STREQUAL HALVANE_CAPTURE_PROGRAM)
    if(needed)
      message(FATAL_ERROR
        "${program} links the project's shared library ${needed}. It is installed with file "
        "capabilities, which start it in secure-execution mode where the loader ignores its "
        "run path: link that code statically instead.")
    endif()
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "")
  elseif(needed)
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "${_halvane_library_run_path}")
  endif()
endforeach()

# The installation tests install what the build made: all of it first.
if(TARGET install_tests)
  add_dependencies(install_tests ${_halvane_programs} ${_halvane_libraries} ${_halvane_modules})
endif()

install(TARGETS ${_halvane_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${_halvane_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(_halvane_modules)
  install(TARGETS ${_halvane_modules} LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET broltctl)
  # The name a registered LocalServer32 command line uses; a relative
  # symbolic link in the build tree, installed as the link itself.
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/BroltCtl.exe DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The PCI driver's descriptor files sit beside the programs, where
# installations copy them from.
install(FILES ${PROJECT_SOURCE_DIR}/platform/winsys/drivers/Pildex.SYS
              ${PROJECT_SOURCE_DIR}/platform/winsys/drivers/PILDEX.VXD
        DESTINATION ${CMAKE_INSTALL_BINDIR})

# The registry scripts the setup libraries' Install imports from the
# installer's current folder, the programs' folder.
if(TARGET Sorvalen)
  install(FILES ${PROJECT_SOURCE_DIR}/sorvalen/registry/Lmbrll.reg ${PROJECT_SOURCE_DIR}/sorvalen/registry/Svc9x.reg
          DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The library's public headers: the ten exports and the records they take.
# The C++ interface header (traffic_class_control.h) and the wire headers
# are the service's and the tests' business: they need winsys, which is not
# installed, and libbrolt.so exports none of their symbols.
install(FILES
  ${PROJECT_SOURCE_DIR}/brolt/include/brolt/brolt.h
  ${PROJECT_SOURCE_DIR}/brolt/include/brolt/brolt_records.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brolt)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/halvane/examples)

# Last: the capture capability, once broltctl is in place.
if(TARGET ${HALVANE_CAPTURE_PROGRAM})
  install(CODE "
set(HALVANE_SETCAP_CONFIGURED [==[${HALVANE_SETCAP}]==])
set(HALVANE_CAPTURE_PROGRAM_PATH [==[${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${HALVANE_CAPTURE_PROGRAM}>]==])
include([==[${CMAKE_CURRENT_LIST_DIR}/InstallCaptureCapability.cmake]==])
")
endif()
