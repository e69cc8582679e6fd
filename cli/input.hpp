// Input of the line commands: files read as bytes, split into lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnock/memory_host.hpp"

namespace tarnock::cli {

struct InputFile {
    std::string name; // as given; "-" for standard input
    std::string bytes;
};

// Reads every file ("-", or no file at all, is standard input) before any
// output is made. On a missing or unreadable file prints one line on stderr
// and returns false.
bool read_inputs(const std::vector<std::string> &names, std::vector<InputFile> &out);

// Calls fn for each line of the file: a line ends at LF, and a CR in front of
// the LF is not part of it. A line longer than 65535 bytes is reported on
// stderr as FILE:LINE and left out; the return value is then false.
bool for_each_line(const InputFile &file,
                   const std::function<void(size_t number, std::string_view line)> &fn);

// A line made on the host for the routines of one line. When it goes, the
// line and every temporary string the routines made are freed, so the host
// does not grow from line to line.
struct LineString {
    MemoryHost &host;
    HostString handle;

    LineString(MemoryHost &h, std::string_view bytes) : host(h), handle(h.make(bytes)) {}
    ~LineString() {
        host.release(handle);
        host.reclaim_temporaries();
    }
    LineString(const LineString &) = delete;
    LineString &operator=(const LineString &) = delete;
};

} // namespace tarnock::cli
