# TARNOCK.DLL: module name, exports by name and ordinal and the shared section
# from src/frame/tarnock.def; the version resource from src/frame/tarnock.rc.

set(TARNOCK_DEF ${PROJECT_SOURCE_DIR}/src/frame/tarnock.def)
target_sources(tarnock PRIVATE ${TARNOCK_DEF})
set_target_properties(tarnock PROPERTIES OUTPUT_NAME TARNOCK PREFIX "" SUFFIX ".DLL")

# The automation host for VB6 and VBA callers, 32-bit and 64-bit: BSTRs and
# SAFEARRAYs through OLEAUT32.DLL, a part of Windows.
target_sources(tarnock PRIVATE ${PROJECT_SOURCE_DIR}/src/hosts/automation_host_win32.cpp)
target_link_libraries(tarnock PRIVATE oleaut32)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # __stdcall exports under their plain names (WEP, not _WEP@4): the plain
  # names of the module-definition file resolve to the decorated symbols.
  target_link_options(tarnock PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
  # The linker's import library would name the plain symbols, which no
  # caller of a __stdcall routine refers to; remake it with the decorated
  # names mapped to the plain exports.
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
