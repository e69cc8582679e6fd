// A tags file in the format Universal Ctags writes (extended format 2),
// sorted with the ASCII letters folded, for vim and other readers of ctags files.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnock/vb/index.hpp"

namespace tarnock::vb {

// Writes the header lines and one line per definition of a finished index:
// NAME<TAB>FILE<TAB>/^LINE$/;"<TAB>K<TAB>line:N, then the scope, access: and,
// for a module's private names, file: (K the kind's letter, field values
// escaped). `path` gives the name each file is written under; `write` takes
// the bytes. A file whose name holds a tab or a line end cannot be written
// in a tags file: its tags are left out, and the files left out returned.
std::vector<uint32_t> write_tags(const Index &index,
                                 const std::function<std::string(uint32_t file)> &path,
                                 const std::function<void(std::string_view)> &write);

// The tags file of write_tags() in pieces that can be made on several
// threads at once: the header, then the lines of the names, a range of
// sorted_names() at a time; written in order they give write_tags()'s bytes.
class TagWriter {
  public:
    // `path` as for write_tags(), asked here once for each file.
    TagWriter(const Index &index, const std::function<std::string(uint32_t file)> &path);
    // Appends the header lines.
    static void header(std::string &to);
    // Appends the lines of the names sorted_names()[from, to).
    void lines(size_t from, size_t to, std::string &out) const;
    // The files whose tags are left out, as write_tags() returns them.
    const std::vector<uint32_t> &left_out() const { return left_out_; }

  private:
    const Index &index_;
    std::vector<std::string> paths_;
    std::vector<uint8_t> fits_; // of each file
    std::vector<uint32_t> left_out_;
};

// The search pattern of a line: /^LINE$/ with "\" and "/" escaped, "_"
// put back at the end of a continued line; only the part before a CR, as
// /^PART/, where the line holds one.
void append_pattern(std::string_view line, bool continued, std::string &to);

} // namespace tarnock::vb
