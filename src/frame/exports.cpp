/*
 * Gathers the frame, basic and util export rows into one table sorted by ordinal, and answers the
 * listing and both lookups of the C interface from it. The table is built by the first call that
 * needs it and never changed afterwards, so row pointers handed out earlier stay good while the
 * library is loaded.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "frame/export_rows.hpp"

namespace tarnock::frame {
namespace {

constexpr size_t kMaxExports = 17;

struct Table {
    std::array<TarnockExport, kMaxExports> rows{};
    size_t count = 0;

    Table() {
        // Rows that no longer fit in kMaxExports are left out, so that constant has to grow with
        // the lists.
        for (auto part : {frame_export_rows(), basic_export_rows(), util_export_rows()})
            for (const TarnockExport &row : part)
                if (count < rows.size()) rows[count++] = row;
        std::sort(
            rows.begin(), rows.begin() + count,
            [](const TarnockExport &a, const TarnockExport &b) { return a.ordinal < b.ordinal; });
    }
};

const Table &table() {
    static const Table t;
    return t;
}

} // namespace
} // namespace tarnock::frame

using tarnock::frame::table;

extern "C" TARNOCK_API const TarnockExport *tarnock_exports(size_t *count) {
    if (count != nullptr) *count = table().count;
    return table().rows.data();
}

extern "C" TARNOCK_API TarnockProc tarnock_proc_by_name(const char *name) {
    if (name == nullptr) return nullptr;
    std::string_view wanted(name);
    const auto &t = table();
    // The match is exact, including case: "wep" does not find "WEP".
    for (size_t i = 0; i < t.count; ++i)
        if (wanted == t.rows[i].name) return t.rows[i].proc;
    return nullptr;
}

extern "C" TARNOCK_API TarnockProc tarnock_proc_by_ordinal(uint16_t ordinal) {
    const auto &t = table();
    for (size_t i = 0; i < t.count; ++i)
        if (t.rows[i].ordinal == ordinal) return t.rows[i].proc;
    return nullptr;
}

extern "C" TARNOCK_API const char *tarnock_module_name(void) { return "TARNOCK"; }

extern "C" TARNOCK_API const char *tarnock_module_description(void) {
    return "FENTRALOM Support Library";
}
