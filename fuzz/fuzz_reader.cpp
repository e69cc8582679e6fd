// The definition reader and the index of xref and tags over any bytes as a VB
// source file. The first byte picks the file's name (.bas, .frm, .cls, .ctl)
// and the reader's options; the rest is the file.
//
// Every name read stands at its line and column in the input, and a
// definition's text is its physical line; a reading without uses passes over
// lines only where they cannot matter, so it gives the same definitions; the
// index holds every definition and use once, its names in folded order, each
// found again by its spelling.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "tarnock/bytes.hpp"
#include "tarnock/vb/index.hpp"
#include "tarnock/vb/lines.hpp"
#include "tarnock/vb/name_scan.hpp"
#include "tarnock/vb/reader.hpp"

namespace {

using namespace tarnock::vb;
using tarnock::fuzz::check;

// Sits between the reader and the index: each definition and use is checked against the input's
// own lines, noted for the comparisons at the end, then passed on to the index. It holds only
// references to the lines and the index, so both must outlive it.
struct Checker : Sink {
    Checker(const std::vector<std::string_view> &lines, FileIndex &index)
        : lines_(lines), index_(index) {}

    // Line and column both count from 1, and each is checked before it is used as an index. A name
    // of 3 bytes at column 5 covers bytes 4 to 6, so its line needs at least 7 bytes.
    void at(std::string_view name, size_t line, size_t column) const {
        check(!name.empty(), "a name is not empty");
        check(line >= 1 && line <= lines_.size(), "a name's line is in the input");
        const std::string_view l = lines_[line - 1];
        check(column >= 1 && column - 1 + name.size() <= l.size(), "a name is in its line");
        check(l.substr(column - 1, name.size()) == name, "a name stands at its place");
    }
    void definition(const Definition &d) override {
        at(d.name, d.line, d.column);
        check(static_cast<size_t>(d.kind) < kKinds && static_cast<size_t>(d.parent_kind) < kKinds,
              "a kind is a kind");
        // Must come after at(), which has shown that d.line is within lines_.
        const std::string_view l = lines_[d.line - 1];
        check(d.continued ? tarnock::vb::continues(l) && d.text == l.substr(0, l.size() - 1)
                          : d.text == l,
              "a definition's text is its physical line");
        check(d.kind != Kind::parameter || !d.parent.empty(), "a parameter has its procedure");
        check((d.kind != Kind::field && d.kind != Kind::enumerator) || !d.parent.empty(),
              "a member has its block");
        // An owned copy, since full and bare are compared after both readings have ended. The
        // vectors compare element by element, so the order of the definitions counts as well as
        // their contents.
        defs.push_back(std::string(kind_name(d.kind)) + ' ' + std::string(d.name) + ' ' +
                       std::to_string(d.line) + ':' + std::to_string(d.column) + ' ' +
                       std::string(access_name(d.access)) + ' ' + std::string(d.module) + '.' +
                       std::string(d.parent) + ' ' + std::string(d.lib));
        index_.definition(d);
    }
    void use(const Use &u) override {
        at(u.name, u.line, u.column);
        // The block prefilter of find stops at or before every use's place.
        if (uses < 16 && !lines_.empty()) {
            const char *begin = lines_.front().data();
            const char *place = lines_[u.line - 1].data() + (u.column - 1);
            const std::string_view all(
                begin, static_cast<size_t>(lines_.back().data() + lines_.back().size() - begin));
            check(word_stop(all, u.name) <= static_cast<size_t>(place - begin),
                  "find's block prefilter stops before a use");
        }
        ++uses;
        index_.use(u);
    }

    std::vector<std::string> defs;
    size_t uses = 0;

  private:
    const std::vector<std::string_view> &lines_;
    FileIndex &index_;
};

// Each call makes its own ModuleReader, so two readings of the same input share no reader state.
void read(std::string_view file, std::string_view input, ReaderOptions options, Sink &sink) {
    ModuleReader reader(file, options, sink);
    tarnock::vb::for_each_logical_line(
        input, [&](const tarnock::vb::LogicalLine &line) { reader.line(line); });
}

// The direction of the fold matters to the order check: in upper case "AB" sorts before "A_", in
// lower case it would sort after it.
std::string folded(std::string_view s) {
    std::string f(s);
    for (char &c : f)
        c = static_cast<char>(tarnock::ascii_upper(static_cast<uint8_t>(c)));
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static constexpr const char *kFiles[] = {"dir/m.bas", "f.frm", "c.cls", "u.ctl"};
    // A first byte of 13 (8 + 4 + 1) reads the rest as f.frm with designer and locals on and
    // keywords off.
    const uint8_t flags = data[0];
    const std::string_view file = kFiles[flags & 3];
    const bool designer = (flags & 4) != 0, locals = (flags & 8) != 0, keywords = (flags & 16) != 0;
    const std::string_view input(reinterpret_cast<const char *>(data + 1), size - 1);

    // The physical lines as the logical line reader splits them.
    std::vector<std::string_view> lines;
    // A line end closes a line and opens none, so "a\n" gives one line and "a\n\nb" gives three,
    // the middle one empty.
    for (std::string_view rest = input; !rest.empty();) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A CR goes only together with the LF behind it; one at the very end of the input stays
        // part of its line.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
    }

    Index index(true, true);
    FileIndex file_index = index.file_index();
    Checker full(lines, file_index);
    read(file, input, ReaderOptions{true, keywords, designer, locals}, full);

    Index bare_index(false, false);
    FileIndex bare_file_index = bare_index.file_index();
    Checker bare(lines, bare_file_index);
    // designer and locals must match the first reading, because they decide which definitions are
    // reported.
    read(file, input, ReaderOptions{false, false, designer, locals}, bare);
    check(bare.defs == full.defs, "the same definitions without uses");
    check(bare.uses == 0, "no uses without uses");

    index.add_file(std::string(file));
    index.take(0, file_index);
    index.finish();
    size_t defs = 0, uses = 0;
    std::string last;
    bool first = true;
    for (uint32_t id : index.sorted_names()) {
        const Index::Name &n = index.name(id);
        const std::string name = folded(n.spelling);
        // Strictly less, so two entries that differ only in case fail here too.
        check(first || last < name, "the names in folded order, each once");
        first = false;
        last = name;
        uint32_t found = 0;
        check(index.find(n.spelling, found) && found == id, "a name is found by its spelling");
        defs += n.defs;
        uses += n.uses;
        check(n.shown == n.defs, "every definition shown");
        index.for_each_definition(id, [&](const Index::Def &d) {
            check(tarnock::vb::same_name(d.spelling, n.spelling), "a definition of its name");
            check(d.line >= 1 && d.line <= lines.size(), "a definition's line is in the input");
        });
        uint32_t places = 0, previous = 0;
        index.for_each_place(id, [&](const Index::Place &p) {
            check(p.file == 0 && p.line >= 1 && p.line <= lines.size(), "a place is in the input");
            check(p.line > previous, "a name's places one a line, in order");
            previous = p.line;
            ++places;
        });
        check(places == n.places && places <= n.uses, "a place for each line used");
    }
    // The sums over all names must meet what the Checker counted on the way in, so an entry lost
    // or doubled by the index shows here.
    check(defs == full.defs.size(), "every definition in the index");
    check(uses == full.uses, "every use in the index");
    return 0;
}
