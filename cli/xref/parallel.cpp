#include "xref/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <sched.h>
#include <thread>

#include "output.hpp"
#include "tarnock/vb/files.hpp"

namespace tarnock::cli {

namespace {

// The number of CPUs this process may run on (its affinity mask), at least 1.
unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned jobs = 0; // -j; 0: one thread a usable CPU, up to most_by_default
// For most commands, beyond eight threads the reading gains nothing
// measurable and the waking of threads costs more than it gives (find over
// a tree takes twice as long on fifteen): -j goes further when asked.
size_t most_by_default = kMostThreads;

size_t default_threads() { return std::min<size_t>(usable_cpus(), most_by_default); }

} // namespace

void add_jobs_option(CLI::App *command, const char *most) {
    command
        ->add_option_function<unsigned>(
            "-j,--jobs", [](unsigned n) { jobs = n; },
            std::string("Use N threads (default: one for each CPU the command may run on, ") +
                most + ")")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
}

void allow_default_threads(size_t most) { most_by_default = std::max<size_t>(most, 1); }

unsigned most_threads() { return static_cast<unsigned>(jobs != 0 ? jobs : default_threads()); }

unsigned worker_threads(size_t items, size_t per_thread) {
    const size_t want = jobs != 0 ? jobs : default_threads();
    const size_t most = (items + per_thread - 1) / std::max<size_t>(per_thread, 1);
    return static_cast<unsigned>(std::max<size_t>(1, std::min(want, most)));
}

namespace xref {
using namespace vb;

void read_source(const std::string &name, const ReadOptions &read, ReaderOptions options,
                 SourceRecord &r) {
    LineReader reader;
    if (!reader.open(name)) {
        error_line(name + ": " + reader.error());
        r.status = kError;
        return;
    }
    if (read_as_binary(reader, name, read.text)) {
        report_binary(name);
        r.status = kLeftOut;
    } else {
        r.source = true;
        // The reader's working memory is the thread's, kept from file to
        // file: a record is held from its reading to its taking in, while
        // the reader needs its memory only for the reading.
        thread_local ModuleReader::Scratch scratch;
        ModuleReader module(name, options, r.names, &scratch);
        r.status = each_logical_line(
            name, reader, read.physical,
            [&](std::string_view text) { return !module.may_matter(text); },
            [&](const vb::LogicalLine &l) { module.line(l); });
    }
    if (!reader.error().empty()) {
        error_line(name + ": " + reader.error());
        r.status = kError;
    }
}

int read_sources_stream(
    const std::vector<std::string> &paths, const SourceOptions &sources, const ReadOptions &read,
    ReaderOptions options, Index &index, unsigned threads,
    const std::function<void(size_t done, size_t found, bool walked)> &progress) {
    // A file or a fault of the walk, with the file's number among the files.
    struct Entry {
        SourceItem item;
        uint32_t file = 0;
    };
    std::atomic<size_t> found{0};
    std::atomic<bool> walked{false};
    const auto produce = [&](const auto &push) {
        uint32_t files = 0;
        each_source(paths, sources, [&](SourceItem &&item) {
            const uint32_t file = item.fault ? 0 : files++;
            if (!item.fault) found.store(files, std::memory_order_relaxed);
            push(Entry{std::move(item), file});
        });
        walked.store(true, std::memory_order_release);
    };
    int status = 0;
    size_t done = 0;
    // The walk's fault, or the file's messages and status, in their turn.
    const auto in_turn = [&](const Entry &e, const SourceRecord &r) {
        if (e.item.fault) {
            error_line(e.item.line);
            status = std::max(status, e.item.status);
            return;
        }
        message(r.messages);
        status = std::max(status, r.status);
        const bool all = walked.load(std::memory_order_acquire);
        progress(++done, found.load(std::memory_order_relaxed), all);
    };
    if (threads <= 1) {
        // No threads: each file read and taken into the index as it is found.
        SourceRecord r(index);
        produce([&](Entry &&e) {
            if (!e.item.fault) {
                r.clear();
                index.add_file(e.item.file);
                read_source(e.item.file, read, options, r);
                if (r.source) index.take(e.file, r.names);
            }
            in_turn(e, r);
        });
        return status;
    }
    std::vector<SourceRecord> slots;
    const size_t window = 8 * static_cast<size_t>(threads);
    slots.reserve(window);
    for (size_t k = 0; k < window; ++k)
        slots.emplace_back(index);
    // Each file's names taken into the index's shards on any of the threads,
    // each shard's files in their order; the last part the file's messages
    // (and the walk's faults), its name given to the index.
    const size_t shards = index.shards();
    in_order_parts_stream<Entry>(
        threads, 16, shards + 1, slots, produce,
        [&](size_t, const Entry &e, SourceRecord &r) {
            r.clear();
            if (e.item.fault) return;
            // Each file's messages kept back and written as it is taken.
            divert_messages(&r.messages);
            read_source(e.item.file, read, options, r);
            divert_messages(nullptr);
            if (r.source) index.group(r.names);
        },
        [&](size_t part, size_t, const Entry &e, const SourceRecord &r) {
            if (part < shards) {
                if (r.source) index.take_shard(static_cast<unsigned>(part), e.file, r.names);
                return;
            }
            if (!e.item.fault) index.add_file(e.item.file);
            in_turn(e, r);
        });
    return status;
}

} // namespace xref
} // namespace tarnock::cli
