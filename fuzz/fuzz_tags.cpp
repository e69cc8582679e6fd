// The tool's reading of a VB file into its index and the tags file written
// from it. Input: a flag byte, then the file's bytes. The flag's low 3 bits
// pick the file's extension, bit 3 makes the designer's controls
// definitions, bit 4 leaves out the procedures' own names (tags without
// --locals), bit 5 counts keywords as uses.
//
// Checked: every line of the tags file is whole and well formed (the name,
// this file, a /^...$/ pattern (or /^.../ cut at a CR), the kind's one letter, then name:value
// fields with no control byte), one line for each definition shown, and
// each name's places in the index in the order of their lines.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "tarnock/vb/index.hpp"
#include "tarnock/vb/lines.hpp"
#include "tarnock/vb/reader.hpp"
#include "tarnock/vb/tags.hpp"

namespace {

using tarnock::fuzz::check;
using namespace tarnock::vb;

constexpr const char *kNames[] = {"f.bas", "f.cls", "f.frm", "f.ctl",
                                  "f.bi",  "f.dsr", "f.pag", "f.dob"};

void read_into(Index &index, std::string_view name, std::string_view text, ReaderOptions options) {
    index.add_file(std::string(name));
    FileIndex gathered = index.file_index();
    ModuleReader module(name, options, gathered);
    tarnock::vb::for_each_logical_line(text,
                                       [&](const tarnock::vb::LogicalLine &l) { module.line(l); });
    index.take(0, gathered);
    index.finish();
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void check_tag_line(std::string_view line, std::string_view file) {
    const size_t name_end = line.find('\t');
    check(name_end != std::string_view::npos && name_end > 0, "a tag has a name");
    check(line.compare(name_end + 1, file.size() + 1, std::string(file) + '\t') == 0,
          "a tag's file is the file");
    // The pattern ends at the first "/" not escaped, as readers read it.
    const size_t pattern = name_end + 1 + file.size() + 1;
    check(line.compare(pattern, 2, "/^") == 0, "a tag's pattern starts /^");
    size_t end = pattern + 2;
    for (; end < line.size() && line[end] != '/'; ++end)
        end += line[end] == '\\' ? 1 : 0;
    check(end < line.size(), "a tag's pattern ends in /");
    const size_t fields = end + 1;
    check(line.compare(fields, 3, ";\"\t") == 0, "a tag's pattern is followed by ;\"");
    std::string_view rest = line.substr(fields + 3);
    check(rest.size() >= 1 && is_letter(rest[0]) && (rest.size() == 1 || rest[1] == '\t'),
          "a tag's kind is one letter");
    rest.remove_prefix(1);
    while (!rest.empty()) {
        check(rest[0] == '\t', "fields apart by tabs");
        rest.remove_prefix(1);
        const size_t end = std::min(rest.find('\t'), rest.size());
        const std::string_view field = rest.substr(0, end);
        const size_t colon = field.find(':');
        check(colon != std::string_view::npos && colon > 0, "a field is name:value");
        for (size_t i = 0; i < colon; ++i)
            check(is_letter(field[i]), "a field's name is letters");
        for (size_t i = colon + 1; i < field.size(); ++i) {
            const auto b = static_cast<unsigned char>(field[i]);
            check(b >= 0x20 && b != 0x7F, "a field's value has no control byte");
        }
        rest.remove_prefix(end);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flag = data[0];
    const std::string_view name = kNames[flag & 7];
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    const bool designer = (flag & 8) != 0, locals = (flag & 16) == 0, keywords = (flag & 32) != 0;

    Index tags(false, true);
    read_into(tags, name, text, ReaderOptions{false, false, designer, locals});
    std::string out;
    const std::vector<uint32_t> left_out = write_tags(
        tags, [&](uint32_t) { return std::string(name); },
        [&](std::string_view b) { out.append(b); });
    check(left_out.empty(), "no file left out");
    check(out.empty() || out.back() == '\n', "the tags file ends in a line end");
    size_t shown = 0;
    for (const uint32_t id : tags.sorted_names())
        tags.for_each_definition(id, [&](const Index::Def &d) { shown += tags.shown(d) ? 1 : 0; });
    size_t lines = 0;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        const std::string_view line(out.data() + at, end - at);
        check(line.find('\r') == std::string_view::npos, "no CR in a tag line");
        if (line.substr(0, 2) != "!_") {
            check_tag_line(line, name);
            ++lines;
        }
        at = end + 1;
    }
    check(lines == shown, "one tag line for each definition shown");

    Index xref(true, false);
    read_into(xref, name, text, ReaderOptions{true, keywords, designer});
    for (const uint32_t id : xref.sorted_names()) {
        uint64_t last = 0;
        uint32_t places = 0;
        xref.for_each_place(id, [&](const Index::Place &p) {
            check(p.file == 0 && p.line > last, "a name's places in the order of their lines");
            last = p.line;
            ++places;
        });
        check(places == xref.name(id).places && places <= xref.name(id).uses,
              "a name's places, at most one a use");
    }
    return 0;
}
