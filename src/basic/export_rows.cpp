/*
 * Gives the frame a table of the BASIC line exports, each row pairing a number and name with its
 * parameter and result types as text and its entry point.
 */
#include "frame/export_rows.hpp"

namespace tarnock::frame {

std::span<const TarnockExport> basic_export_rows() {
    // Static storage keeps the returned span valid after the call.
    static const TarnockExport rows[] = {
        {4, "GETSTATEMENTS", "HostString line, HostArray statements", "int16",
         proc(&GETSTATEMENTS)},
        {5, "NSTATEMENTS", "HostString line", "int16", proc(&NSTATEMENTS)},
        {6, "HASTOKEN", "HostString text, HostString token", "int16", proc(&HASTOKEN)},
        {7, "RCASE", "int16 code", "int16", proc(&RCASE)},
        {8, "NEXTID", "int16* position, HostString line", "HostString", proc(&NEXTID)},
        {12, "NOCOMMENT", "HostString line", "HostString", proc(&NOCOMMENT)},
        {13, "INQUOTES", "int16* position, HostString line", "int16", proc(&INQUOTES)},
    };
    return rows;
}

} // namespace tarnock::frame
