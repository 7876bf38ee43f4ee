# halvane_version_resource(TARGET [DESCRIPTION text] [ORIGINAL_NAME name]
#                          [INTERNAL_NAME name] [COMMENTS text])
# gives a program or library a version resource of its own: a VS_VERSIONINFO
# block (product "Halvane", version PROJECT_VERSION) placed in the
# ".halvane_version" section of the ELF file, where the version reader of
# winsys finds it, so that reading the version information of our own files
# works as it does for Windows files.
function(halvane_version_resource target)
  cmake_parse_arguments(ARG "" "DESCRIPTION;ORIGINAL_NAME;INTERNAL_NAME;COMMENTS" "" ${ARGN})
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "EXECUTABLE")
    set(file_type app)
    set(default_name ${target})
  elseif(kind STREQUAL "SHARED_LIBRARY" OR kind STREQUAL "MODULE_LIBRARY")
    set(file_type dll)
    set(default_name lib${target}.so)
  else()
    message(FATAL_ERROR "halvane_version_resource: ${target} is neither a program nor a shared library")
  endif()
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "Halvane ${target}")
  endif()
  if(NOT ARG_ORIGINAL_NAME)
    set(ARG_ORIGINAL_NAME ${default_name})
  endif()
  if(NOT ARG_INTERNAL_NAME)
    set(ARG_INTERNAL_NAME ${target})
  endif()
  string(TIMESTAMP year "%Y" UTC)
  string(MAKE_C_IDENTIFIER "halvane_version_resource_${target}" symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_resource.cpp)
  set(strings
    --string "CompanyName=Halvane"
    --string "FileDescription=${ARG_DESCRIPTION}"
    --string "FileVersion=${PROJECT_VERSION}"
    --string "InternalName=${ARG_INTERNAL_NAME}"
    --string "LegalCopyright=Copyright (C) ${year} Halvane"
    --string "OriginalFileName=${ARG_ORIGINAL_NAME}"
    --string "ProductName=Halvane"
    --string "ProductVersion=${PROJECT_VERSION}")
  if(ARG_COMMENTS)
    list(PREPEND strings --string "Comments=${ARG_COMMENTS}")
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND $<TARGET_FILE:mkversionres> --out ${out} --symbol ${symbol}
            --version ${PROJECT_VERSION} --type ${file_type} ${strings}
    DEPENDS mkversionres
    COMMENT "Version resource for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
