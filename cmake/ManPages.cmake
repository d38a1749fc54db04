# Section 1 manual pages made at build time from each program's --help by
# help2man, gzipped the way Debian wants them (-9n: no name, no time stamp).
find_program(SEVRIN_HELP2MAN help2man)
if(NOT SEVRIN_HELP2MAN)
  message(WARNING "help2man not found (scripts/setup.sh installs it): no manual pages")
  return()
endif()

set(SEVRIN_MAN_DIR ${PROJECT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${SEVRIN_MAN_DIR})

# sevrin_man_page(TARGET NAME "one line" [INCLUDE file] [NO_VERSION_OPTION])
function(sevrin_man_page target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_VERSION_OPTION" "NAME;INCLUDE" "")
  set(page ${SEVRIN_MAN_DIR}/${target}.1)
  set(options --no-info "--name=${ARG_NAME}" "--output=${page}")
  set(depends ${target})
  if(ARG_INCLUDE)
    list(APPEND options "--include=${ARG_INCLUDE}")
    list(APPEND depends ${ARG_INCLUDE})
  endif()
  # Programs without --version: help2man would fail asking for it.
  if(ARG_NO_VERSION_OPTION)
    list(APPEND options "--version-string=${PROJECT_VERSION}")
  endif()
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${SEVRIN_HELP2MAN} ${options} $<TARGET_FILE:${target}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${depends}
    COMMENT "Manual page ${target}.1"
    VERBATIM)
  add_custom_target(man_${target} ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

sevrin_man_page(sevrin-bridge
  NAME "bridge a Dravix launch monitor to a golf simulator, without a window"
  INCLUDE ${PROJECT_SOURCE_DIR}/packaging/linux/sevrin-bridge.h2m)
sevrin_man_page(frp-hub
  NAME "pass Flight Relay Protocol messages between the programs of a venue"
  INCLUDE ${PROJECT_SOURCE_DIR}/packaging/linux/frp-hub.h2m)
sevrin_man_page(dravix-emulator
  NAME "play a Dravix launch monitor on this computer, for tests and demos"
  NO_VERSION_OPTION)
sevrin_man_page(sim-listener
  NAME "listen as a golf simulator and print every message received"
  NO_VERSION_OPTION)
if(TARGET sevrin)
  sevrin_man_page(sevrin
    NAME "bridge a Dravix launch monitor to a golf simulator, with a status window")
endif()
