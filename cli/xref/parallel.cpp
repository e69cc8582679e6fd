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

// What reading one file gave: its messages, its status and, when it was read
// as source, its definitions and uses gathered for the index.
struct FileRecord {
    explicit FileRecord(const Index &index) : names(index.file_index()) {}
    std::string messages;
    int status = 0;
    bool source = false; // opened and not binary: the index takes the file
    FileIndex names;

    // Empty again, its memory kept for the next file.
    void clear() {
        messages.clear();
        status = 0;
        source = false;
        names.clear();
    }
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
        ModuleReader module(name, options, r.names);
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

// Runs make(i, slot) for items 0 to n - 1 on `threads` workers, each in the
// slot i % slots.size(), and take(i, slot) on the calling thread in the order
// of the items. Workers run at most slots.size() items ahead of the one
// taken; a slot is taken over, with its memory, by the item that many further
// on, so that the memory held at once stays bounded and is allocated once.
template <typename Slot, typename Make, typename Take>
void in_order(size_t n, unsigned threads, std::vector<Slot> &slots, Make &&make, Take &&take) {
    const size_t window = slots.size();
    std::vector<size_t> filled(window, SIZE_MAX); // the item each slot holds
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
            make(i, slots[i % window]);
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
    for (size_t i = 0; i < n; ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            done_cv.wait(lock, [&] { return filled[i % window] == i; });
        }
        take(i, slots[i % window]);
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken = i + 1;
        }
        room_cv.notify_all();
    }
    for (std::thread &w : workers)
        w.join();
}

} // namespace

int read_files_parallel(const std::vector<std::string> &files, const ReadOptions &read,
                        ReaderOptions options, Index &index, unsigned threads,
                        const std::function<void(size_t done)> &progress) {
    const size_t n = files.size();
    const size_t window = std::min(n, 8 * static_cast<size_t>(threads));
    std::vector<FileRecord> slots;
    slots.reserve(window);
    for (size_t k = 0; k < window; ++k)
        slots.emplace_back(index);
    int status = 0;
    in_order(
        n, threads, slots,
        [&](size_t i, FileRecord &r) {
            r.clear();
            read_file(files[i], read, options, r);
        },
        [&](size_t i, const FileRecord &r) {
            message(r.messages);
            if (r.source) index.take(static_cast<uint32_t>(i), r.names);
            progress(i + 1);
            status = std::max(status, r.status);
        });
    return status;
}

void write_parts(size_t n, unsigned threads,
                 const std::function<void(size_t part, Buffer &to)> &make) {
    if (n == 0) return;
    if (n == 1 || threads <= 1) {
        Buffer to;
        for (size_t i = 0; i < n; ++i) {
            to.clear();
            make(i, to);
            out().write(to.view());
        }
        return;
    }
    std::vector<Buffer> slots(std::min(n, 2 * static_cast<size_t>(threads)));
    in_order(
        n, threads, slots,
        [&](size_t i, Buffer &to) {
            to.clear();
            make(i, to);
        },
        [](size_t, const Buffer &to) { out().write(to.view()); });
}

} // namespace tarnock::cli::xref
