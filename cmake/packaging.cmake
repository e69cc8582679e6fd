# Debian packages with CPack (cpack -G DEB, or scripts/package.sh), one per
# install component:
#   libtarnock1     runtime      the shared library, with its shlibs file
#   libtarnock-dev  development  headers, C++ API, VB6 model, MemoryHost, CMake and
#                                pkg-config files; depends on libtarnock1 (=)
#   tarnock         tool         the command and tarnock(1); depends on
#                                libtarnock1 (=)
# The dependencies on the system's libraries come from dpkg-shlibdeps. Each
# package carries its copyright file and changelog in /usr/share/doc/PACKAGE;
# those are installed only into the packages (EXCLUDE_FROM_ALL), so that a
# plain cmake --install leaves the licence in share/doc/tarnock alone.

set(TARNOCK_PACKAGE_CONTACT "The TARNOCK authors <tarnock@example.org>"
    CACHE STRING "Maintainer of the Debian packages: NAME <EMAIL>")

set(TARNOCK_DEB_RUNTIME libtarnock1)
set(TARNOCK_DEB_DEVELOPMENT libtarnock-dev)
set(TARNOCK_DEB_TOOL tarnock)
set(TARNOCK_DEB_RELEASE 1)

set(TARNOCK_DEB_COMPONENTS runtime development)
if(TARGET tarnock_cli)
  list(APPEND TARNOCK_DEB_COMPONENTS tool)
endif()

# copyright (machine-readable format) and changelog.Debian.gz of each package;
# the changelog names the source, tarnock, as Debian's do.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE tarnock_license)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" tarnock_license "${tarnock_license}")
string(REGEX REPLACE "\n+$" "" tarnock_license "${tarnock_license}")
string(REGEX REPLACE "\n\n" "\n.\n" tarnock_license "${tarnock_license}")
string(REGEX REPLACE "\n" "\n " tarnock_license " ${tarnock_license}")
string(TIMESTAMP tarnock_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP tarnock_copyright_year "%Y" UTC)
find_program(GZIP gzip REQUIRED)
foreach(component IN LISTS TARNOCK_DEB_COMPONENTS)
  string(TOUPPER ${component} upper)
  set(package ${TARNOCK_DEB_${upper}})
  set(dir ${PROJECT_BINARY_DIR}/debian/${package})
  file(WRITE ${dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tarnock

Files: *
Copyright: ${tarnock_copyright_year} The TARNOCK authors
License: Expat
${tarnock_license}
")
  file(WRITE ${dir}/changelog.Debian
"tarnock (${PROJECT_VERSION}-${TARNOCK_DEB_RELEASE}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${TARNOCK_PACKAGE_CONTACT}  ${tarnock_changelog_date}
")
  execute_process(COMMAND ${GZIP} -9nf ${dir}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${dir}/copyright ${dir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
  # The packages are not uploads to Debian, so their first changelog entry
  # closes no Debian bug.
  file(WRITE ${dir}/lintian-overrides
       "# Not an upload to the Debian archive: there is no bug to close.\n"
       "${package}: initial-upload-closes-no-bugs\n")
  install(FILES ${dir}/lintian-overrides RENAME ${package}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnock)
set(CPACK_PACKAGE_VENDOR "The TARNOCK authors")
set(CPACK_PACKAGE_CONTACT "${TARNOCK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${TARNOCK_DEB_COMPONENTS})
# CPack puts a summary other than its default in front of every package's
# description; each package here has a summary of its own.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARNOCK_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds libtarnock.so.1 of the command in the build tree; the
# dependency on libtarnock1 is the component dependency below.
get_target_property(tarnock_library_dir tarnock LIBRARY_OUTPUT_DIRECTORY)
if(NOT tarnock_library_dir)
  set(tarnock_library_dir ${PROJECT_BINARY_DIR})
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${tarnock_library_dir})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${TARNOCK_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file (only libtarnock1 has a shared library) and the ldconfig
# trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
file(WRITE ${PROJECT_BINARY_DIR}/debian/${TARNOCK_DEB_RUNTIME}/control/triggers
     "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/debian/${TARNOCK_DEB_RUNTIME}/control/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "helper routines for programs that work with BASIC source text
TARNOCK, the FENTRALOM Support Library, strips comments from lines of BASIC
source, tells whether a position lies inside a string literal, counts and
splits colon-separated statements, hands out the words of a line, tests for a
token, walks delimited fields, expands tabs and more. Every string belongs to
the calling host program, which the library reaches through one service entry
point.
.
This package contains the shared library with the C ABI.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${TARNOCK_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "helper routines for BASIC source text - development files
TARNOCK, the FENTRALOM Support Library, strips comments from lines of BASIC
source, counts and splits their statements, hands out their words and offers
string, path and disk helpers for programs that work with BASIC source text.
.
This package contains the C header, the C++20 API over byte views (a static
library that needs no host), the VB6 source model (a static library: the
definitions and uses of each name, projects and groups, tags files),
MemoryHost (an in-memory host), the CMake package (find_package(Tarnock)) and
the pkg-config files tarnock, tarnock-core, tarnock-vb and
tarnock-memory-host.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${TARNOCK_DEB_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "command-line tool for BASIC source files
The tarnock command strips the comments of BASIC source files, lists their
statements and words, finds tokens, cross-references every name of a tree of
sources, expands tabs, walks fields, reports free disk space and calls any
routine of the TARNOCK library (the FENTRALOM Support Library) directly.")

include(CPack)
