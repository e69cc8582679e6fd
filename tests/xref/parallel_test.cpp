// Work shared out over threads fails as one thread would: each index or item
// is done once and taken in order, and what a piece of work throws comes back
// on the calling thread, the others stopped, with no thread left running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tarnock/vb/threads.hpp"
#include "xref/parallel.hpp"

namespace {

using tarnock::cli::in_order;
using tarnock::vb::each_index;

TEST(EachIndex, EveryIndexOnce) {
    for (const unsigned threads : {0u, 1u, 2u, 8u})
        for (const size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{5000}}) {
            std::vector<std::atomic<int>> seen(n);
            each_index(n, threads, [&](size_t i) { seen[i].fetch_add(1); });
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(seen[i].load(), 1) << "n " << n << " threads " << threads << " i " << i;
        }
}

TEST(EachIndex, FailureThrownOnTheCaller) {
    for (const unsigned threads : {1u, 2u, 8u}) {
        std::atomic<size_t> calls{0};
        EXPECT_THROW(each_index(100000, threads,
                                [&](size_t i) {
                                    calls.fetch_add(1);
                                    if (i == 37) throw std::bad_alloc();
                                }),
                     std::bad_alloc)
            << threads;
        // The others stop once it failed: far from every index taken.
        EXPECT_LT(calls.load(), size_t{100000}) << threads;
        if (threads == 1) {
            EXPECT_EQ(calls.load(), size_t{38});
        }
    }
}

TEST(InOrder, TakenInOrder) {
    for (const unsigned threads : {1u, 3u, 8u})
        for (const size_t window : {size_t{1}, size_t{4}, size_t{32}}) {
            std::vector<size_t> slots(window), taken;
            in_order(
                2000, threads, slots, [](size_t i, size_t &slot) { slot = i * 3; },
                [&](size_t i, size_t &slot) {
                    EXPECT_EQ(slot, i * 3);
                    taken.push_back(i);
                });
            ASSERT_EQ(taken.size(), size_t{2000}) << threads << " " << window;
            for (size_t i = 0; i < taken.size(); ++i)
                ASSERT_EQ(taken[i], i);
        }
}

// A make() that fails: every item before it is taken, none after, and the
// exception comes back; a take() that fails stops the workers as well.
TEST(InOrder, FailureStopsEveryThread) {
    for (const unsigned threads : {1u, 3u, 8u}) {
        std::vector<int> slots(8);
        std::vector<size_t> taken;
        EXPECT_THROW(in_order(
                         5000, threads, slots,
                         [](size_t i, int &) {
                             if (i == 700) throw std::bad_alloc();
                         },
                         [&](size_t i, int &) { taken.push_back(i); }),
                     std::bad_alloc);
        ASSERT_EQ(taken.size(), size_t{700}) << threads;
        for (size_t i = 0; i < taken.size(); ++i)
            ASSERT_EQ(taken[i], i);

        std::atomic<size_t> made{0};
        EXPECT_THROW(in_order(
                         5000, threads, slots, [&](size_t, int &) { made.fetch_add(1); },
                         [](size_t i, int &) {
                             if (i == 10) throw std::runtime_error("write error");
                         }),
                     std::runtime_error);
        EXPECT_LT(made.load(), size_t{5000}) << threads;
    }
}

