#include "xref/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "output.hpp"

namespace tarnock::cli::xref {
namespace {

// The bytes of a recorded name or text: where they stand in the file's store.
struct Span {
    uint32_t at = 0, size = 0;
};

// What reading one file gave: its messages, its status and, when it was read
// as source, its definitions and uses in the order the reader reported them.
struct FileRecord {
    std::string messages;
    int status = 0;
    bool source = false; // opened and not binary: the index takes the file
    std::string store;   // the bytes every Span points into
    struct Def {
        Definition def; // its views are rebuilt from the spans when replayed
        Span name, module, parent, lib, text;
    };
    struct UseRecord {
        Span name;
        bool member = false;
        size_t line = 0, column = 0;
    };
    std::vector<Def> defs;
    std::vector<UseRecord> uses;
    // true for a definition, false for a use, in the order they came.
    std::vector<bool> order;

    // Empty again, its memory kept for the next file.
    void clear() {
        messages.clear();
        status = 0;
        source = false;
        store.clear();
        defs.clear();
        uses.clear();
        order.clear();
    }
};

// Every view of a Definition is recorded; a new field must be recorded too.
struct DefinitionFields {
    std::string_view name;
    Kind kind;
    Access access;
    std::string_view module;
    Kind module_kind;
    std::string_view parent;
    Kind parent_kind;
    std::string_view lib;
    size_t line, column;
    std::string_view text;
    bool continued;
};
struct UseFields {
    std::string_view name;
    bool member;
    size_t line, column;
};
static_assert(sizeof(Definition) == sizeof(DefinitionFields) && sizeof(Use) == sizeof(UseFields),
              "every field of Definition and Use is recorded");

class Recorder : public Sink {
  public:
    explicit Recorder(FileRecord &r) : r_(r) {}
    void definition(const Definition &d) override {
        FileRecord::Def rec{d,           keep(d.name), keep(d.module), keep(d.parent),
                            keep(d.lib), keep(d.text)};
        rec.def.name = rec.def.module = rec.def.parent = rec.def.lib = rec.def.text = {};
        r_.defs.push_back(rec);
        r_.order.push_back(true);
    }
    void use(const Use &u) override {
        r_.uses.push_back(FileRecord::UseRecord{keep(u.name), u.member, u.line, u.column});
        r_.order.push_back(false);
    }

  private:
    Span keep(std::string_view bytes) {
        const Span s{static_cast<uint32_t>(r_.store.size()), static_cast<uint32_t>(bytes.size())};
        r_.store.append(bytes);
        return s;
    }
    FileRecord &r_;
};

// One file read as read_sources reads it, its messages kept back.
void read_file(const std::string &name, const ReadOptions &read, ReaderOptions options,
               FileRecord &r) {
    divert_messages(&r.messages);
    LineReader reader;
    if (!reader.open(name)) {
        error_line(name + ": " + reader.error());
        r.status = kError;
        divert_messages(nullptr);
        return;
    }
    if (!read.text && (reader.binary() || binary_name(name))) {
        report_binary(name);
        r.status = kLeftOut;
    } else {
        r.source = true;
        Recorder recorder(r);
        ModuleReader module(name, options, recorder);
        r.status = each_logical_line(
            name, reader, read.physical,
            [&](std::string_view text) { return !module.may_matter(text); },
            [&](const vb::LogicalLine &l) { module.line(l); });
    }
    if (!reader.error().empty()) {
        error_line(name + ": " + reader.error());
        r.status = kError;
    }
    divert_messages(nullptr);
}

void replay(uint32_t file, const FileRecord &r, Index &index) {
    if (!r.source) return;
    index.set_file(file);
    const auto view = [&r](Span s) { return std::string_view(r.store).substr(s.at, s.size); };
    size_t d = 0, u = 0;
    for (const bool is_def : r.order) {
        if (is_def) {
            const FileRecord::Def &rec = r.defs[d++];
            Definition def = rec.def;
            def.name = view(rec.name);
            def.module = view(rec.module);
            def.parent = view(rec.parent);
            def.lib = view(rec.lib);
            def.text = view(rec.text);
            index.definition(def);
        } else {
            const FileRecord::UseRecord &rec = r.uses[u++];
            index.use(Use{view(rec.name), rec.member, rec.line, rec.column});
        }
    }
}

} // namespace

int read_files_parallel(const std::vector<std::string> &files, const ReadOptions &read,
                        ReaderOptions options, Index &index, unsigned threads,
                        const std::function<void(size_t done)> &progress) {
    const size_t n = files.size();
    // Workers run at most this many files ahead of the index, each file's
    // record in a slot of its own that the next file but `window` takes over
    // with its memory, so that the records held at once stay few and the
    // memory they need is allocated once.
    const size_t window = std::min(n, 8 * static_cast<size_t>(threads));
    std::vector<FileRecord> slots(window);
    std::vector<size_t> filled(window, SIZE_MAX); // the file each slot holds
    std::mutex mutex;
    std::condition_variable done_cv, room_cv;
    size_t next = 0, taken = 0;

    const auto work = [&] {
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> lock(mutex);
                room_cv.wait(lock, [&] { return next >= n || next < taken + window; });
                if (next >= n) return;
                i = next++;
            }
            FileRecord &r = slots[i % window];
            r.clear();
            read_file(files[i], read, options, r);
            {
                std::lock_guard<std::mutex> lock(mutex);
                filled[i % window] = i;
            }
            done_cv.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back(work);

    int status = 0;
    for (size_t i = 0; i < n; ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            done_cv.wait(lock, [&] { return filled[i % window] == i; });
        }
        const FileRecord &r = slots[i % window];
        message(r.messages);
        replay(static_cast<uint32_t>(i), r, index);
        progress(i + 1);
        status = std::max(status, r.status);
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken = i + 1;
        }
        room_cv.notify_all();
    }
    for (std::thread &w : workers)
        w.join();
    return status;
}

} // namespace tarnock::cli::xref
