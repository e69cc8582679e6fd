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

// -j N / --jobs N on a command: the number of threads it may use.
void add_jobs_option(CLI::App *command);

// The threads for `items` items of which each thread is to have at least
// `per_thread`: the number -j gave, else one a usable CPU (up to eight);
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
// one worker when one waits for room.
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

    const auto work = [&] {
        for (;;) {
            size_t i;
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
    };
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back(work);
    for (size_t i = 0; i < n; ++i) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (filled[i % window] != i) {
                const size_t last = std::min(n - 1, i + (window - 1) / 2);
                wanted = i;
                ahead = last;
                done_cv.wait(
                    lock, [&] { return filled[i % window] == i && filled[last % window] == last; });
                wanted = ahead = SIZE_MAX;
            }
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
    for (std::thread &w : workers)
        w.join();
}

// The threads a command may use at most: the number -j gave, else one a
// usable CPU (up to eight); worker_threads() for items not counted yet.
unsigned most_threads();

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
    per_thread = std::max<size_t>(per_thread, 1);
    std::deque<Item> items;                       // every item pushed; an element stays where it is
    std::vector<size_t> filled(window, SIZE_MAX); // the item each slot holds
    std::mutex mutex;
    std::condition_variable work_cv, done_cv;
    size_t count = 0, next = 0, taken = 0;
    bool ended = false; // every item pushed
    size_t wanted = SIZE_MAX, ahead = SIZE_MAX;
    unsigned idle = 0; // workers waiting for an item or for room
    // What the first thread to fail threw (out of memory, say): the others
    // stop, and it is thrown again on the calling thread.
    std::exception_ptr failure;
    const auto fail = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
        }
        work_cv.notify_all();
        done_cv.notify_all();
    };
    // Work for a worker: an item pushed with room for it, or the end of them.
    const auto can_go = [&] {
        return (next < count && next < taken + window) || (ended && next >= count) || failure;
    };

    const auto run = [&] {
        for (;;) {
            size_t i;
            Item *item;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (!can_go()) {
                    ++idle;
                    work_cv.wait(lock, can_go);
                    --idle;
                }
                if (failure) return;
                if (next >= count) {
                    // The others need not wait for items that will never come.
                    if (idle > 0) work_cv.notify_all();
                    return;
                }
                i = next++;
                item = &items[i];
                // More to make, or the last made: another worker goes on.
                if (idle > 0 && can_go()) work_cv.notify_one();
            }
            make(i, *item, slots[i % window]);
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mutex);
                filled[i % window] = i;
                wake = i == wanted || i == ahead || (ended && i + 1 == count);
            }
            if (wake) done_cv.notify_one();
        }
    };
    const auto work = [&] {
        try {
            run();
        } catch (...) {
            fail();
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
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // After a failure the rest are not wanted.
                if (!failure) {
                    for (Item &item : batch)
                        items.push_back(std::move(item));
                    count += batch.size();
                }
                wake = idle > 0;
            }
            batch.clear();
            if (wake) work_cv.notify_one();
        };
        try {
            produce([&](Item &&item) {
                batch.push_back(std::move(item));
                ++pushed;
                if (batch.size() >= 8 || pushed == 1) hand_over();
                if (more && workers.size() < threads && pushed > workers.size() * per_thread) {
                    try {
                        workers.emplace_back(work);
                    } catch (const std::system_error &) {
                        // The work is left to the workers there are; with
                        // none, nothing can be made.
                        if (workers.empty()) throw std::bad_alloc();
                        more = false;
                    }
                }
            });
            hand_over();
        } catch (...) {
            fail();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
        }
        work_cv.notify_all();
        done_cv.notify_one();
    };
    std::thread producer;
    try {
        producer = std::thread(producing);
    } catch (const std::system_error &) {
        // No thread to spare: the walk and the work on this one.
        one_thread();
        return;
    }
    for (size_t i = 0;; ++i) {
        Item *item;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (filled[i % window] != i && !failure) {
                // The item to take and one some way after it, pushed or not
                // (the last when every item is pushed), so that a run of
                // items wakes this thread once.
                wanted = i;
                ahead = i + (window - 1) / 2;
                done_cv.wait(lock, [&] {
                    if (failure || (ended && i >= count)) return true;
                    const size_t last = ended ? std::min(ahead, count - 1) : ahead;
                    return filled[i % window] == i && filled[last % window] == last;
                });
                wanted = ahead = SIZE_MAX;
            }
            // Every item taken, or a thread failed.
            if (failure || filled[i % window] != i) break;
            item = &items[i];
        }
        try {
            take(i, *item, slots[i % window]);
        } catch (...) {
            fail();
            break;
        }
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken = i + 1;
            wake = idle > 0;
        }
        // One slot is free again: one worker can go on.
        if (wake) work_cv.notify_one();
    }
    producer.join();
    for (std::thread &w : workers)
        w.join();
    if (failure) std::rethrow_exception(failure);
}

