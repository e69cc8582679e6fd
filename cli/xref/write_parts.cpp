// Output made in parts on threads and written in their order.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include "output.hpp"
#include "tarnock/vb/threads.hpp"
#include "xref/parallel.hpp"

namespace tarnock::cli::xref {

namespace {

// The writer of the parts: `write`, else the calling thread's out().
std::function<void(std::string_view)>
writer_of(const std::function<void(std::string_view bytes)> &write) {
    if (write) return write;
    Output *output = &out();
    return [output](std::string_view bytes) { output->write(bytes); };
}

// Every part made and written in turn on the calling thread.
void write_parts_here(size_t n, const std::function<void(size_t part, Buffer &to)> &make,
                      const std::function<void(std::string_view)> &put) {
    Buffer to;
    for (size_t i = 0; i < n; ++i) {
        to.clear();
        make(i, to);
        put(to.view());
    }
}

} // namespace

void write_parts(size_t n, unsigned threads,
                 const std::function<void(size_t part, Buffer &to)> &make,
                 const std::function<void(std::string_view bytes)> &write) {
    if (n == 0) return;
    const std::function<void(std::string_view)> put = writer_of(write);
    if (n == 1 || threads <= 1) return write_parts_here(n, make, put);
    std::vector<Buffer> slots(std::min(n, 2 * static_cast<size_t>(threads)));
    in_order(
        n, threads, slots,
        [&](size_t i, Buffer &to) {
            to.clear();
            make(i, to);
        },
        [&](size_t, const Buffer &to) { put(to.view()); });
}

void write_parts_where_made(size_t n, unsigned threads,
                            const std::function<void(size_t part, Buffer &to)> &make,
                            const std::function<void(std::string_view bytes)> &write) {
    if (n == 0) return;
    const std::function<void(std::string_view)> put = writer_of(write);
    if (n == 1 || threads <= 1) return write_parts_here(n, make, put);
    // Each thread makes a part in a buffer of its own and writes it itself
    // when the parts before it are written: the part goes out from the cache
    // it was made in, and while one thread writes the others make the next
    // parts. A thread takes a new part once its own is written, so that at
    // most one part a thread is held at once.
    const size_t t = std::min(n, static_cast<size_t>(threads));
    std::mutex mutex;
    std::vector<std::condition_variable> turn(t); // part i waits on turn[i % t]
    size_t written = 0;                           // the parts written
    size_t failed_at = SIZE_MAX;                  // the first part that failed
    std::exception_ptr failure;
    std::atomic<size_t> next{0};
    const auto work = [&]() noexcept {
        Buffer to;
        for (;;) {
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            try {
                to.clear();
                make(i, to);
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    turn[i % t].wait(lock, [&] { return written == i || failed_at < i; });
                    if (failed_at < i) return;
                }
                put(to.view());
            } catch (...) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (i < failed_at) {
                        failed_at = i;
                        failure = std::current_exception();
                    }
                    next.store(n, std::memory_order_relaxed);
                }
                // The parts after it are not to be written.
                for (std::condition_variable &cv : turn)
                    cv.notify_all();
                return;
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                written = i + 1;
            }
            turn[(i + 1) % t].notify_one();
        }
    };
    vb::on_threads(t, work);
    if (failure) std::rethrow_exception(failure);
}

} // namespace tarnock::cli::xref
