# Remakes the import library of the 32-bit TARNOCK.DLL. The DLL exports its
# __stdcall routines under plain names (WEP), but a C or C++ caller refers to
# them by their decorated names (_WEP@4), so the import library must map each
# decorated name to the plain export. The decorations come from the objects'
# symbol tables.
#
# cmake -DNM=... -DDLLTOOL=... -DDEF=plain.def -DDLL=TARNOCK.DLL
#       -DIMPLIB=libTARNOCK.dll.a -DOBJECTS="a.obj|b.obj" -P windows-implib.cmake
# run in the folder of the import library.

string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
set(decorated)
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} --defined-only ${object} OUTPUT_VARIABLE symbols
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[ \t]T _[A-Za-z_][A-Za-z0-9_]*@[0-9]+" found "${symbols}")
  foreach(f IN LISTS found)
    string(REGEX REPLACE ".*T _" "" f "${f}")
    list(APPEND decorated ${f})
  endforeach()
endforeach()

file(READ ${DEF} def_text)
foreach(d IN LISTS decorated)
  string(REGEX REPLACE "@[0-9]+$" "" plain "${d}")
  string(REGEX REPLACE "\n([ \t]+)${plain}([ \t]+@)" "\n\\1${d}\\2" def_text "${def_text}")
endforeach()
set(decorated_def TARNOCK-decorated.def)
file(WRITE ${decorated_def} "${def_text}")
execute_process(COMMAND ${DLLTOOL} --kill-at --input-def ${decorated_def} --dllname ${DLL}
                        --output-lib ${IMPLIB}
                COMMAND_ERROR_IS_FATAL ANY)
