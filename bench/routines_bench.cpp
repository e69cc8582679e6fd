// Every export through the C ABI on a MemoryHost and through the C++ API,
// beside yardsticks run in the same binary on the same bytes (memchr,
// memrchr, std::count, memcpy, memmem, a 256-entry table loop). The inputs:
// three source lines of 25, 55 and 105 bytes, and two lines of about 32 KB,
// one dense in quotes and colons, one sparse. After the runs the binary
// prints the ratios as Markdown tables (medians of the repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "simd/bytes.hpp"
#include "tarnock.h"
#include "tarnock/basic.hpp"
#include "tarnock/memory_host.hpp"
#include "tarnock/util.hpp"

namespace {

namespace basic = tarnock::basic;
namespace util = tarnock::util;
using tarnock::MemoryHost;
using Fn = std::function<void(benchmark::State &)>;

// ---- Inputs -------------------------------------------------------------------

struct Input {
    // The last part of the benchmark's name and the column or row label in the tables. with_tabs
    // also looks for "sparse" in it, so a renamed input can get another spacing of tabs.
    const char *name;
    std::string text;
};

std::string repeat_to(std::string_view unit, size_t length, std::string_view end) {
    std::string s;
    while (s.size() + unit.size() + end.size() <= length)
        s += unit;
    return s + std::string(end);
}

// Lines of the bundled examples' kind, of 25, 55 and 105 bytes.
const std::vector<Input> &short_lines() {
    static const std::vector<Input> lines = {
        {"25 B", "\tPrintLine \"Total\", Year#"},
        {"55 B", "PRINT \"Order cost: \"; total!: rem half a pound per unit"},
        {"105 B", "FOR m = 1 TO 12: READ Sales#(m): Year# = Year# + Sales#(m): NEXT m\t' the year "
                  "\"month\" by month: 12 of em"}};
    return lines;
}

const std::vector<Input> &long_lines() {
    // The lines come out at 32765 and 32755 bytes. Staying below 32768 matters because the exports
    // take positions as int16_t, and a position near the end must still be positive there.
    static const std::vector<Input> lines = {
        {"32 KB dense", repeat_to("a = b + \"c:d\": call x(1, 2) : ", 32768, "' end")},
        {"32 KB sparse", repeat_to("total = total + amount * rate - 1 ", 32768, ": x = 1 ' end")}};
    return lines;
}

// The line with a tab in place of every eighth byte (dense) or of one byte in
// a thousand (sparse), for EXPANDTABS.
std::string with_tabs(const Input &in) {
    std::string s = in.text;
    const size_t step =
        std::string_view(in.name).find("sparse") != std::string_view::npos ? 1000 : 8;
    // Bytes are overwritten, not inserted, so the tabbed line keeps the length of the plain one
    // and Line::n serves for both. In the 25-byte line the offsets written are 3, 11 and 19.
    for (size_t i = 3; i < s.size(); i += step)
        s[i] = '\t';
    return s;
}

// ---- Bound hosts and registration ---------------------------------------------

// A MemoryHost bound for one benchmark, with the line made on it.
struct Bound {
    // The host must stand before the line: members are built in the order they are declared, and
    // the line is made by calling host.make.
    MemoryHost host;
    HostString line;
    explicit Bound(const std::string &text) : line(host.make(text)) { host.bind(); }
    // A destructor's body runs before the members are destroyed, so the binding is dropped while
    // the host still exists. The binding is not tied to one object, as unbind is static, so two
    // Bounds should not be alive at once.
    ~Bound() { MemoryHost::unbind(); }
    // Temporaries are reclaimed every 64 calls, as a host reclaims them
    // after a statement that made a few.
    unsigned calls = 0;
    void tick() {
        // The reclaim happens inside the timed loop, so its cost is part of the reported time,
        // spread over 64 calls.
        if (++calls % 64 == 0) host.reclaim_temporaries();
    }
};

void bytes(benchmark::State &state, size_t n) {
    // Call this after the timed loop, when iterations() holds the full count. It feeds the
    // console's bytes-per-second column only; print_tables works out its GB/s from the input's
    // length and the time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

std::vector<std::string> g_names;

void add(const std::string &name, Fn fn) {
    g_names.push_back(name);
    // The nanosecond unit is more than a display choice: GetAdjustedRealTime returns its value in
    // the benchmark's unit, and Collector, time_text and the GB/s column all take that value as
    // nanoseconds.
    benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kNanosecond);
}

std::string key(const char *side, const char *what, const Input &in) {
    // Gives names such as "abi/NOCOMMENT/25 B". print_tables builds the same strings to find the
    // times, so a side, routine or input spelled differently there compiles but leaves its cell
    // out of the table.
    return std::string(side) + "/" + what + "/" + in.name;
}

// ---- The exports, each through the C ABI and the C++ API ---------------------

// What the rows' benchmarks read: the line, the line with tabs, and what is
// worked out from them once.
struct Line {
    // The order of these members matters: tabbed is made before expanded measures it, and n is set
    // before is_long and middle are worked out from it.
    std::string text;
    std::string tabbed;
    size_t n;
    bool is_long;
    uint16_t middle; // a position near the end, for INQUOTES
    size_t expanded; // the tabbed line's length expanded with width 4
    explicit Line(const Input &in)
        : text(in.text), tabbed(with_tabs(in)), n(text.size()), is_long(n > 1000),
          middle(static_cast<uint16_t>(n - 2)), expanded(*util::expanded_length(tabbed, 4)) {}
};

// The lines a row runs on: every line, the 32 KB ones (the yardsticks) or the
// short ones (the exports of paths, arrays and single codes).
enum class On { all, long_lines, short_lines };

// One benchmark: side ("abi", "api" or "base") and what it measures, as the
// tables name them, and the lines it runs on.
struct Row {
    const char *side;
    const char *what;
    On on;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they need
    // must come from the Line.
    void (*run)(const Line &l, benchmark::State &state);
};

// Rows with the same what text belong together: print_tables divides the "abi" time by the "api"
// time of that name. A new export needs both rows, and its name in the lists of print_tables, to
// show up there.
const Row kRows[] = {
    {"abi", "NOCOMMENT", On::all, [](const Line &l, benchmark::State &state) {
        // Work before the loop over state is not timed, so making the host and the line does not
        // count towards the result.
        Bound b(l.text);
        for (auto _ : state) {
            benchmark::DoNotOptimize(NOCOMMENT(b.line));
            b.tick();
        }
        bytes(state, l.n);
    }},
    {"api", "NOCOMMENT", On::all, [](const Line &l, benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(basic::strip_comment(l.text));
        bytes(state, l.n);
    }},

    {"abi", "INQUOTES", On::all, [](const Line &l, benchmark::State &state) {
        Bound b(l.text);
        // Safe to narrow because the longest line has 32765 bytes, which makes middle 32763, still
        // within int16_t. The variable is needed since the export takes the position by address.
        auto position = static_cast<int16_t>(l.middle);
        for (auto _ : state)
            benchmark::DoNotOptimize(INQUOTES(&position, b.line));
        bytes(state, l.n);
    }},
    {"api", "INQUOTES", On::all, [](const Line &l, benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(basic::in_quotes(l.text, l.middle));
        bytes(state, l.n);
    }},

    {"abi", "NSTATEMENTS", On::all, [](const Line &l, benchmark::State &state) {
        Bound b(l.text);
        for (auto _ : state)
            benchmark::DoNotOptimize(NSTATEMENTS(b.line));
        bytes(state, l.n);
    }},
    {"api", "NSTATEMENTS", On::all, [](const Line &l, benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(basic::count_statements(l.text));
        bytes(state, l.n);
    }},

    // The C++ API hands out views into the line; the C ABI copies each
    // statement into its array element.
    {"abi", "GETSTATEMENTS", On::all, [](const Line &l, benchmark::State &state) {
        Bound b(l.text);
        // The dense line has three colons in each of its 1092 units, so a split at colons cannot
        // give more than 3277 pieces, and 4000 elements hold them all.
        const HostArray array = b.host.make_array(0, std::vector<std::string>(4000));
        for (auto _ : state) {
            benchmark::DoNotOptimize(GETSTATEMENTS(b.line, array));
            // The replaced bytes of the elements are kept until a reclaim.
            if (l.is_long)
                b.host.reclaim_temporaries();
            else
                b.tick();
        }
        bytes(state, l.n);
    }},
    {"api", "GETSTATEMENTS", On::all, [](const Line &l, benchmark::State &state) {
        std::vector<std::string_view> kept(4000);
        for (auto _ : state) {
            size_t k = 0;
            auto keep = [&](std::string_view s) {
                // There is no bounds check here; the size of kept must cover the pieces of the
                // longest line, as for the array of the row above.
                kept[k++] = s;
                return true;
            };
            benchmark::DoNotOptimize(basic::split_statements(l.text, keep));
            // Makes the compiler assume that memory is read here, so the views stored into kept
            // cannot be dropped as dead writes.
            benchmark::ClobberMemory();
        }
        bytes(state, l.n);
    }},

    {"abi", "NEXTID walk", On::all, [](const Line &l, benchmark::State &state) {
        Bound b(l.text);
        for (auto _ : state) {
            // One iteration is a whole walk, so the time is per line and not per word. The export
            // moves the position on through the pointer and sets it to 0 at the end, which is why
            // it starts at 1 again in each iteration.
            int16_t position = 1;
            do
                benchmark::DoNotOptimize(NEXTID(&position, b.line));
            while (position != 0);
            // A walk makes many calls, so the reclaim comes once after each walk and not by tick's
            // count of 64.
            b.host.reclaim_temporaries();
        }
        bytes(state, l.n);
    }},
    {"api", "NEXTID walk", On::all, [](const Line &l, benchmark::State &state) {
        for (auto _ : state) {
            uint16_t position = 1;
            do {
                const basic::WordStep step = basic::next_word(l.text, position);
                benchmark::DoNotOptimize(step.word);
                // next_word takes the position by value and hands the new one back in the step.
                // Without this line the loop would read the first word for ever.
                position = step.position;
            } while (position != 0);
        }
        bytes(state, l.n);
    }},

    {"abi", "HASTOKEN", On::all, [](const Line &l, benchmark::State &state) {
        Bound b(l.text);
        const HostString token = b.host.make("end");
        for (auto _ : state)
            benchmark::DoNotOptimize(HASTOKEN(b.line, token));
        bytes(state, l.n);
    }},
    {"api", "HASTOKEN", On::all, [](const Line &l, benchmark::State &state) {
        // Both 32 KB lines hold these three letters only at their very end, so a search from the
        // front has to cross the whole line. The memmem yardstick looks for the same bytes.
        for (auto _ : state)
            benchmark::DoNotOptimize(basic::has_token(l.text, "end"));
        bytes(state, l.n);
    }},

    {"abi", "PARSESTRING walk", On::all, [](const Line &l, benchmark::State &state) {
        Bound b(l.text);
        const HostString delimiters = b.host.make(":,");
        for (auto _ : state) {
            int16_t position = 1;
            // The same protocol as in the NEXTID walk: the first call is made at position 1, and
            // the walk is over when the export has set the position to 0.
            do
                benchmark::DoNotOptimize(PARSESTRING(&position, b.line, delimiters));
            while (position != 0);
            b.host.reclaim_temporaries();
        }
        bytes(state, l.n);
    }},
    {"api", "PARSESTRING walk", On::all, [](const Line &l, benchmark::State &state) {
        for (auto _ : state) {
            uint16_t position = 1;
            do {
                const util::FieldStep step = util::next_field(l.text, ":,", position);
                benchmark::DoNotOptimize(step.field);
                position = step.position;
            } while (position != 0);
        }
        bytes(state, l.n);
    }},

    {"abi", "INCOUNT", On::all, [](const Line &l, benchmark::State &state) {
        Bound b(l.text);
        const HostString ch = b.host.make(":");
        for (auto _ : state)
            benchmark::DoNotOptimize(INCOUNT(b.line, ch));
        bytes(state, l.n);
    }},
    {"api", "INCOUNT", On::all, [](const Line &l, benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(util::count_byte(l.text, ":"));
        bytes(state, l.n);
    }},

    // A byte the line does not hold: the whole line is searched.
    {"abi", "INSTRB", On::all, [](const Line &l, benchmark::State &state) {
        Bound b(l.text);
        const HostString ch = b.host.make("\x01");
        for (auto _ : state)
            benchmark::DoNotOptimize(INSTRB(b.line, ch));
        bytes(state, l.n);
    }},
    {"api", "INSTRB", On::all, [](const Line &l, benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(util::last_position(l.text, "\x01"));
        bytes(state, l.n);
    }},

    {"abi", "EXPANDTABS", On::all, [](const Line &l, benchmark::State &state) {
        Bound b(l.tabbed);
        int16_t width = 4;
        for (auto _ : state) {
            benchmark::DoNotOptimize(EXPANDTABS(b.line, &width));
            b.tick();
        }
        bytes(state, l.n);
    }},
    {"api", "EXPANDTABS", On::all, [](const Line &l, benchmark::State &state) {
        // Large enough for the worst case: the dense line gets 4096 tabs, each adding at most 3
        // bytes at width 4, so the result stays within 32765 + 12288 = 45053 bytes.
        std::vector<uint8_t> out(65536);
        for (auto _ : state) {
            // Measured inside the loop on purpose of the comparison: a caller of the C++ API has
            // to size its output first, so the length pass belongs to the cost of one expansion.
            const auto length = util::expanded_length(l.tabbed, 4);
            benchmark::DoNotOptimize(util::expand_tabs(l.tabbed, 4, {out.data(), *length}));
            benchmark::ClobberMemory();
        }
        bytes(state, l.n);
    }},

    // The yardsticks over the same bytes.
    {"base", "memchr", On::long_lines, [](const Line &l, benchmark::State &state) {
        // Neither long line holds the byte 0x01, so memchr here and memrchr below read all n bytes
        // before they return null.
        for (auto _ : state)
            benchmark::DoNotOptimize(std::memchr(l.text.data(), 0x01, l.n));
        bytes(state, l.n);
    }},
    {"base", "memrchr", On::long_lines, [](const Line &l, benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(memrchr(l.text.data(), 0x01, l.n));
        bytes(state, l.n);
    }},
    {"base", "std::count", On::long_lines, [](const Line &l, benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(std::count(l.text.begin(), l.text.end(), ':'));
        bytes(state, l.n);
    }},
    {"base", "memmem", On::long_lines, [](const Line &l, benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(memmem(l.text.data(), l.n, "end", 3));
        bytes(state, l.n);
    }},
    {"base", "table loop", On::long_lines, [](const Line &l, benchmark::State &state) {
        static constexpr basic::ByteSet stops{{'"', '"'}, {':', ':'}, {'\'', '\''}};
        for (auto _ : state) {
            size_t c = 0;
            for (char ch : l.text)
                c += stops[static_cast<uint8_t>(ch)];
            benchmark::DoNotOptimize(c);
        }
        bytes(state, l.n);
    }},
    // Between two buffers of one allocation, 64-byte aligned and apart by
    // a whole number of pages and a half, so that no run meets the
    // slow copies of addresses that alias by 4 KB.
    {"base", "memcpy", On::long_lines, [](const Line &l, benchmark::State &state) {
        // Rounds the length up to whole pages and adds half a page. For 33000 bytes that is 9 *
        // 4096 + 2048 = 38912, so the two areas cannot overlap.
        const size_t apart = (l.expanded + 4095) / 4096 * 4096 + 2048;
        std::vector<char> buffer(apart + l.expanded + 64, 'x');
        // Moves the start up by 1 to 64 bytes to the next multiple of 64; an address with
        // remainder 16 moves by 48, and one already aligned by 64. The 64 spare bytes in the
        // buffer pay for this shift. The other area is aligned too, since apart is a multiple of
        // 64.
        char *from = buffer.data() + (64 - reinterpret_cast<uintptr_t>(buffer.data()) % 64);
        char *to = from + apart;
        for (auto _ : state) {
            std::memcpy(to, from, l.expanded);
            benchmark::ClobberMemory();
        }
        // Counts the expanded length, not n, because that is what is copied. print_tables sets
        // this row against EXPANDTABS.
        bytes(state, l.expanded);
    }},

    // The exports of paths, arrays and single codes, on the short lines.
    {"abi", "ADD_SLASH", On::short_lines, [](const Line &l, benchmark::State &state) {
        Bound b(l.text);
        for (auto _ : state) {
            benchmark::DoNotOptimize(ADD_SLASH(b.line));
            b.tick();
        }
    }},
    {"api", "ADD_SLASH", On::short_lines, [](const Line &l, benchmark::State &state) {
        std::vector<uint8_t> out(65536);
        for (auto _ : state) {
            benchmark::DoNotOptimize(
                util::add_slash(l.text, {out.data(), util::add_slash_length(l.text)}));
            benchmark::ClobberMemory();
        }
    }},
    {"abi", "NO_SLASH", On::short_lines, [](const Line &l, benchmark::State &state) {
        // None of the short lines ends in a backslash, so one is added to give the routine
        // something at the end to look at. The row below uses the same text.
        Bound b(l.text + "\\");
        for (auto _ : state) {
            benchmark::DoNotOptimize(NO_SLASH(b.line));
            b.tick();
        }
    }},
    {"api", "NO_SLASH", On::short_lines, [](const Line &l, benchmark::State &state) {
        const std::string path = l.text + "\\";
        for (auto _ : state)
            benchmark::DoNotOptimize(std::string_view(path).substr(0, util::no_slash_length(path)));
    }},
    // The line is the last of 16 elements.
    {"abi", "FINDEXACT", On::short_lines, [](const Line &l, benchmark::State &state) {
        Bound b(l.text);
        // These 15 elements are one byte shorter than the line searched for, so they cannot be
        // equal to it, and the search has to go on to element 16.
        std::vector<std::string> list(15, l.text.substr(1));
        list.push_back(l.text);
        const HostArray array = b.host.make_array(1, list);
        for (auto _ : state) {
            // Both are passed by address and the result is read from count, so they are set afresh
            // in every iteration; otherwise the second call would start from the first one's
            // answer.
            int16_t start = 1, count = 16;
            FINDEXACT(array, &start, &count, b.line);
            benchmark::DoNotOptimize(count);
        }
    }},
    {"api", "FINDEXACT", On::short_lines, [](const Line &l, benchmark::State &state) {
        std::vector<std::string> list(15, l.text.substr(1));
        list.push_back(l.text);
        for (auto _ : state) {
            const util::IndexRange range = util::search_range(1, 16);
            int32_t found = -1;
            for (int32_t i = range.first; i <= range.last && found < 0; ++i)
                if (list[static_cast<size_t>(i - 1)] == l.text) found = i - 1;
            benchmark::DoNotOptimize(found);
        }
    }},
};

void register_exports(const Input &in) {
    // The benchmarks run long after this function has returned, so each closure shares ownership
    // of the Line. All rows of one input use the same object, which is const so that no benchmark
    // can change it for the next.
    const auto line = std::make_shared<const Line>(in);
    for (const Row &row : kRows) {
        // is_long splits the inputs at 1000 bytes, so each input falls on exactly one side and
        // On::all rows take both.
        if ((row.on == On::long_lines && !line->is_long) ||
            (row.on == On::short_lines && line->is_long))
            continue;
        add(key(row.side, row.what, in),
            [line, run = row.run](benchmark::State &state) { run(*line, state); });
    }
}

void register_codes() {
    // For benchmarks without an input line. Its name makes keys such as "abi/RCASE/-", which
    // print_tables asks for as literal strings.
    static const Input none{"-", ""};
    add(key("abi", "RCASE", none), [](benchmark::State &state) {
        int16_t code = 'a';
        for (auto _ : state) {
            // Makes the compiler treat the code as unknown at this point. With a constant 'a' an
            // inlined rcase could be worked out once at compile time, and the loop would measure
            // nothing.
            benchmark::DoNotOptimize(code);
            benchmark::DoNotOptimize(RCASE(code));
        }
    });
    add(key("api", "RCASE", none), [](benchmark::State &state) {
        int16_t code = 'a';
        for (auto _ : state) {
            benchmark::DoNotOptimize(code);
            benchmark::DoNotOptimize(basic::rcase(code));
        }
    });
    add(key("abi", "DISKROOM", none), [](benchmark::State &state) {
        Bound b("C:\\");
        for (auto _ : state)
            benchmark::DoNotOptimize(DISKROOM(b.line));
    });
    add(key("api", "DISKROOM", none), [](benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(util::directory_free_bytes("/"));
    });
    add(key("abi", "SETUSERCOUNT", none), [](benchmark::State &state) {
        int16_t change = 1;
        for (auto _ : state)
            benchmark::DoNotOptimize(SETUSERCOUNT(&change));
    });
    add(key("base", "atomic add", none), [](benchmark::State &state) {
        static std::atomic<uint16_t> counter{0};
        // fetch_add returns the value before the addition, so 1 is added to get the new count. The
        // counter wraps from 65535 to 0, which is well defined for an atomic unsigned type.
        for (auto _ : state)
            benchmark::DoNotOptimize(counter.fetch_add(1) + 1);
    });
    add(key("abi", "WEP", none), [](benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(WEP(0));
    });
    // The host's side alone: one temporary of a short line made.
    add("host/StrCreateTemp/55 B", [](benchmark::State &state) {
        // No bind is needed here, because the host is handed to the entry point directly as its
        // first argument.
        MemoryHost host;
        const std::string &line = short_lines()[1].text;
        unsigned calls = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(MemoryHost::entry(&host, TARNOCK_STR_CREATE_TEMP,
                                                       reinterpret_cast<uintptr_t>(line.data()),
                                                       line.size(), 0));
            if (++calls % 64 == 0) host.reclaim_temporaries();
        }
    });
}