// Runs make(i, slot) for items 0 to n - 1, each in the slot i % slots.size(),
// and take(part, i, slot) for each of `parts` parts of each item: each part
// takes the items in their order, one at a time, and different parts run at
// once. `threads` threads (the calling thread one of them) do both, a part
// taken in preference to a new item made; a slot is taken over, with its
// memory, by the item slots.size() further on once every part has taken its
// item, so that the memory held at once stays bounded.
template <typename Slot, typename Make, typename Take>
void in_order_parts(size_t n, unsigned threads, size_t parts, std::vector<Slot> &slots, Make &&make,
                    Take &&take) {
    if (n == 0 || parts == 0) return;
    const size_t window = slots.size();
    std::vector<size_t> filled(window, SIZE_MAX); // the item each slot holds
    std::vector<size_t> part_next(parts, 0);      // the next item of each part
    std::vector<char> busy(parts, 0);             // a thread takes the part
    std::mutex mutex;
    std::condition_variable cv;
    size_t next = 0, taken = 0, parts_done = 0, turn = 0;
    unsigned waiting = 0;

    const auto work = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (parts_done < parts) {
            // A part whose next item is ready, the parts taken in turns so
            // that none waits behind the others.
            size_t p = parts;
            for (size_t k = 0; k < parts; ++k) {
                const size_t q = (turn + k) % parts;
                const size_t i = part_next[q];
                if (!busy[q] && i < n && filled[i % window] == i) {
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
                    lock.unlock();
                    take(p, i, slots[i % window]);
                    lock.lock();
                    part_next[p] = i + 1;
                    if (i + 1 == n) ++parts_done;
                    const size_t least = *std::min_element(part_next.begin(), part_next.end());
                    // A slot free again, or the end: the others can go on.
                    if ((least > taken || parts_done == parts) && waiting > 0) cv.notify_all();
                    taken = least;
                    if (i + 1 == n || filled[(i + 1) % window] != i + 1) break;
                }
                busy[p] = 0;
                continue;
            }
            if (next < n && next < taken + window) {
                const size_t i = next++;
                lock.unlock();
                make(i, slots[i % window]);
                lock.lock();
                filled[i % window] = i;
                // Its parts for the others to take.
                if (waiting > 0) cv.notify_all();
                continue;
            }
            ++waiting;
            cv.wait(lock);
            --waiting;
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (std::thread &w : workers)
        w.join();
}

// As in_order_parts(), for items not known in advance, with in_order_stream()'s
// producer: produce(push) runs on a thread of its own and calls push(Item)
// for each item in their order; make(i, item, slot) and take(part, i, item,
// slot) run on the threads as in in_order_parts(), the calling thread one of
// them and another started for each `per_thread` items pushed, up to
// `threads`. With `threads` 1 there are no threads: each item is made and its
// parts taken as it is pushed.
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
    per_thread = std::max<size_t>(per_thread, 1);
    std::deque<Item> items;                       // every item pushed; an element stays where it is
    std::vector<size_t> filled(window, SIZE_MAX); // the item each slot holds
    std::vector<size_t> part_next(parts, 0);      // the next item of each part
    std::vector<char> busy(parts, 0);             // a thread takes the part
    std::mutex mutex;
    std::condition_variable cv;
    size_t count = 0, next = 0, taken = 0, turn = 0;
    bool ended = false; // every item pushed
    unsigned waiting = 0;
    // What the first thread to fail threw (out of memory, say): the others
    // stop, and it is thrown again on the calling thread.
    std::exception_ptr failure;
    const auto fail = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
        }
        cv.notify_all();
    };

    const auto run = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (!failure) {
            // A part whose next item is ready, the parts taken in turns so
            // that none waits behind the others.
            size_t p = parts;
            for (size_t k = 0; k < parts; ++k) {
                const size_t q = (turn + k) % parts;
                const size_t i = part_next[q];
                if (!busy[q] && i < count && filled[i % window] == i) {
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
                    Item &item = items[i];
                    lock.unlock();
                    take(p, i, item, slots[i % window]);
                    lock.lock();
                    part_next[p] = i + 1;
                    const size_t least = *std::min_element(part_next.begin(), part_next.end());
                    // A slot free again, or the end: the others can go on.
                    if ((least > taken || (ended && least == count)) && waiting > 0)
                        cv.notify_all();
                    taken = least;
                    if (i + 1 >= count || filled[(i + 1) % window] != i + 1 || failure) break;
                }
                busy[p] = 0;
                continue;
            }
            if (next < count && next < taken + window) {
                const size_t i = next++;
                Item &item = items[i];
                lock.unlock();
                make(i, item, slots[i % window]);
                lock.lock();
                filled[i % window] = i;
                // Its parts for the others to take.
                if (waiting > 0) cv.notify_all();
                continue;
            }
            if (ended && taken == count) return;
            ++waiting;
            cv.wait(lock);
            --waiting;
        }
    };
    const auto work = [&] {
        try {
            run();
        } catch (...) {
            fail();
        }
    };
    std::vector<std::thread> workers;
    bool more = true; // workers may still be started
    const auto producing = [&] {
        // Items handed over eight at a time (the first at once), as
        // in_order_stream() hands them over.
        std::vector<Item> batch;
        size_t pushed = 0;
        const auto hand_over = [&] {
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // After a failure the rest are not wanted.
                if (!failure) {
                    for (Item &item : batch)
                        items.push_back(std::move(item));
                    count += batch.size();
                }
                wake = waiting > 0 && !batch.empty();
            }
            batch.clear();
            if (wake) cv.notify_one();
        };
        try {
            produce([&](Item &&item) {
                batch.push_back(std::move(item));
                ++pushed;
                if (batch.size() >= 8 || pushed == 1) hand_over();
                if (more && workers.size() + 1 < threads &&
                    pushed > (workers.size() + 1) * per_thread) {
                    // A thread that cannot be started leaves the work to those there are.
                    try {
                        workers.emplace_back(work);
                    } catch (const std::system_error &) {
                        more = false;
                    }
                }
            });
            hand_over();
        } catch (...) {
            fail();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
        }
        cv.notify_all();
    };
    std::thread producer;
    try {
        producer = std::thread(producing);
    } catch (const std::system_error &) {
        // No thread to spare: the walk and the reading on this one.
        one_thread();
        return;
    }
    work();
    producer.join();
    for (std::thread &w : workers)
        w.join();
    if (failure) std::rethrow_exception(failure);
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

// Writes parts 0 to n - 1 on standard output (or through `write`), in
// order, each made by make(part, to) into an empty buffer on one of up to
// `threads` workers, a few parts ahead of the one written.
void write_parts(size_t n, unsigned threads,
                 const std::function<void(size_t part, Buffer &to)> &make,
                 const std::function<void(std::string_view bytes)> &write = {});

} // namespace xref
} // namespace tarnock::cli
