// The routines through the C ABI on a MemoryHost, as a host program calls
// them: a typical source line, and a long one of about 32 KB.
#include <benchmark/benchmark.h>

#include <string>

#include "tarnock.h"
#include "tarnock/memory_host.hpp"

namespace {

const std::string kLine = "x! = .5 & rs!Name: Print \"a\"\"b\", total + 1  ' the note";

std::string long_line() {
    std::string s;
    while (s.size() < 32000)
        s += "a = b + \"c:d\": call x(1, 2) : ";
    return s + "' end";
}

struct Bench {
    tarnock::MemoryHost host;
    HostString line;
    explicit Bench(const std::string &text) : line(host.make(text)) { host.bind(); }
    ~Bench() { tarnock::MemoryHost::unbind(); }
    void done(benchmark::State &state, size_t bytes) {
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    }
};

const std::string &text_of(benchmark::State &state) {
    static const std::string long_text = long_line();
    return state.range(0) == 0 ? kLine : long_text;
}

void BM_NOCOMMENT(benchmark::State &state) {
    const std::string &text = text_of(state);
    Bench b(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(NOCOMMENT(b.line));
        b.host.reclaim_temporaries();
    }
    b.done(state, text.size());
}

void BM_INQUOTES(benchmark::State &state) {
    const std::string &text = text_of(state);
    Bench b(text);
    int16_t position = static_cast<int16_t>(text.size() - 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(INQUOTES(&position, b.line));
    b.done(state, text.size());
}

void BM_NSTATEMENTS(benchmark::State &state) {
    const std::string &text = text_of(state);
    Bench b(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(NSTATEMENTS(b.line));
    b.done(state, text.size());
}

void BM_GETSTATEMENTS(benchmark::State &state) {
    const std::string &text = text_of(state);
    Bench b(text);
    HostArray statements = b.host.make_array(0, std::vector<std::string>(4000));
    for (auto _ : state) {
        benchmark::DoNotOptimize(GETSTATEMENTS(b.line, statements));
        b.host.reclaim_temporaries();
    }
    b.done(state, text.size());
}

// A whole NEXTID walk over the line.
void BM_NEXTID_walk(benchmark::State &state) {
    const std::string &text = text_of(state);
    Bench b(text);
    for (auto _ : state) {
        int16_t position = 1;
        do
            benchmark::DoNotOptimize(NEXTID(&position, b.line));
        while (position != 0);
        b.host.reclaim_temporaries();
    }
    b.done(state, text.size());
}

void BM_HASTOKEN(benchmark::State &state) {
    const std::string &text = text_of(state);
    Bench b(text);
    HostString token = b.host.make("end");
    for (auto _ : state)
        benchmark::DoNotOptimize(HASTOKEN(b.line, token));
    b.done(state, text.size());
}

// A whole PARSESTRING walk over the line's fields.
void BM_PARSESTRING_walk(benchmark::State &state) {
    const std::string &text = text_of(state);
    Bench b(text);
    HostString delimiters = b.host.make(":,");
    for (auto _ : state) {
        int16_t position = 1;
        do
            benchmark::DoNotOptimize(PARSESTRING(&position, b.line, delimiters));
        while (position != 0);
        b.host.reclaim_temporaries();
    }
    b.done(state, text.size());
}

void BM_INCOUNT(benchmark::State &state) {
    const std::string &text = text_of(state);
    Bench b(text);
    HostString ch = b.host.make(":");
    for (auto _ : state)
        benchmark::DoNotOptimize(INCOUNT(b.line, ch));
    b.done(state, text.size());
}

void BM_INSTRB(benchmark::State &state) {
    const std::string &text = text_of(state);
    Bench b(text);
    HostString ch = b.host.make("\x01");
    for (auto _ : state)
        benchmark::DoNotOptimize(INSTRB(b.line, ch));
    b.done(state, text.size());
}

void BM_EXPANDTABS(benchmark::State &state) {
    std::string text = text_of(state);
    for (size_t i = 0; i < text.size(); i += 8)
        text[i] = '\t';
    Bench b(text);
    int16_t width = 4;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EXPANDTABS(b.line, &width));
        b.host.reclaim_temporaries();
    }
    b.done(state, text.size());
}

void BM_FINDEXACT(benchmark::State &state) {
    Bench b(kLine);
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i)
        names.push_back("name" + std::to_string(i));
    HostArray list = b.host.make_array(0, names);
    HostString sought = b.host.make("name999");
    for (auto _ : state) {
        int16_t start = 0, count = 1000;
        FINDEXACT(list, &start, &count, sought);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}

BENCHMARK(BM_NOCOMMENT)->Arg(0)->Arg(1);
BENCHMARK(BM_INQUOTES)->Arg(0)->Arg(1);
BENCHMARK(BM_NSTATEMENTS)->Arg(0)->Arg(1);
BENCHMARK(BM_GETSTATEMENTS)->Arg(0)->Arg(1);
BENCHMARK(BM_NEXTID_walk)->Arg(0)->Arg(1);
BENCHMARK(BM_HASTOKEN)->Arg(0)->Arg(1);
BENCHMARK(BM_PARSESTRING_walk)->Arg(0)->Arg(1);
BENCHMARK(BM_INCOUNT)->Arg(0)->Arg(1);
BENCHMARK(BM_INSTRB)->Arg(0)->Arg(1);
BENCHMARK(BM_EXPANDTABS)->Arg(0)->Arg(1);
BENCHMARK(BM_FINDEXACT);

} // namespace
