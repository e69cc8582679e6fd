#include "sources.hpp"

#include <algorithm>

#include "commands.hpp"
#include "output.hpp"

namespace tarnock::cli::xref {

std::string extensions(std::initializer_list<vb::FileKind> kinds) {
    std::string list;
    for (const vb::FileType &t : vb::kFileTable) {
        if (std::find(kinds.begin(), kinds.end(), t.kind) == kinds.end()) continue;
        if (!list.empty()) list += ' ';
        list += t.extension;
    }
    return list;
}

int collect_sources(const std::vector<std::string> &paths, std::vector<std::string> &files,
                    const SourceOptions &options) {
    vb::SourceCollector collector(options);
    if (paths.empty()) collector.add_name("-");
    for (const std::string &p : paths)
        if (p == "-")
            collector.add_name(p);
        else
            collector.add(p);
    int status = 0;
    for (const vb::SourceError &e : collector.errors()) {
        std::string text = e.file;
        if (e.line != 0) text += ':' + std::to_string(e.line);
        text += ": ";
        text += e.message;
        if (e.fault == vb::SourceFault::outside) text += " (--strict-paths)";
        error_line(text);
        status = std::max(status, e.severity == vb::Severity::skipped ? kLeftOut : kError);
    }
    files.insert(files.end(), collector.files().begin(), collector.files().end());
    return status;
}

} // namespace tarnock::cli::xref
