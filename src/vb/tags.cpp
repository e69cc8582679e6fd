/*
 * Turns an index of definitions into the text of a tags file. write_tags sends the header lines
 * first, then has a TagWriter append tag lines, a batch of names at a time, to one buffer that it
 * passes on and empties as it fills. The TagWriter asks for the file paths once, at construction,
 * and settles there which files can be written at all, so that lines() only reads that state.
 * Files whose paths would break the line format get no tags, and those that had some to lose are
 * returned to the caller.
 */
#include "tarnock/vb/tags.hpp"

#include <algorithm>

#include "tarnock/version.hpp"

namespace tarnock::vb {
namespace {

constexpr size_t kChunk = 1 << 16; // bytes handed to `write` at a time

void header_lines(const std::function<void(std::string_view)> &write) {
    // The value 2 for sorting promises case-folded order, which readers may use for a binary
    // search. Nothing here sorts: the tag lines come in the order of sorted_names(), so the two
    // must agree.
    write("!_TAG_FILE_FORMAT\t2\t/extended format; --format=1 will not append ;\" to lines/\n"
          "!_TAG_FILE_SORTED\t2\t/0=unsorted, 1=sorted, 2=foldcase/\n");
    std::string line;
    for (const KindInfo &info : kKindTable) {
        if (info.scope_only) continue;
        const Kind kind = info.kind;
        line = "!_TAG_KIND_DESCRIPTION!VisualBasic\t";
        line += kind_letter(kind);
        line += ',';
        line += kind_name(kind);
        line += "\t/";
        line += kind_description(kind);
        line += "/\n";
        write(line);
    }
    write("!_TAG_OUTPUT_EXCMD\tpattern\t/number, pattern, mixed, or combineV2/\n"
          "!_TAG_OUTPUT_FILESEP\tslash\t/slash or backslash/\n"
          "!_TAG_OUTPUT_MODE\tu-ctags\t/u-ctags or e-ctags/\n"
          "!_TAG_PATTERN_LENGTH_LIMIT\t0\t/0 for no limit/\n"
          "!_TAG_PROGRAM_NAME\ttarnock\t/FENTRALOM Support Library/\n");
    line = "!_TAG_PROGRAM_VERSION\t";
    line += tarnock::version();
    line += "\t//\n";
    write(line);
}

// A field's value with a backslash, a tab, a line end and the other control
// bytes escaped, as readers of tags files take them back.
void append_value(std::string_view value, std::string &to) {
    for (const char c : value) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not compare below 0x20 and
        // are copied as they are.
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            to += "\\\\";
        } else if (b == '\t') {
            to += "\\t";
        } else if (b == '\r') {
            to += "\\r";
        } else if (b == '\n') {
            to += "\\n";
        } else if (b < 0x20 || b == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            // Two hex digits, high half first: 0x1B becomes \x1B.
            to += "\\x";
            to += kHex[b >> 4];
            to += kHex[b & 15];
        } else {
            to += c;
        }
    }
}

// Paths go into a tag line unescaped, so a tab would end the field early and a line end would
// split the line.
bool fits_in_tags(std::string_view file) {
    return file.find_first_of("\t\r\n") == std::string_view::npos;
}

} // namespace

void append_pattern(std::string_view text, bool continued, std::string &to) {
    // A CR inside the line ends the pattern there, without the "$": a
    // reader of the tags file may take it for a line end.
    const size_t cr = text.find('\r');
    const bool whole = cr == std::string_view::npos;
    if (!whole) text = text.substr(0, cr);
    to += "/^";
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' && text[i] != '/') continue;
        to.append(text, from, i - from);
        to += '\\';
        // The escaped character itself starts the next run: for "a/b" the loop appends "a" and a
        // backslash, and the last append adds "/b".
        from = i;
    }
    to.append(text, from, text.size() - from);
    if (whole && continued) to += '_';
    to += whole ? "$/" : "/";
}

TagWriter::TagWriter(const Index &index, const std::function<std::string(uint32_t file)> &path)
    : index_(index) {
    paths_.resize(index.files());
    fits_.resize(index.files());
    bool all_fit = true;
    for (uint32_t f = 0; f < paths_.size(); ++f) {
        paths_[f] = path(f);
        fits_[f] = fits_in_tags(paths_[f]) ? 1 : 0;
        all_fit = all_fit && fits_[f] != 0;
    }
    // With no path to leave out, the pass over all the definitions below is saved.
    if (all_fit) return;
    // The files left out that have a tag to leave out.
    std::vector<uint8_t> tagged(paths_.size(), 0);
    for (uint32_t id : index.sorted_names()) {
        index.for_each_definition(id, [&](const Index::Def &d) {
            if (index.shown(d)) tagged[d.file] = 1;
        });
    }
    for (uint32_t f = 0; f < paths_.size(); ++f)
        if (fits_[f] == 0 && tagged[f] != 0) left_out_.push_back(f);
}

void TagWriter::header(std::string &to) {
    header_lines([&to](std::string_view b) { to.append(b); });
}

// Appends to `line` without clearing it, and `to` may lie past the last name; write_tags relies on
// both.
void TagWriter::lines(size_t from, size_t to, std::string &line) const {
    const std::vector<uint32_t> &names = index_.sorted_names();
    for (size_t k = from; k < to && k < names.size(); ++k) {
        index_.for_each_definition(names[k], [&](const Index::Def &d) {
            if (!index_.shown(d) || fits_[d.file] == 0) return;
            line += d.spelling;
            line += '\t';
            line += paths_[d.file];
            line += '\t';
            append_pattern(d.text, d.continued, line);
            line += ";\"\t";
            line += kind_letter(d.kind);
            line += "\tline:" + std::to_string(d.line);
            line += '\t';
            // The scope is the innermost one, with its kind: a definition in parent P of module M
            // gets "M.P" under the parent's kind, one without a parent gets "M" under the module's
            // kind.
            line += kind_name(d.parent.empty() ? d.module_kind : d.parent_kind);
            line += ':';
            append_value(d.module, line);
            if (!d.parent.empty()) {
                line += '.';
                append_value(d.parent, line);
            }
            line += "\taccess:";
            line += access_name(d.access);
            // An empty "file:" field marks a tag as visible only within its own file.
            if (d.access == Access::private_) line += "\tfile:";
            if (!d.lib.empty()) {
                line += "\tlib:";
                append_value(d.lib, line);
            }
            line += '\n';
        });
    }
}

std::vector<uint32_t> write_tags(const Index &index,
                                 const std::function<std::string(uint32_t file)> &path,
                                 const std::function<void(std::string_view)> &write) {
    header_lines(write);
    const TagWriter writer(index, path);
    std::string line;
    // A few names at a time, written in blocks of about kChunk bytes.
    constexpr size_t kNames = 64;
    const size_t names = index.sorted_names().size();
    for (size_t k = 0; k < names; k += kNames) {
        writer.lines(k, k + kNames, line);
        // kChunk is a threshold, not a limit: the buffer is tested only after a whole batch of
        // names, so a block can be larger.
        if (line.size() >= kChunk) {
            write(line);
            line.clear();
        }
    }
    // The remainder, which is empty when there are no names or the last batch was just written, so
    // `write` must accept an empty block.
    write(line);
    return writer.left_out();
}

} // namespace tarnock::vb
