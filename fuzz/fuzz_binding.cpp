// The binding model's reading and the workspace's binding over any bytes as
// two or three VB files (the first byte picks their kinds; a 0xFF byte ends a
// file). Every use lies in its file, in order, at a run of its name's bytes;
// every declaration a binding names exists; and the first file replaced by
// the rest of the input binds as a workspace loaded anew.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "tarnock/vb/workspace.hpp"

namespace {

using namespace tarnock::vb;
using tarnock::fuzz::check;

std::vector<std::string> all(const Workspace &ws) {
    std::vector<std::string> out;
    for (FileId f = 0; f < ws.file_limit(); ++f) {
        if (!ws.has_file(f)) continue;
        const FileModel &m = ws.model(f);
        check(ws.bindings(f).size() == m.uses.size(), "a binding for each use");
        uint32_t last = 0;
        for (uint32_t u = 0; u < m.uses.size(); ++u) {
            const NameUse &x = m.uses[u];
            check(x.offset + uint64_t{x.length} <= m.text.size() && x.length > 0,
                  "a use lies in its file");
            check(x.offset >= last, "uses in the order of the text");
            last = x.offset;
            check(x.qualifier == kNone || x.qualifier < u, "a qualifier comes before");
            const auto at = ws.use_at(f, m.place(x.offset).line, m.place(x.offset).column);
            check(at && *at == u, "a use is found at its place");
            const Target t = ws.binding(f, u);
            std::string s = m.name + ' ' + std::to_string(x.offset) + ' ' +
                            std::string(target_name(t.kind)) + ' ' + std::string(role_name(t.role));
            if (t.kind == Target::declaration) {
                check(ws.has_file(t.file) && t.decl < ws.model(t.file).decls.size(),
                      "a binding names a declaration");
                s += ' ' + ws.model(t.file).name + ' ' + std::to_string(t.decl);
            }
            out.push_back(std::move(s));
        }
        for (const Declaration &d : m.decls)
            check(d.scope == kNone || d.scope < m.decls.size(), "a scope is a declaration");
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static constexpr const char *kNames[] = {"a.bas", "B.cls", "c.frm", "d.ctl"};
    const uint8_t pick = data[0];
    std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<std::pair<std::string, std::string>> files;
    for (int k = 0; k < 3; ++k) {
        const size_t end = rest.find('\xFF');
        files.emplace_back(std::string("p/") + std::to_string(k) + kNames[(pick >> (2 * k)) & 3],
                           std::string(rest.substr(0, end)));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    Workspace ws;
    ws.load(files, 1);
    all(ws);
    // The first file replaced by the second's bytes, then as it was.
    files[0].second = files[1].second;
    ws.set_file(files[0].first, files[0].second);
    Workspace fresh;
    fresh.load(files, 1);
    check(all(ws) == all(fresh), "a replacement binds as a fresh load");
    return 0;
}
