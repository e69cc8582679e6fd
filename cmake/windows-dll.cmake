# TARNOCK.DLL: module name, exports by name and ordinal and the shared section
# from src/frame/tarnock.def; the version resource from src/frame/tarnock.rc.
#
# The module-definition file lists every export. An export whose routine is
# not in the build yet (no row for it in an export_rows.cpp) is left out of
# the generated copy the linker reads, so that a partial tree still links.

set(TARNOCK_DEF_SOURCE ${PROJECT_SOURCE_DIR}/src/frame/tarnock.def)
set(TARNOCK_ROW_SOURCES
    ${PROJECT_SOURCE_DIR}/src/frame/frame_exports.cpp
    ${PROJECT_SOURCE_DIR}/src/basic/export_rows.cpp
    ${PROJECT_SOURCE_DIR}/src/util/export_rows.cpp)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${TARNOCK_DEF_SOURCE} ${TARNOCK_ROW_SOURCES})

set(built_exports)
foreach(rows_file IN LISTS TARNOCK_ROW_SOURCES)
  file(READ ${rows_file} rows)
  string(REGEX MATCHALL "proc\\(&[A-Za-z_][A-Za-z0-9_]*\\)" procs "${rows}")
  foreach(p IN LISTS procs)
    string(REGEX REPLACE "proc\\(&([A-Za-z0-9_]+)\\)" "\\1" name "${p}")
    list(APPEND built_exports ${name})
  endforeach()
endforeach()

file(READ ${TARNOCK_DEF_SOURCE} def_text)
string(REGEX MATCH "LIBRARY[ \t]+[A-Za-z0-9_]+" def_library "${def_text}")
string(REGEX MATCHALL "\n[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]+@[0-9]+" def_exports "${def_text}")
string(REGEX MATCH "\nSECTIONS[^;]*" def_sections "${def_text}")
set(def_out "${def_library}\nEXPORTS")
set(left_out)
foreach(line IN LISTS def_exports)
  string(REGEX REPLACE "^\n[ \t]+([A-Za-z0-9_]+)[ \t].*" "\\1" name "${line}")
  if(name MATCHES "^tarnock_" OR name IN_LIST built_exports)
    string(APPEND def_out "${line}")
  else()
    list(APPEND left_out ${name})
  endif()
endforeach()
string(APPEND def_out "${def_sections}")
if(left_out)
  message(STATUS "TARNOCK.DLL: not built yet, left out of the exports: ${left_out}")
endif()
set(TARNOCK_DEF ${CMAKE_BINARY_DIR}/TARNOCK.def)
file(CONFIGURE OUTPUT ${TARNOCK_DEF} CONTENT "${def_out}\n" @ONLY)

target_sources(tarnock PRIVATE ${TARNOCK_DEF})
set_target_properties(tarnock PROPERTIES OUTPUT_NAME TARNOCK PREFIX "" SUFFIX ".DLL")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # __stdcall exports under their plain names (WEP, not _WEP@4): the plain
  # names of the module-definition file resolve to the decorated symbols.
  target_link_options(tarnock PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
  add_custom_command(TARGET tarnock POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DDEF=${TARNOCK_DEF}
            -DDLL=$<TARGET_FILE_NAME:tarnock> -DIMPLIB=$<TARGET_LINKER_FILE_NAME:tarnock>
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:tarnock>,|>"
            -P ${PROJECT_SOURCE_DIR}/cmake/windows-implib.cmake
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:tarnock> VERBATIM)
endif()

# The DLL, its import library and the test programs in one folder, so that
# the programs find TARNOCK.DLL next to them.
set_target_properties(tarnock PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                                         ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
