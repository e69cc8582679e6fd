// Every export called from eight threads at once, each thread on a host of
// its own behind the one bound entry point, while all of them change the
// usage counter: each call answers as it does alone, and no change is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tarnock.h"
#include "tarnock/memory_host.hpp"

namespace {

using tarnock::MemoryHost;

thread_local MemoryHost *t_host = nullptr;

// The host program's entry point: each thread is served by its own host.
uintptr_t per_thread(void *, uint16_t service, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    return MemoryHost::entry(t_host, service, a1, a2, a3);
}

// What one round of calls answers, strings as their bytes ("<null>" for the
// null handle), so that rounds on different hosts compare.
std::vector<std::string> one_round(MemoryHost &host) {
    std::vector<std::string> out;
    auto text = [&](HostString h) { return h == 0 ? std::string("<null>") : *host.read(h); };
    auto num = [&](long v) { out.push_back(std::to_string(v)); };
    const HostString line = host.make("Total = Total + Part(i): Print \"a:b\" ' sum\tit");
    const HostString path = host.make("C:\\DOS");
    const HostString colon = host.make(":");
    num(WEP(0));
    const HostArray list = host.make_array(1, {"alpha", "beta", "gamma"});
    int16_t start = 1, count = 3;
    FINDEXACT(list, &start, &count, host.make("gamma"));
    num(count);
    num(INSTRB(line, colon));
    const HostArray statements = host.make_array(0, std::vector<std::string>(4));
    num(GETSTATEMENTS(line, statements));
    for (int i = 1; i <= 2; ++i)
        out.push_back(*host.element(statements, i));
    num(NSTATEMENTS(line));
    num(HASTOKEN(line, host.make("part")));
    num(RCASE('q'));
    for (int16_t position = 1; position != 0;)
        out.push_back(text(NEXTID(&position, line)));
    out.push_back(text(NO_SLASH(host.make("C:\\DOS\\"))));
    out.push_back(text(ADD_SLASH(path)));
    int16_t width = 3;
    out.push_back(text(EXPANDTABS(line, &width)));
    out.push_back(text(NOCOMMENT(line)));
    int16_t inside = 35;
    num(INQUOTES(&inside, line));
    num(INCOUNT(line, colon));
    num(DISKROOM(host.make("C:\\")) != 0);
    const HostString fields = host.make("a,b;;c");
    const HostString delimiters = host.make(",;");
    for (int16_t position = 1; position != 0;)
        out.push_back(text(PARSESTRING(&position, fields, delimiters)));
    host.reclaim_temporaries();
    return out;
}

TEST(Threads, EveryExportAtOnceOnAHostPerThread) {
    constexpr int kThreads = 8, kRounds = 2000;
    tarnock_bind_host(&per_thread, nullptr); // bound once, before the threads start
    MemoryHost main_host;
    t_host = &main_host;
    const std::vector<std::string> expected = one_round(main_host);
    int16_t zero = 0;
    const int16_t before = SETUSERCOUNT(&zero);

    std::latch start(kThreads);
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::vector<int16_t>> totals(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            MemoryHost host;
            t_host = &host;
            start.arrive_and_wait();
            for (int r = 0; r < kRounds; ++r) {
                if (one_round(host) != expected) ++mismatches[t];
                int16_t one = 1;
                totals[t].push_back(SETUSERCOUNT(&one));
            }
            if (!host.take_errors().empty()) ++mismatches[t];
        });
    for (auto &thread : threads)
        thread.join();
    tarnock_bind_host(nullptr, nullptr);

    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    // Every change counted once: the totals seen are before + 1 ... before + n.
    std::vector<uint16_t> seen;
    for (const auto &ts : totals)
        for (int16_t total : ts)
            seen.push_back(static_cast<uint16_t>(total - before));
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), size_t{kThreads * kRounds});
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], i + 1) << "at " << i;
    EXPECT_EQ(static_cast<uint16_t>(SETUSERCOUNT(&zero) - before), kThreads * kRounds);
}

} // namespace
