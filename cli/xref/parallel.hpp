// Work on several threads with the result of one: items made on workers and
// taken on the calling thread in their order. The number of threads, the
// reading of the sources of xref and tags (each file read and its
// definitions and uses recorded on a worker, the records handed to the index
// in the order of the files, with each file's messages), and output made in
// parts and written in order.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.hpp"
#include "line_loop.hpp"
#include "output.hpp"
#include "tarnock/vb/index.hpp"
#include "tarnock/vb/reader.hpp"
#include "xref/sources.hpp"

namespace tarnock::cli {

// The threads a command uses where -j is not given: one a usable CPU, up to
// this many unless the command allows more.
constexpr size_t kMostThreads = 8;

// -j N / --jobs N on a command: the number of threads it may use; `most`
// tells in its help how many it uses at most by default.
void add_jobs_option(CLI::App *command, const char *most = "up to 8");

// Lets the default number of threads (no -j) go up to `most` usable CPUs,
// for a command whose work keeps gaining from more threads.
void allow_default_threads(size_t most);

// The threads for `items` items of which each thread is to have at least
// `per_thread`: the number -j gave, else one a usable CPU (up to eight, or
// what allow_default_threads() allows);
// never more than the items call for, at least 1. The one rule for a number
// of threads: every command that runs workers takes its number from here.
unsigned worker_threads(size_t items, size_t per_thread);

// Runs make(i, slot) for items 0 to n - 1 on `threads` workers, each in the
// slot i % slots.size(), and take(i, slot) on the calling thread in the order
// of the items. Workers run at most slots.size() items ahead of the one
// taken; a slot is taken over, with its memory, by the item that many further
// on, so that the memory held at once stays bounded and is allocated once.
// Each item made or taken wakes at most the one thread that can go on with
// it: the calling thread when it waits for that item (and a run after it),
// one worker when one waits for room. What the first make() or take() to
// fail throws (out of memory, say) is thrown again here once the workers
// have stopped, the items before it taken; a worker the system will not
// start leaves its items to the others.
template <typename Slot, typename Make, typename Take>
void in_order(size_t n, unsigned threads, std::vector<Slot> &slots, Make &&make, Take &&take) {
    const size_t window = slots.size();
    std::vector<size_t> filled(window, SIZE_MAX); // the item each slot holds
    std::mutex mutex;
    std::condition_variable done_cv, room_cv;
    size_t next = 0, taken = 0;
    // The calling thread waits for the item it is to take and for one some
    // way after it, so that it wakes once for a run of items, not for each.
    size_t wanted = SIZE_MAX, ahead = SIZE_MAX;
    unsigned waiting = 0; // workers waiting for room
    // What the first make() or take() to fail threw, and the first item not
    // to be taken (the one whose make() failed): no item is made after it,
    // and it is thrown again once the workers have stopped.
    std::exception_ptr failure;
    size_t failed_at = SIZE_MAX;
    const auto fail = [&](size_t item) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
            failed_at = std::min(failed_at, item);
            next = n;
        }
        room_cv.notify_all();
        done_cv.notify_all();
    };

    const auto work = [&]() noexcept {
        size_t i = 0;
        try {
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    if (next < n && next >= taken + window) {
                        ++waiting;
                        room_cv.wait(lock, [&] { return next >= n || next < taken + window; });
                        --waiting;
                    }
                    if (next >= n) {
                        // The others need not wait for room that will never come.
                        if (waiting > 0) room_cv.notify_all();
                        return;
                    }
                    i = next++;
                }
                make(i, slots[i % window]);
                bool wake;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    filled[i % window] = i;
                    wake = i == wanted || i == ahead;
                }
                if (wake) done_cv.notify_one();
            }
        } catch (...) {
            fail(i);
        }
    };
    std::vector<std::thread> workers;
    try {
        workers.reserve(threads);
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back(work);
    } catch (...) {
        // No memory or no thread to be had: the workers started so far go
        // on, or with none this thread makes each item itself.
    }
    try {
        for (size_t i = 0; i < n; ++i) {
            if (workers.empty()) {
                make(i, slots[i % window]);
            } else {
                // The items before a failed one were all begun: each is
                // taken as it comes.
                std::unique_lock<std::mutex> lock(mutex);
                if (filled[i % window] != i && failed_at > i) {
                    const size_t last = std::min(n - 1, i + (window - 1) / 2);
                    wanted = i;
                    ahead = last;
                    done_cv.wait(lock, [&] {
                        return failed_at <= i ||
                               (filled[i % window] == i &&
                                (filled[last % window] == last || failed_at <= last));
                    });
                    wanted = ahead = SIZE_MAX;
                }
                if (failed_at <= i) break;
            }
            take(i, slots[i % window]);
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mutex);
                taken = i + 1;
                wake = waiting > 0;
            }
            // One slot is free again: one worker can go on.
            if (wake) room_cv.notify_one();
        }
    } catch (...) {
        fail(0);
    }
    for (std::thread &w : workers)
        w.join();
    if (failure) std::rethrow_exception(failure);
}

