# The last install step: gives the installed control service the one
# capability it needs to count packets, CAP_NET_RAW for its AF_PACKET socket,
# as a file capability (cap_net_raw+ep), so that a service a user starts or
# that an activation starts counts without running as root.
#
# Runs inside `cmake --install` (included by the rule in HalvaneInstall.cmake,
# which sets HALVANE_SETCAP_CONFIGURED and HALVANE_CAPTURE_PROGRAM_PATH, the
# program's path relative to the prefix or absolute). HALVANE_SETCAP in the
# environment overrides the configured choice for one install:
#     HALVANE_SETCAP=OFF cmake --install build
#
# The capability is given when the installer may (its effective set holds
# CAP_SETFCAP: root, or a user granted it) and setcap is there. Otherwise the
# install still succeeds and one line says what to run. Never under DESTDIR:
# a staged file is packed by tools that drop extended attributes, so the
# package's post-install step has to give it.

# Quotes `text` for a POSIX shell when it holds anything but plain path
# characters, so that the printed command can be pasted as it is.
function(halvane_shell_quote text out)
  if(text MATCHES "^[A-Za-z0-9_./+:=@%-]+$")
    set(${out} "${text}" PARENT_SCOPE)
  else()
    string(REPLACE "'" "'\\''" escaped "${text}")
    set(${out} "'${escaped}'" PARENT_SCOPE)
  endif()
endfunction()

# True when this process may set file capabilities: CAP_SETFCAP (bit 31) in
# its effective set, which root has unless a container took it away.
function(halvane_may_set_file_capabilities out)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT EXISTS /proc/self/status)
    return()
  endif()
  file(STRINGS /proc/self/status effective REGEX "^CapEff:")
  if(NOT effective MATCHES "^CapEff:[ \t]*([0-9a-fA-F]+)$")
    return()
  endif()
  set(mask "${CMAKE_MATCH_1}")
  string(LENGTH "${mask}" length)
  if(length LESS 8)
    return()
  endif()
  # Bit 31 is the top bit of the eighth hex digit from the right.
  math(EXPR index "${length} - 8")
  string(SUBSTRING "${mask}" ${index} 1 digit)
  math(EXPR bit "0x${digit} & 8")
  if(bit)
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

function(halvane_grant_capture_capability)
  set(program "${HALVANE_CAPTURE_PROGRAM_PATH}")
  if(NOT IS_ABSOLUTE "${program}")
    set(program "${CMAKE_INSTALL_PREFIX}/${program}")
  endif()
  halvane_shell_quote("${program}" quoted)
  set(command "setcap cap_net_raw+ep ${quoted}")
  set(no_counting "broltctl will count no packets unless it runs as root, until someone runs as root: ${command}")

  set(enabled "${HALVANE_SETCAP_CONFIGURED}")
  set(origin "-DHALVANE_SETCAP=${enabled}")
  if(NOT "$ENV{HALVANE_SETCAP}" STREQUAL "")
    set(enabled "$ENV{HALVANE_SETCAP}")
    set(origin "HALVANE_SETCAP=${enabled} in the environment")
  endif()
  if(NOT enabled)
    message(NOTICE "Capture capability not given (${origin}): ${no_counting}")
    return()
  endif()

  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    message(NOTICE "Capture capability not given inside DESTDIR (packaging): after unpacking, run as root: ${command}")
    return()
  endif()

  if(NOT EXISTS "${program}")
    message(NOTICE "Capture capability not given: ${program} was not installed")
    return()
  endif()

  # Debian keeps setcap in /usr/sbin, which a user's PATH often lacks.
  find_program(setcap NAMES setcap PATHS /usr/sbin /sbin NO_CACHE)
  if(NOT setcap)
    message(NOTICE "Capture capability not given (setcap not found; package libcap2-bin): ${no_counting}")
    return()
  endif()

  halvane_may_set_file_capabilities(may)
  if(NOT may)
    message(NOTICE "Capture capability not given (this install runs without root or CAP_SETFCAP): ${no_counting}")
    return()
  endif()

  execute_process(COMMAND "${setcap}" cap_net_raw+ep "${program}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(STRIP "${output}" output)
    string(REPLACE "\n" "; " output "${output}")
    message(NOTICE "Capture capability not given (setcap failed: ${output}): ${no_counting}")
    return()
  endif()
  message(STATUS "Capture capability: gave ${program} cap_net_raw+ep, so the service counts packets without root")
endfunction()

halvane_grant_capture_capability()
