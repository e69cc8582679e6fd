/*
 * Describes the utility exports as a table, each row pairing a number and name with the signature
 * in text and the function's address.
 */
#include "frame/export_rows.hpp"

namespace tarnock::frame {

std::span<const TarnockExport> util_export_rows() {
    // Static, because the returned span only points at the rows and must outlive the call. The
    // compiler doesn't check the signature texts against the functions, so change both together.
    static const TarnockExport rows[] = {
        {2, "FINDEXACT", "HostArray list, int16* start, int16* count, HostString sought", "void",
         proc(&FINDEXACT)},
        {3, "INSTRB", "HostString text, HostString ch", "int16", proc(&INSTRB)},
        {9, "NO_SLASH", "HostString path", "HostString", proc(&NO_SLASH)},
        {10, "ADD_SLASH", "HostString path", "HostString", proc(&ADD_SLASH)},
        {11, "EXPANDTABS", "HostString line, int16* width", "HostString", proc(&EXPANDTABS)},
        {14, "INCOUNT", "HostString text, HostString ch", "int16", proc(&INCOUNT)},
        {16, "DISKROOM", "HostString path", "int32", proc(&DISKROOM)},
        {17, "PARSESTRING", "int16* position, HostString text, HostString delimiters", "HostString",
         proc(&PARSESTRING)},
    };
    return rows;
}

} // namespace tarnock::frame