// The threads a command may use at most: the number -j gave, else one a
// usable CPU (up to eight, or what allow_default_threads() allows);
// worker_threads() for items not counted yet.
unsigned most_threads();

namespace detail {

// What in_order_stream() and in_order_parts_stream() share with their
// producer, under `mutex`: the items pushed so far, whether every item is
// pushed, and what the first thread to fail threw (out of memory, say), on
// which the others stop and which is thrown again on the calling thread.
template <typename Item> struct Stream {
    std::mutex mutex;
    std::condition_variable work_cv; // the workers wait here, `idle` of them
    std::condition_variable done_cv; // the calling thread waits here when it is no worker
    std::deque<Item> items;          // every item pushed; an element stays where it is
    size_t count = 0;                // the items pushed
    bool ended = false;              // every item pushed
    unsigned idle = 0;
    std::exception_ptr failure;

    // Wakes every thread, to stop or to see the end.
    void wake_all() {
        work_cv.notify_all();
        done_cv.notify_all();
    }
    // Called in a handler: the exception handled kept if it is the first.
    void fail() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
        }
        wake_all();
    }
};

// The producer of in_order_stream() and in_order_parts_stream():
// produce(push) runs on a thread of its own and its items are handed to
// `s`, while the calling thread runs here(). A worker running work() is
// started for each `per_thread` items pushed, up to `threads` threads
// counting the calling thread when `caller_works`. Once every thread is
// done, a failure on any of them is thrown again; with no thread to spare
// for the producer, alone() does it all on the calling thread.
template <typename Item, typename Produce, typename Work, typename Here, typename Alone>
void run_stream(Stream<Item> &s, unsigned threads, size_t per_thread, bool caller_works,
                Produce &produce, Work &work, Here &here, Alone &alone) {
    per_thread = std::max<size_t>(per_thread, 1);
    const size_t here_works = caller_works ? 1 : 0;
    const auto worker = [&] {
        try {
            work();
        } catch (...) {
            s.fail();
        }
    };
    std::vector<std::thread> workers;
    bool more = true; // workers may still be started
    const auto producing = [&] {
        // Items handed over eight at a time (the first at once), so that the
        // producer seldom meets the workers' lock and wakes them seldom.
        std::vector<Item> batch;
        size_t pushed = 0;
        const auto hand_over = [&] {
            if (batch.empty()) return;
            bool wake;
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                // After a failure the rest are not wanted.
                if (!s.failure) {
                    for (Item &item : batch)
                        s.items.push_back(std::move(item));
                    s.count += batch.size();
                }
                wake = s.idle > 0;
            }
            batch.clear();
            if (wake) s.work_cv.notify_one();
        };
        try {
            produce([&](Item &&item) {
                batch.push_back(std::move(item));
                ++pushed;
                if (batch.size() >= 8 || pushed == 1) hand_over();
                const size_t running = workers.size() + here_works;
                if (more && running < threads && pushed > running * per_thread) {
                    try {
                        workers.emplace_back(worker);
                    } catch (const std::system_error &) {
                        // The work is left to the threads there are; with
                        // none, nothing can be made.
                        if (running == 0) throw std::bad_alloc();
                        more = false;
                    }
                }
            });
            hand_over();
        } catch (...) {
            s.fail();
        }
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.ended = true;
        }
        s.wake_all();
    };
    std::thread producer;
    try {
        producer = std::thread(producing);
    } catch (const std::system_error &) {
        // No thread to spare: the walk and the work on this one.
        alone();
        return;
    }
    try {
        here();
    } catch (...) {
        s.fail();
    }
    producer.join();
    for (std::thread &w : workers)
        w.join();
    if (s.failure) std::rethrow_exception(s.failure);
}

} // namespace detail