// ---- The two walks that once grew with the square of the text ----------------

constexpr size_t kSeries[] = {100, 200, 500, 1000, 2000, 5000, 10000, 20000};

// HASTOKEN: N candidates of the other letter case, none of them a match.
std::string token_text(size_t n) { return repeat_to("Px ", 3 * n, ""); }
// NEXTID: N one-byte words, then as many trailing spaces.
std::string word_text(size_t n) { return repeat_to("a ", 2 * n, std::string(n, ' ')); }

void register_series() {
    for (size_t count : kSeries) {
        // The count is captured by value because the closure runs after this loop has ended. The
        // text is built inside the benchmark but before its timed loop.
        add("series/HASTOKEN/" + std::to_string(count), [count](benchmark::State &state) {
            const std::string text = token_text(count);
            for (auto _ : state)
                benchmark::DoNotOptimize(basic::has_token(text, "print"));
            state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
        });
        add("series/NEXTID/" + std::to_string(count), [count](benchmark::State &state) {
            Bound b(word_text(count));
            for (auto _ : state) {
                int16_t position = 1;
                do
                    benchmark::DoNotOptimize(NEXTID(&position, b.line));
                while (position != 0);
                b.host.reclaim_temporaries();
            }
            state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
        });
    }
}

// ---- The ratio tables -------------------------------------------------------------

