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
    const size_t wanted = std::min<size_t>(std::max(threads, 1u), n);
    std::vector<std::thread> workers;
    try {
        workers.reserve(wanted > 0 ? wanted - 1 : 0);
        for (size_t t = 1; t < wanted; ++t)
            workers.emplace_back(work);
    } catch (...) {
        // No memory or no thread to be had: the threads started so far, and
        // this one, do the rest.
    }
    work();
    for (std::thread &w : workers)
        w.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace tarnock::vb
