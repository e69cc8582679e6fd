// The project and group file reader over arbitrary bytes: every entry is a
// piece of its own line, in line order, of the kinds its file may hold, with
// its control byte and its place as the path's bytes and a lexical
// normalisation of it say.
#include <filesystem>
#include <string>
#include <string_view>

#include "common.hpp"
#include "tarnock/vb/project.hpp"

using namespace tarnock::fuzz;
namespace vb = tarnock::vb;

namespace {

bool control(unsigned char b) { return b < 0x20 || b == 0x7F; }

// Where the path leads, by std::filesystem's reading: out when its lexical
// normal form begins with "..".
vb::PathPlace model_place(std::string_view path) {
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return vb::PathPlace::absolute;
    const bool letter = path.size() >= 2 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
    if (letter && path[1] == ':') return vb::PathPlace::absolute;
    std::string posix(path);
    for (char &c : posix)
        if (c == '\\') c = '/';
    const std::filesystem::path normal = std::filesystem::path(posix).lexically_normal();
    const bool up = !normal.empty() && *normal.begin() == "..";
    return up ? vb::PathPlace::outside : vb::PathPlace::inside;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const bool group = (in.byte() & 1) != 0;
    const std::string bytes = in.rest();
    const std::string_view text(bytes);

    vb::ProjectParser parser(text, group);
    vb::ProjectEntry e;
    size_t last_line = 0;
    size_t line_start = 0, line_number = 1; // the line of `line_start`
    while (parser.next(e)) {
        check(e.line > last_line, "entries in line order");
        last_line = e.line;
        check(group ? e.kind == vb::EntryKind::project : e.kind != vb::EntryKind::project,
              "entry kind of the file");
        const auto at = static_cast<size_t>(e.path.data() - text.data());
        check(e.path.data() >= text.data() && at + e.path.size() <= text.size(),
              "path within the bytes");
        // The path lies on the entry's line, after its '='.
        for (size_t lf; (lf = text.find('\n', line_start)) != std::string_view::npos && lf < at;) {
            line_start = lf + 1;
            ++line_number;
        }
        check(line_number == e.line, "line number");
        const size_t line_end = text.find('\n', line_start);
        check(line_end == std::string_view::npos || at + e.path.size() <= line_end,
              "path within its line");
        const size_t eq = text.find('=', line_start);
        check(eq < at && eq < line_end, "path after the '=' of its line");

        size_t first = std::string_view::npos;
        for (size_t i = 0; i < e.path.size() && first == std::string_view::npos; ++i)
            if (control(static_cast<unsigned char>(e.path[i]))) first = i;
        check(e.control == first, "first control byte");
        check(vb::path_place(e.path) == e.place, "place of the entry");
        check(e.place == model_place(e.path), "place by lexical normalisation");
        check(e.path.find(';') == std::string_view::npos, "path after the last ';'");
    }
    return 0;
}
