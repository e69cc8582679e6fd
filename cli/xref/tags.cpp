/*
 * Writes a finished index as a tags file. The header goes out first, then the index's sorted names
 * are walked and each shown definition becomes one line with its pattern, kind, scope and access.
 * Lines gather in one string that is handed to `write` in large pieces, so a single call can carry
 * many definitions.
 */
#include "xref/tags.hpp"

#include "tarnock/version.hpp"

namespace tarnock::cli::xref {
namespace {

// A threshold, not a limit: the buffer is tested after a whole line, so a piece can be longer but
// never splits a line.
constexpr size_t kChunk = 1 << 16; // bytes handed to `write` at a time

void header(const std::function<void(std::string_view)> &write) {
    write("!_TAG_FILE_FORMAT\t2\t/extended format; --format=1 will not append ;\" to lines/\n"
          "!_TAG_FILE_SORTED\t2\t/0=unsorted, 1=sorted, 2=foldcase/\n");
    std::string line;
    // Counts from 0 to Kind::control, so a kind added after control would get no description line.
    for (size_t k = 0; k <= static_cast<size_t>(Kind::control); ++k) {
        const auto kind = static_cast<Kind>(k);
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

} // namespace

void append_pattern(std::string_view text, std::string &to) {
    to += "/^";
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' && text[i] != '/') continue;
        to.append(text, from, i - from);
        to += '\\';
        // Starts the next run at the escaped character itself, not after it: "a/b" goes out as
        // "a", "\", "/b", giving /^a\/b$/.
        from = i;
    }
    to.append(text, from, text.size() - from);
    to += "$/";
}

void write_tags(const Index &index, const std::function<std::string(uint32_t file)> &path,
                const std::function<void(std::string_view)> &write) {
    header(write);
    std::string line;
    // The header declares sort order 2, foldcase, so the names must come in that order.
    for (uint32_t id : index.sorted_names()) {
        index.for_each_definition(id, [&](const Index::Def &d) {
            if (!index.shown(d)) return;
            line += d.spelling;
            line += '\t';
            line += path(d.file);
            line += '\t';
            append_pattern(d.text, line);
            // Puts the "_" before the closing "$/", so this must follow append_pattern() directly,
            // while those are the last two characters: /^Sub A($/ becomes /^Sub A(_$/.
            if (d.continued) line.insert(line.size() - 2, 1, '_');
            line += ";\"\t";
            line += kind_name(d.kind);
            line += "\tline:" + std::to_string(d.line);
            line += '\t';
            // Without a parent the scope is the module, under the module's kind; otherwise it is
            // module.parent, under the parent's kind.
            if (d.parent.empty()) {
                line += kind_name(d.module_kind);
                line += ':';
                line += d.module;
            } else {
                line += kind_name(d.parent_kind);
                line += ':';
                line += d.module;
                line += '.';
                line += d.parent;
            }
            line += "\taccess:";
            line += access_name(d.access);
            if (d.access == Access::private_) line += "\tfile:";
            if (!d.lib.empty()) {
                line += "\tlib:";
                line += d.lib;
            }
            line += '\n';
            if (line.size() >= kChunk) {
                write(line);
                line.clear();
            }
        });
    }
    // Hands over what stayed below kChunk, which may be nothing.
    write(line);
}

} // namespace tarnock::cli::xref