// As in_order(), for items not known in advance: produce(push) runs on a
// thread of its own and calls push(Item) for each item in their order, while
// make(i, item, slot) runs on the workers and take(i, item, slot) on the
// calling thread in the order of the items. A worker starts for each
// `per_thread` items pushed, up to `threads`; with `threads` 1 there are no
// threads and each item is made and taken as it is pushed. `slots` holds one
// slot at least.
template <typename Item, typename Slot, typename Produce, typename Make, typename Take>
void in_order_stream(unsigned threads, size_t per_thread, std::vector<Slot> &slots,
                     Produce &&produce, Make &&make, Take &&take) {
    const auto one_thread = [&] {
        size_t i = 0;
        produce([&](Item &&item) {
            make(i, item, slots.front());
            take(i, item, slots.front());
            ++i;
        });
    };
    if (threads <= 1) {
        one_thread();
        return;
    }
    const size_t window = slots.size();
    detail::Stream<Item> s;
    std::vector<size_t> filled(window, SIZE_MAX); // the item each slot holds
    size_t next = 0, taken = 0;
    size_t wanted = SIZE_MAX, ahead = SIZE_MAX;
    // Work for a worker: an item pushed with room for it, or the end of them.
    const auto can_go = [&] {
        return (next < s.count && next < taken + window) || (s.ended && next >= s.count) ||
               s.failure;
    };

    const auto run = [&] {
        for (;;) {
            size_t i;
            Item *item;
            {
                std::unique_lock<std::mutex> lock(s.mutex);
                if (!can_go()) {
                    ++s.idle;
                    s.work_cv.wait(lock, can_go);
                    --s.idle;
                }
                if (s.failure) return;
                if (next >= s.count) {
                    // The others need not wait for items that will never come.
                    if (s.idle > 0) s.work_cv.notify_all();
                    return;
                }
                i = next++;
                item = &s.items[i];
                // More to make, or the last made: another worker goes on.
                if (s.idle > 0 && can_go()) s.work_cv.notify_one();
            }
            make(i, *item, slots[i % window]);
            bool wake;
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                filled[i % window] = i;
                wake = i == wanted || i == ahead || (s.ended && i + 1 == s.count);
            }
            if (wake) s.done_cv.notify_one();
        }
    };
    // The calling thread takes the items in their order.
    const auto take_all = [&] {
        for (size_t i = 0;; ++i) {
            Item *item;
            {
                std::unique_lock<std::mutex> lock(s.mutex);
                if (filled[i % window] != i && !s.failure) {
                    // The item to take and one some way after it, pushed or
                    // not (the last when every item is pushed), so that a
                    // run of items wakes this thread once.
                    wanted = i;
                    ahead = i + (window - 1) / 2;
                    s.done_cv.wait(lock, [&] {
                        if (s.failure || (s.ended && i >= s.count)) return true;
                        const size_t last = s.ended ? std::min(ahead, s.count - 1) : ahead;
                        return filled[i % window] == i && filled[last % window] == last;
                    });
                    wanted = ahead = SIZE_MAX;
                }
                // Every item taken, or a thread failed.
                if (s.failure || filled[i % window] != i) return;
                item = &s.items[i];
            }
            take(i, *item, slots[i % window]);
            bool wake;
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                taken = i + 1;
                wake = s.idle > 0;
            }
            // One slot is free again: one worker can go on.
            if (wake) s.work_cv.notify_one();
        }
    };
    detail::run_stream(s, threads, per_thread, false, produce, run, take_all, one_thread);
}

