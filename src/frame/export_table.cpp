// tarnock_exports() and the lookups, served from the export table.
#include <array>
#include <string_view>

#include "tarnock.h"
#include "tarnock/exports.hpp"

namespace tarnock::frame {
namespace {

using exports::kExportCount;
using exports::kExports;

constexpr auto kArgumentTexts = [] {
    std::array<exports::ArgumentText, kExportCount> texts{};
    for (size_t i = 0; i < kExportCount; ++i)
        texts[i] = exports::argument_text(kExports[i]);
    return texts;
}();

// The table as the C ABI hands it out. The addresses are known once the
// library is loaded, so the rows are made at the first call.
const std::array<TarnockExport, kExportCount> &c_rows() {
    static const auto rows = [] {
        std::array<TarnockExport, kExportCount> out{};
        for (size_t i = 0; i < kExportCount; ++i) {
            const exports::Export &e = kExports[i];
            out[i] = {e.ordinal, e.name, kArgumentTexts[i].c_str(), exports::kind_name(e.result),
                      e.address()};
        }
        return out;
    }();
    return rows;
}

TarnockProc address_of(const exports::Export *e) { return e != nullptr ? e->address() : nullptr; }

} // namespace
} // namespace tarnock::frame

extern "C" TARNOCK_API const TarnockExport *tarnock_exports(size_t *count) {
    if (count != nullptr) *count = tarnock::exports::kExportCount;
    return tarnock::frame::c_rows().data();
}

extern "C" TARNOCK_API TarnockProc tarnock_proc_by_name(const char *name) {
    if (name == nullptr) return nullptr;
    return tarnock::frame::address_of(tarnock::exports::find(std::string_view(name)));
}

extern "C" TARNOCK_API TarnockProc tarnock_proc_by_ordinal(uint16_t ordinal) {
    return tarnock::frame::address_of(tarnock::exports::find(ordinal));
}

extern "C" TARNOCK_API const char *tarnock_module_name(void) { return "TARNOCK"; }

extern "C" TARNOCK_API const char *tarnock_module_description(void) {
    return "FENTRALOM Support Library";
}
