// The cost of the frame: the shared counter's atomic add, and one host
// service round trip through the bound entry point.
#include <benchmark/benchmark.h>

#include "tarnock.h"
#include "tarnock/memory_host.hpp"

namespace {

void BM_SetUserCount(benchmark::State &state) {
    int16_t change = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(SETUSERCOUNT(&change));
}
BENCHMARK(BM_SetUserCount);

void BM_HostRoundTrip(benchmark::State &state) {
    tarnock::MemoryHost host;
    HostString s = host.make("x = 1");
    for (auto _ : state)
        benchmark::DoNotOptimize(tarnock::MemoryHost::entry(&host, TARNOCK_STR_LENGTH, s, 0, 0));
}
BENCHMARK(BM_HostRoundTrip);

} // namespace