// Keeps each benchmark's median (or its only run) in nanoseconds.
class Collector : public benchmark::ConsoleReporter {
  public:
    Collector() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            // Drops the mean, the deviation and other aggregates. Plain runs pass, so a benchmark
            // run once is kept as it is; with several, a later entry of the same name replaces the
            // earlier one.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            // run_name is the name as registered, without the "_median" suffix that the printed
            // name carries, so the strings from key find it.
            ns[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string time_text(double ns) {
    char s[32];
    // The number of decimals shrinks as the value grows, to keep about three digits: 1234 ns
    // prints as "1.23 us" and 12345 ns as "12.3 us".
    if (ns >= 1e6)
        std::snprintf(s, sizeof s, "%.2f ms", ns / 1e6);
    else if (ns >= 1e4)
        std::snprintf(s, sizeof s, "%.1f us", ns / 1e3);
    else if (ns >= 1e3)
        std::snprintf(s, sizeof s, "%.2f us", ns / 1e3);
    else
        std::snprintf(s, sizeof s, "%.1f ns", ns);
    return s;
}

void print_tables(const std::map<std::string, double> &ns) {
    auto get = [&](const std::string &name) {
        auto it = ns.find(name);
        // -1 stands for a benchmark that did not run, for example one left out by
        // --benchmark_filter. The ratio tables test for a negative time before they divide.
        return it == ns.end() ? -1.0 : it->second;
    };
    std::printf("\n## Short lines: the C ABI on MemoryHost against the C++ API (goal: 2x or "
                "less)\n\nEach cell: C ABI / C++ API time, and their ratio.\n\n| export |");
    for (const Input &in : short_lines())
        std::printf(" %s |", in.name);
    std::printf("\n|---|---|---|---|\n");
    const char *exports[] = {"NOCOMMENT",   "INQUOTES",         "NSTATEMENTS", "GETSTATEMENTS",
                             "NEXTID walk", "PARSESTRING walk", "HASTOKEN",    "INCOUNT",
                             "INSTRB",      "EXPANDTABS",       "ADD_SLASH",   "NO_SLASH",
                             "FINDEXACT"};
    int met = 0, total = 0;
    auto cell = [&](double abi, double api) {
        // A pair with a missing time is neither printed nor counted, so "met of total" speaks only
        // of pairs that were measured.
        if (abi < 0 || api < 0) return;
        const double r = abi / api;
        ++total;
        // The limit itself counts as met. 30 ns against 20 ns prints as 1.50x, while 50 ns against
        // 20 ns prints as **2.50x** and raises total only.
        met += r <= 2.0;
        std::printf(" %s / %s: %s%.2fx%s |", time_text(abi).c_str(), time_text(api).c_str(),
                    r <= 2.0 ? "" : "**", r, r <= 2.0 ? "" : "**");
    };
    for (const char *e : exports) {
        std::printf("| `%s` |", e);
        for (const Input &in : short_lines())
            cell(get(key("abi", e, in)), get(key("api", e, in)));
        std::printf("\n");
    }
    std::printf("| `RCASE`, `DISKROOM` |");
    cell(get("abi/RCASE/-"), get("api/RCASE/-"));
    cell(get("abi/DISKROOM/-"), get("api/DISKROOM/-"));
    std::printf(" |\n");
    std::printf("\n%d of %d within 2x (over 2x in bold). `SETUSERCOUNT` %s (an atomic add: %s); "
                "`WEP` %s; a "
                "MemoryHost temporary of the 55-byte line %s (goal: under 10 ns).\n",
                met, total, time_text(get("abi/SETUSERCOUNT/-")).c_str(),
                time_text(get("base/atomic add/-")).c_str(), time_text(get("abi/WEP/-")).c_str(),
                time_text(get("host/StrCreateTemp/55 B")).c_str());

    std::printf("\n## 32 KB lines: the C++ API against a yardstick over the same bytes\n\n"
                "| routine | line | time | GB/s | yardstick | its time | ratio | goal |\n"
                "|---|---|---|---|---|---|---|---|\n");
    struct Goal {
        const char *what, *base;
        // The largest ratio that meets the goal; 0 means that the pair is shown for comparison and
        // its goal cell stays empty.
        double limit;
    };
    // A routine may stand here more than once with different yardsticks. Each base must be the
    // what of a "base" row that runs on the long lines, or its table row is left out.
    const Goal goals[] = {{"NOCOMMENT", "memchr", 20},    {"NSTATEMENTS", "memchr", 20},
                          {"INQUOTES", "memchr", 20},     {"GETSTATEMENTS", "memchr", 20},
                          {"INSTRB", "memrchr", 2},       {"INCOUNT", "memchr", 3},
                          {"EXPANDTABS", "memcpy", 4},    {"INQUOTES", "std::count", 0},
                          {"NOCOMMENT", "table loop", 0}, {"HASTOKEN", "memmem", 0},
                          {"NEXTID walk", "memchr", 0},   {"PARSESTRING walk", "memchr", 0}};
    for (const Goal &g : goals)
        for (const Input &in : long_lines()) {
            const double t = get(key("api", g.what, in)), b = get(key("base", g.base, in));
            if (t < 0 || b < 0) continue;
            const double r = t / b;
            char goal[48] = "";
            if (g.limit > 0)
                std::snprintf(goal, sizeof goal, "%.0fx: %s", g.limit,
                              r <= g.limit ? "met" : "not met");
            // Bytes divided by nanoseconds are GB/s without any factor: 32765 bytes in 1000 ns
            // give 32.8.
            std::printf("| `%s` | %s | %s | %.1f | %s | %s | %.1fx | %s |\n", g.what, in.name,
                        time_text(t).c_str(), double(in.text.size()) / t, g.base,
                        time_text(b).c_str(), r, goal);
        }
    std::printf("\n(`GETSTATEMENTS` here is the C++ API's split into views; `EXPANDTABS` is "
                "measured against memcpy of its result's length.)\n\n"
                "| routine | line | C ABI | C++ API | ratio |\n|---|---|---|---|---|\n");
    for (const char *e : {"NOCOMMENT", "NSTATEMENTS", "GETSTATEMENTS", "NEXTID walk",
                          "PARSESTRING walk", "EXPANDTABS"})
        for (const Input &in : long_lines()) {
            const double abi = get(key("abi", e, in)), api = get(key("api", e, in));
            if (abi < 0 || api < 0) continue;
            std::printf("| `%s` | %s | %s | %s | %.2fx |\n", e, in.name, time_text(abi).c_str(),
                        time_text(api).c_str(), abi / api);
        }

    std::printf("\n## Walks over N candidates: time per candidate (flat means linear)\n\n"
                "| N | `HASTOKEN`, per candidate | `NEXTID` walk, per word |\n|---|---|---|\n");
    double first_h = 0, first_n = 0, worst_h = 0, worst_n = 0;
    for (size_t count : kSeries) {
        const double h = get("series/HASTOKEN/" + std::to_string(count)) / double(count);
        const double w = get("series/NEXTID/" + std::to_string(count)) / double(count);
        // Zero means that no size has been read yet, so both bases come from the first entry of
        // kSeries.
        if (first_h == 0) first_h = h, first_n = w;
        // Dividing by the count first makes linear work show as a ratio near 1. 500 ns for 100
        // candidates and 120000 ns for 20000 are 5 and 6 ns each, so 1.20x; a quadratic walk would
        // come near 200x.
        worst_h = std::max(worst_h, h / first_h);
        worst_n = std::max(worst_n, w / first_n);
        std::printf("| %zu | %s | %s |\n", count, time_text(h).c_str(), time_text(w).c_str());
    }
    std::printf("\nLargest per-item time against N = 100: HASTOKEN %.2fx, NEXTID %.2fx.\n", worst_h,
                worst_n);
}

} // namespace

int main(int argc, char **argv) {
    // Medians of several runs unless the command line says otherwise.
    std::vector<char *> args(argv, argv + argc);
    // Held as strings that live until main ends, because args keeps bare pointers to their
    // characters and Initialize expects writable ones.
    std::string reps = "--benchmark_repetitions=5",
                only = "--benchmark_report_aggregates_only=true";
    bool given = false;
    // Any spelling of the repetitions flag turns off both defaults, so with
    // --benchmark_repetitions=1 the plain runs are reported and Collector takes those.
    for (int i = 1; i < argc; ++i)
        given |= std::string_view(argv[i]).starts_with("--benchmark_repetitions");
    if (!given) {
        args.push_back(reps.data());
        args.push_back(only.data());
    }
    // Initialize takes the count by address and lowers it as it removes the flags it knows, so it
    // needs a variable of its own.
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    for (const Input &in : short_lines())
        register_exports(in);
    for (const Input &in : long_lines())
        register_exports(in);
    register_codes();
    register_series();
    Collector collector;
    // The collector stands in for the usual console reporter. It still prints every line through
    // its base class while it fills the map.
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    std::printf("\nscan path: %s\n", tarnock::simd::path_name(tarnock::simd::path_in_use()));
    print_tables(collector.ns);
    // The goals are only reported: a ratio over its limit does not change the exit status.
    return 0;
}