// Runs make(i, item, slot) for each item, in the slot i % slots.size(), and
// take(part, i, item, slot) for each of `parts` parts of each item: each part
// takes the items in their order, one at a time, and different parts run at
// once; a part is taken in preference to a new item made, and a slot is
// taken over, with its memory, by the item slots.size() further on once
// every part has taken its item, so that the memory held at once stays
// bounded. The items are not known in advance: as in in_order_stream(),
// produce(push) runs on a thread of its own and calls push(Item) for each
// item in their order. The calling thread is one of the threads, another
// started for each `per_thread` items pushed, up to `threads`. With
// `threads` 1 there are no threads: each item is made and its parts taken as
// it is pushed.
template <typename Item, typename Slot, typename Produce, typename Make, typename Take>
void in_order_parts_stream(unsigned threads, size_t per_thread, size_t parts,
                           std::vector<Slot> &slots, Produce &&produce, Make &&make, Take &&take) {
    if (parts == 0) return;
    const auto one_thread = [&] {
        size_t i = 0;
        produce([&](Item &&item) {
            make(i, item, slots.front());
            for (size_t p = 0; p < parts; ++p)
                take(p, i, item, slots.front());
            ++i;
        });
    };
    if (threads <= 1) {
        one_thread();
        return;
    }
    const size_t window = slots.size();
    detail::Stream<Item> s;
    std::vector<size_t> filled(window, SIZE_MAX); // the item each slot holds
    std::vector<size_t> part_next(parts, 0);      // the next item of each part
    std::vector<char> busy(parts, 0);             // a thread takes the part
    size_t next = 0, taken = 0, turn = 0;

    // Every thread, the calling one too, waits on the one condition variable
    // for a part to take, an item to make or the end.
    const auto run = [&] {
        std::unique_lock<std::mutex> lock(s.mutex);
        while (!s.failure) {
            // A part whose next item is ready, the parts taken in turns so
            // that none waits behind the others.
            size_t p = parts;
            for (size_t k = 0; k < parts; ++k) {
                const size_t q = (turn + k) % parts;
                const size_t i = part_next[q];
                if (!busy[q] && i < s.count && filled[i % window] == i) {
                    p = q;
                    break;
                }
            }
            if (p < parts) {
                turn = p + 1;
                busy[p] = 1;
                // The part's items one after the other while they are ready,
                // so that what the part builds stays in this thread's cache.
                for (size_t i = part_next[p];; ++i) {
                    Item &item = s.items[i];
                    lock.unlock();
                    take(p, i, item, slots[i % window]);
                    lock.lock();
                    part_next[p] = i + 1;
                    const size_t least = *std::min_element(part_next.begin(), part_next.end());
                    // A slot free again, or the end: the others can go on.
                    if ((least > taken || (s.ended && least == s.count)) && s.idle > 0)
                        s.work_cv.notify_all();
                    taken = least;
                    if (i + 1 >= s.count || filled[(i + 1) % window] != i + 1 || s.failure) break;
                }
                busy[p] = 0;
                continue;
            }
            if (next < s.count && next < taken + window) {
                const size_t i = next++;
                Item &item = s.items[i];
                lock.unlock();
                make(i, item, slots[i % window]);
                lock.lock();
                filled[i % window] = i;
                // Its parts for the others to take.
                if (s.idle > 0) s.work_cv.notify_all();
                continue;
            }
            if (s.ended && taken == s.count) return;
            ++s.idle;
            s.work_cv.wait(lock);
            --s.idle;
        }
    };
    detail::run_stream(s, threads, per_thread, true, produce, run, run, one_thread);
}

namespace xref {

// What reading one source file gave: its messages when they were kept back,
// its status and, when it was read as source, its definitions and uses
// gathered for the index.
struct SourceRecord {
    explicit SourceRecord(const vb::Index &index) : names(index.file_index()) {}
    std::string messages;
    int status = 0;
    bool source = false; // opened and not binary: the index takes the file
    vb::FileIndex names;

    // Empty again, its memory kept for the next file.
    void clear() {
        messages.clear();
        status = 0;
        source = false;
        names.clear();
    }
};

// The one reading of a source file for xref and tags: opened, left out as
// binary by read_as_binary(), its logical lines read into r.names; its
// failures reported (as messages; the caller may divert them) and its
// status in r.status.
void read_source(const std::string &name, const ReadOptions &read, vb::ReaderOptions options,
                 SourceRecord &r);

// Reads every file PATHS stand for into the index as read_source() does,
// one after the other as the walk finds them (each_source()), the walk on a
// thread of its own and the files on up to `threads` threads: each file
// named in the index (add_file()) with its place among the files as its
// number, its messages written in the files' order and the walk's faults in
// their place among them, the result of one thread. Calls progress(done,
// found, walked) as each file is taken into the index: `found` the files
// the walk has found so far, all of them when `walked`. Returns the worst
// status of the files and of the faults.
int read_sources_stream(
    const std::vector<std::string> &paths, const SourceOptions &sources, const ReadOptions &read,
    vb::ReaderOptions options, vb::Index &index, unsigned threads,
    const std::function<void(size_t done, size_t found, bool walked)> &progress);

// Writes parts 0 to n - 1 on the calling thread's out() (or through
// `write`), in order, each made by make(part, to) into an empty buffer on one
// of up to `threads` workers, a few parts ahead of the one written, and
// written on the calling thread.
void write_parts(size_t n, unsigned threads,
                 const std::function<void(size_t part, Buffer &to)> &make,
                 const std::function<void(std::string_view bytes)> &write = {});

// As write_parts(), for parts quick to make whose writing takes longer: each
// part is written from the thread that made it (the calling one among them)
// once the parts before it are, so that it goes out from the cache it was
// made in. make() runs on any of the threads at once, the writes one at a
// time in the order of the parts; a thread holds one part at most. What the
// first make() or write to fail throws is thrown again once the threads have
// stopped, the parts before it written.
void write_parts_where_made(size_t n, unsigned threads,
                            const std::function<void(size_t part, Buffer &to)> &make,
                            const std::function<void(std::string_view bytes)> &write = {});

} // namespace xref
} // namespace tarnock::cli
