/*
 * Turns command-line paths into source files and ready-made fault lines. Both entry points run the
 * paths through add_paths() into a vb::SourceCollector. collect_sources() lets the collector
 * finish, then prints the faults and appends the files, while each_source() gives it a sink that
 * passes on each file or fault as it is reported.
 */
#include "sources.hpp"

#include <algorithm>

#include "commands.hpp"
#include "output.hpp"

namespace tarnock::cli::xref {

// Walks the file table rather than `kinds`, so the table sets the order and a kind given twice
// adds nothing.
std::string extensions(std::initializer_list<vb::FileKind> kinds) {
    std::string list;
    for (const vb::FileType &t : vb::kFileTable) {
        if (std::find(kinds.begin(), kinds.end(), t.kind) == kinds.end()) continue;
        if (!list.empty()) list += ' ';
        list += t.extension;
    }
    return list;
}

namespace {

// FILE[:LINE]: message
std::string fault_line(const vb::SourceError &e) {
    std::string text = e.file;
    if (e.line != 0) text += ':' + std::to_string(e.line);
    text += ": ";
    text += e.message;
    if (e.fault == vb::SourceFault::outside) text += " (--strict-paths)";
    return text;
}

int fault_status(const vb::SourceError &e) {
    return e.severity == vb::Severity::skipped ? kLeftOut : kError;
}

void add_paths(const std::vector<std::string> &paths, vb::SourceCollector &collector) {
    if (paths.empty()) collector.add_name("-");
    for (const std::string &p : paths)
        if (p == "-")
            collector.add_name(p);
        else
            collector.add(p);
}

} // namespace

int collect_sources(const std::vector<std::string> &paths, std::vector<std::string> &files,
                    const SourceOptions &options) {
    vb::SourceCollector collector(options);
    add_paths(paths, collector);
    int status = 0;
    for (const vb::SourceError &e : collector.errors()) {
        error_line(fault_line(e));
        // The worst fault decides: one skipped file and one error give kError.
        status = std::max(status, fault_status(e));
    }
    // Runs even after faults, and keeps what `files` already held.
    files.insert(files.end(), collector.files().begin(), collector.files().end());
    return status;
}

void each_source(const std::vector<std::string> &paths, const SourceOptions &options,
                 const std::function<void(SourceItem &&item)> &each) {
    struct Sink final : vb::SourceSink {
        explicit Sink(const std::function<void(SourceItem &&)> &e) : each(e) {}
        void file(const std::string &name) override { each(SourceItem{name, false, {}, 0}); }
        void error(const vb::SourceError &e) override {
            each(SourceItem{{}, true, fault_line(e), fault_status(e)});
        }
        const std::function<void(SourceItem &&)> &each;
    } sink(each);
    // The collector gets a pointer to `sink`, so the sink is declared first and outlives it.
    vb::SourceCollector collector(options, &sink);
    add_paths(paths, collector);
}

} // namespace tarnock::cli::xref
