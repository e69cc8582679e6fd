// Work shared out over threads, the calling thread one of them, that fails
// as one thread would: what the first piece of work to fail throws (out of
// memory, say) is thrown again on the calling thread once every thread has
// stopped, and a thread the system will not start leaves its share to the
// others.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnock::vb {

// Runs work() on up to `threads` threads at once, the calling thread one of
// them, and returns when every one has returned; a thread the system will
// not start (no memory, no thread to be had) leaves its share to the others.
// work must not throw.
template <typename W> void on_threads(size_t threads, const W &work) {
    std::vector<std::thread> workers;
    try {
        workers.reserve(threads > 0 ? threads - 1 : 0);
        for (size_t t = 1; t < threads; ++t)
            workers.emplace_back(work);
    } catch (...) {
        // The threads started so far, and this one, do the rest.
    }
    work();
    for (std::thread &w : workers)
        w.join();
}

// Runs fn(i) for each i from 0 to n - 1 on up to `threads` threads (never
// more than there are i), each taking the next i as it is free. Once a call
// of fn throws, no thread takes a further i, and the exception is thrown
// again here after the others have finished the i they hold.
template <typename F> void each_index(size_t n, unsigned threads, F &&fn) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    const auto work = [&]() noexcept {
        try {
            for (size_t i; !failed.load(std::memory_order_relaxed) &&
                           (i = next.fetch_add(1, std::memory_order_relaxed)) < n;)
                fn(i);
        } catch (...) {
            failed.store(true, std::memory_order_relaxed);
            const std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure) failure = std::current_exception();
        }
    };
    on_threads(std::min<size_t>(std::max(threads, 1u), n), work);
    if (failure) std::rethrow_exception(failure);
}

} // namespace tarnock::vb