// Items pushed by a producer on its own thread: made on the workers, taken in
// the order pushed, each part of each item in order; what make() throws
// comes back once every thread, the producer's too, has stopped.
TEST(InOrder, StreamsKeepTheOrderPushed) {
    for (const unsigned threads : {1u, 2u, 8u}) {
        std::vector<size_t> slots(16), taken;
        tarnock::cli::in_order_stream<size_t>(
            threads, 4, slots,
            [](const auto &push) {
                for (size_t k = 0; k < 3000; ++k)
                    push(k * 7);
            },
            [](size_t i, const size_t &item, size_t &slot) { slot = item + i; },
            [&](size_t i, const size_t &item, size_t &slot) {
                EXPECT_EQ(slot, item + i);
                EXPECT_EQ(item, i * 7);
                taken.push_back(i);
            });
        ASSERT_EQ(taken.size(), size_t{3000}) << threads;
        for (size_t i = 0; i < taken.size(); ++i)
            ASSERT_EQ(taken[i], i);

        std::vector<std::vector<size_t>> parts(3);
        std::mutex parts_mutex;
        tarnock::cli::in_order_parts_stream<size_t>(
            threads, 4, parts.size(), slots,
            [](const auto &push) {
                for (size_t k = 0; k < 2000; ++k)
                    push(size_t{k});
            },
            [](size_t, const size_t &item, size_t &slot) { slot = item * 2; },
            [&](size_t part, size_t i, const size_t &, size_t &slot) {
                EXPECT_EQ(slot, i * 2);
                const std::lock_guard<std::mutex> lock(parts_mutex);
                parts[part].push_back(i);
            });
        for (const std::vector<size_t> &p : parts) {
            ASSERT_EQ(p.size(), size_t{2000}) << threads;
            for (size_t i = 0; i < p.size(); ++i)
                ASSERT_EQ(p[i], i);
        }

        EXPECT_THROW(tarnock::cli::in_order_stream<size_t>(
                         threads, 4, slots,
                         [](const auto &push) {
                             for (size_t k = 0; k < 3000; ++k)
                                 push(size_t{k});
                         },
                         [](size_t i, const size_t &, size_t &) {
                             if (i == 500) throw std::bad_alloc();
                         },
                         [](size_t, const size_t &, size_t &) {}),
                     std::bad_alloc)
            << threads;
    }
}

// Parts made on several threads and written on the calling thread or each
// from the thread that made it: the bytes come out in the order of the
// parts, whatever order they are made in; what a make() or a write throws
// comes back once every thread has stopped, the parts before it written and
// none after.
TEST(WriteParts, WrittenInOrder) {
    using tarnock::cli::Buffer;
    for (const auto write_parts :
         {&tarnock::cli::xref::write_parts, &tarnock::cli::xref::write_parts_where_made}) {
        const auto part_text = [](size_t i) {
            return std::to_string(i) + std::string(i % 97, 'x') + '\n';
        };
        for (const unsigned threads : {1u, 2u, 8u})
            for (const size_t n : {size_t{1}, size_t{3}, size_t{3000}}) {
                std::string got, want;
                for (size_t i = 0; i < n; ++i)
                    want += part_text(i);
                write_parts(
                    n, threads,
                    [&](size_t i, Buffer &to) {
                        // Some parts take longer, so that later ones are ready first.
                        if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
                        to.append(part_text(i));
                    },
                    [&](std::string_view bytes) { got += bytes; });
                ASSERT_EQ(got, want) << "threads " << threads << " n " << n;
            }

        for (const unsigned threads : {1u, 2u, 8u}) {
            std::vector<size_t> written;
            EXPECT_THROW(write_parts(
                             5000, threads,
                             [](size_t i, Buffer &to) {
                                 if (i == 700) throw std::bad_alloc();
                                 to.append(std::to_string(i));
                             },
                             [&](std::string_view bytes) {
                                 written.push_back(std::stoul(std::string(bytes)));
                             }),
                         std::bad_alloc);
            ASSERT_EQ(written.size(), size_t{700}) << threads;
            for (size_t i = 0; i < written.size(); ++i)
                ASSERT_EQ(written[i], i);

            std::atomic<size_t> made{0};
            written.clear();
            EXPECT_THROW(write_parts(
                             5000, threads,
                             [&](size_t i, Buffer &to) {
                                 made.fetch_add(1);
                                 to.append(std::to_string(i));
                             },
                             [&](std::string_view bytes) {
                                 written.push_back(std::stoul(std::string(bytes)));
                                 if (written.back() == 10) throw std::runtime_error("write error");
                             }),
                         std::runtime_error);
            ASSERT_EQ(written.size(), size_t{11}) << threads;
            EXPECT_LT(made.load(), size_t{5000}) << threads;
        }
    }
}

} // namespace
