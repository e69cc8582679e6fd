# Install rules (cmake --install BUILD --prefix PREFIX), the CMake package
# (find_package(Tarnock)), the pkg-config files and the tarnock(1) man page.
#
# Components, which the Debian packages follow:
#   runtime      libtarnock.so.1
#   development  the headers, the .so link, the C++ API, VB6 model and
#                MemoryHost libraries, the CMake package and the pkg-config files
#   tool         the tarnock command, its man page, the README and docs/
#   license      the licence under share/doc/tarnock (the Debian packages
#                carry it in their copyright files instead)

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The names consumers use, also for a build that takes this tree in with
# add_subdirectory().
set_target_properties(tarnock_core PROPERTIES EXPORT_NAME core)
set_target_properties(tarnock_memory_host PROPERTIES EXPORT_NAME memory_host)
set_target_properties(tarnock_vb PROPERTIES EXPORT_NAME vb)
add_library(Tarnock::tarnock ALIAS tarnock)
add_library(Tarnock::core ALIAS tarnock_core)
add_library(Tarnock::memory_host ALIAS tarnock_memory_host)
add_library(Tarnock::vb ALIAS tarnock_vb)

foreach(target tarnock tarnock_core tarnock_memory_host tarnock_vb)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
# The C++ headers need C++20; a consumer of them is built with it.
target_compile_features(tarnock_core INTERFACE cxx_std_20)
target_compile_features(tarnock_memory_host INTERFACE cxx_std_20)
target_compile_features(tarnock_vb INTERFACE cxx_std_20)

install(TARGETS tarnock EXPORT TarnockTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development)
install(TARGETS tarnock_core tarnock_vb tarnock_memory_host EXPORT TarnockTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")

# The CMake package: relocatable, since every path in it is relative to the
# directory it is installed in.
set(TARNOCK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarnock)
install(EXPORT TarnockTargets NAMESPACE Tarnock:: DESTINATION ${TARNOCK_CMAKE_DIR}
        FILE TarnockTargets.cmake COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TarnockConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/TarnockConfig.cmake
                              INSTALL_DESTINATION ${TARNOCK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarnockConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarnockConfig.cmake
              ${PROJECT_BINARY_DIR}/TarnockConfigVersion.cmake
        DESTINATION ${TARNOCK_CMAKE_DIR} COMPONENT development)

# pkg-config: the prefix is the one installed to (cmake --install --prefix
# may name another than the configured one), so the files are made at install
# time; the directories below it are the configured ones.
foreach(kind IN ITEMS INCLUDEDIR LIBDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(TARNOCK_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(TARNOCK_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(TARNOCK_PC_FILES tarnock tarnock-core tarnock-vb tarnock-memory-host)
set(TARNOCK_PC_PREFIX "@TARNOCK_PC_PREFIX@")
foreach(pc IN LISTS TARNOCK_PC_FILES)
  # First pass at configure time: everything but the prefix.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in
                 @ONLY)
  install(CODE "set(TARNOCK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in\"
               \"${PROJECT_BINARY_DIR}/pkgconfig/installed/${pc}.pc\" @ONLY)"
          COMPONENT development)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/installed/${pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT license)

if(TARGET tarnock_cli)
  # Installed anywhere but in a directory the dynamic linker searches, the
  # command finds the library relative to itself, so the prefix can be moved.
  file(RELATIVE_PATH tarnock_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  if(NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    set_target_properties(tarnock_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${tarnock_bin_to_lib}")
  endif()
  install(TARGETS tarnock_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT tool)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
          COMPONENT tool FILES_MATCHING PATTERN "*.md")
  include(${PROJECT_SOURCE_DIR}/cmake/manpage.cmake)
endif()
