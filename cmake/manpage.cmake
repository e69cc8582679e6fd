# tarnock(1), made by help2man from the command's own --help and --version and
# the --help of every subcommand (cmake/man-help.sh), so that it is rebuilt
# whenever the command is; its exit status, environment, examples and see also
# sections are cmake/tarnock.h2m.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(WARNING "help2man not found: tarnock(1) is not built (Debian package help2man)")
  return()
endif()
find_program(GZIP gzip REQUIRED)

set(TARNOCK_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(TARNOCK_MAN_PAGE ${TARNOCK_MAN_DIR}/tarnock.1)
add_custom_command(
  OUTPUT ${TARNOCK_MAN_PAGE} ${TARNOCK_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNOCK_MAN_DIR}
  COMMAND ${CMAKE_COMMAND} -E env TARNOCK_PROGRAM=$<TARGET_FILE:tarnock_cli> TARNOCK_INSTANCE=man
          ${HELP2MAN} --no-info
          --name "helper routines for BASIC source text"
          --include ${PROJECT_SOURCE_DIR}/cmake/tarnock.h2m
          --output ${TARNOCK_MAN_PAGE} ${PROJECT_SOURCE_DIR}/cmake/man-help.sh
  COMMAND ${GZIP} -9nf -k ${TARNOCK_MAN_PAGE}
  DEPENDS tarnock_cli ${PROJECT_SOURCE_DIR}/cmake/man-help.sh ${PROJECT_SOURCE_DIR}/cmake/tarnock.h2m
  COMMENT "Generating tarnock(1) with help2man" VERBATIM)
add_custom_target(tarnock_man ALL DEPENDS ${TARNOCK_MAN_PAGE} ${TARNOCK_MAN_PAGE}.gz)
install(FILES ${TARNOCK_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)

if(TARNOCK_BUILD_TESTS)
  find_program(MAN man)
  if(MAN)
    add_test(NAME install.manpage COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/man_test.sh
                                          ${TARNOCK_MAN_PAGE} $<TARGET_FILE:tarnock_cli>)
    set_tests_properties(install.manpage PROPERTIES ENVIRONMENT "TARNOCK_INSTANCE=test-manpage")
  else()
    message(STATUS "man not found: the tarnock(1) test is left out (Debian package man-db)")
  endif()
endif()
