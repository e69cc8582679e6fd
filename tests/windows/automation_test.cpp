// TARNOCK.DLL called as VB calls the routines of a module of Declare
// statements, with no host of the program's own, so that the DLL's
// automation host serves them: the 32-bit DLL as VB6 and 32-bit VBA call it,
// the 64-bit DLL as 64-bit VBA (PtrSafe Declare) does.
//
// - ByVal String: an ANSI BSTR made with SysAllocStringByteLen, new for each
//   call and freed after it; vbNullString is a null pointer.
// - A String result: a BSTR that the caller reads and frees.
// - ByRef Integer: the address of a 16-bit variable; ByVal Integer: the
//   value in an argument slot.
// - ByRef a() As String: the address of a variable holding a SAFEARRAY * of
//   BSTR made with SafeArrayCreate, with its own lower bound.
//
// Every argument takes one slot, as wide as a pointer: a 32-bit stack slot
// of a __stdcall call on 32-bit Windows, a 64-bit register or stack slot of
// the one x64 convention on 64-bit Windows. Routines are found by name with
// GetProcAddress, as VB finds a Declare'd routine. Each call is also made
// through MemoryHost, bound as any C host binds itself, and must give the
// same results.
//
// --probe CHANGE HOLD: the mode in which this program runs as a second
// process (see UsageCounter).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <oleauto.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "probe.hpp"
#include "tarnock.h"
#include "tarnock/memory_host.hpp"

namespace {

using tarnock::test::Probe;

using Word = uintptr_t; // an argument slot
using Proc = void (*)();

// A BSTR, and the address of an array variable, are handles themselves.
static_assert(sizeof(HostString) == sizeof(void *) && sizeof(HostArray) == sizeof(void *));

// ---- The export table, as the DLL lists it -----------------------------

struct Export {
    uint16_t ordinal = 0;
    std::string name;
    std::vector<std::string> kinds; // int16, int16*, HostString, HostArray
    std::string result;             // int16, int32, HostString, void
    Proc proc = nullptr;            // by name, as VB finds it
};

std::vector<std::string> kinds_of(std::string_view arguments) {
    std::vector<std::string> kinds;
    std::istringstream in{std::string(arguments)};
    for (std::string argument; std::getline(in, argument, ',');) {
        std::istringstream words(argument);
        std::string kind;
        words >> kind;
        if (!kind.empty()) kinds.push_back(kind);
    }
    return kinds;
}

const std::map<std::string, Export> &exports() {
    static const std::map<std::string, Export> table = [] {
        std::map<std::string, Export> t;
        HMODULE dll = GetModuleHandleA("TARNOCK.DLL");
        size_t count = 0;
        const TarnockExport *rows = tarnock_exports(&count);
        for (size_t i = 0; i < count; ++i) {
            Export e{rows[i].ordinal, rows[i].name, kinds_of(rows[i].arguments), rows[i].result,
                     nullptr};
            e.proc = reinterpret_cast<Proc>(GetProcAddress(dll, rows[i].name));
            t[e.name] = e;
        }
        return t;
    }();
    return table;
}

const Export &routine(const std::string &name) {
    auto it = exports().find(name);
    if (it == exports().end() || it->second.proc == nullptr) {
        ADD_FAILURE() << name << " is not exported";
        static const Export none{};
        return none;
    }
    return it->second;
}

Word invoke(Proc f, const std::vector<Word> &w) {
    switch (w.size()) {
    case 1:
        return reinterpret_cast<Word(TARNOCK_CALL *)(Word)>(f)(w[0]);
    case 2:
        return reinterpret_cast<Word(TARNOCK_CALL *)(Word, Word)>(f)(w[0], w[1]);
    case 3:
        return reinterpret_cast<Word(TARNOCK_CALL *)(Word, Word, Word)>(f)(w[0], w[1], w[2]);
    case 4:
        return reinterpret_cast<Word(TARNOCK_CALL *)(Word, Word, Word, Word)>(f)(w[0], w[1], w[2],
                                                                                 w[3]);
    }
    ADD_FAILURE() << w.size() << " arguments";
    return 0;
}

// ---- What VB passes and gets back --------------------------------------

using Text = std::optional<std::string>; // nullopt: vbNullString, a null BSTR

BSTR ansi(const Text &t) {
    return t ? SysAllocStringByteLen(t->data(), static_cast<UINT>(t->size())) : nullptr;
}

Text bytes_of(BSTR b) {
    if (b == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(b), SysStringByteLen(b));
}

// A String result as VB takes it: read, then freed.
Text take(BSTR b) {
    Text t = bytes_of(b);
    SysFreeString(b);
    return t;
}

// A String array variable: a SAFEARRAY of BSTR, elements lower, lower + 1, ...
class StringArray {
  public:
    StringArray(int16_t lower, const std::vector<Text> &elements) {
        SAFEARRAYBOUND bound{static_cast<ULONG>(elements.size()), lower};
        array_ = SafeArrayCreate(VT_BSTR, 1, &bound);
        for (size_t i = 0; i < elements.size(); ++i)
            data()[i] = ansi(elements[i]);
    }
    StringArray(const StringArray &) = delete;
    StringArray &operator=(const StringArray &) = delete;
    ~StringArray() { SafeArrayDestroy(array_); }

    SAFEARRAY **variable() { return &array_; }
    Word word() { return static_cast<Word>(reinterpret_cast<uintptr_t>(&array_)); }
    BSTR *data() { return static_cast<BSTR *>(array_->pvData); }
    size_t size() const { return array_->rgsabound[0].cElements; }
    Text at(LONG index) { return bytes_of(data()[index - array_->rgsabound[0].lLbound]); }
    std::vector<Text> all() {
        std::vector<Text> out;
        for (size_t i = 0; i < size(); ++i)
            out.push_back(bytes_of(data()[i]));
        return out;
    }

  private:
    SAFEARRAY *array_ = nullptr;
};

// One routine called as VB calls it; typed for the explicit tests.
Text vb_string(const char *name, std::vector<Word> args) {
    return take(reinterpret_cast<BSTR>(invoke(routine(name).proc, args)));
}
int16_t vb_integer(const char *name, std::vector<Word> args) {
    return static_cast<int16_t>(invoke(routine(name).proc, args));
}
Word ptr(const void *p) { return static_cast<Word>(reinterpret_cast<uintptr_t>(p)); }

// A ByVal String argument for one call.
class ByVal {
  public:
    explicit ByVal(const Text &t) : b_(ansi(t)) {}
    ByVal(const char *s) : b_(ansi(std::string(s))) {}
    ByVal(const ByVal &) = delete;
    ByVal &operator=(const ByVal &) = delete;
    ~ByVal() { SysFreeString(b_); }
    operator Word() const { return ptr(b_); }
    BSTR get() const { return b_; }

  private:
    BSTR b_;
};

// Memory as high as the process has it: on 64-bit Windows above 4 GB, where
// a handle cut to 32 bits would no longer reach a string or an array. It
// holds the arguments of one call at a time, BSTRs laid out as
// SysAllocStringByteLen lays them out (a 32-bit byte length in front, two NUL
// bytes after), which the DLL reads and never frees.
class HighMemory {
  public:
    static constexpr size_t kSize = 1 << 20;
    HighMemory()
        : base_(static_cast<uint8_t *>(VirtualAlloc(
              nullptr, kSize, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE))) {}
    HighMemory(const HighMemory &) = delete;
    HighMemory &operator=(const HighMemory &) = delete;
    ~HighMemory() {
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
    }

    uintptr_t address() const { return reinterpret_cast<uintptr_t>(base_); }
    void clear() { used_ = 0; }

    template <typename T> T *place(const T &value) {
        used_ = (used_ + 15) & ~size_t{15};
        if (base_ == nullptr || used_ + sizeof(T) > kSize) return nullptr;
        T *p = reinterpret_cast<T *>(base_ + used_);
        *p = value;
        used_ += sizeof(T);
        return p;
    }

    BSTR bstr(const Text &t) {
        if (!t) return nullptr;
        used_ = (used_ + 15) & ~size_t{15};
        if (base_ == nullptr || used_ + 4 + t->size() + 2 > kSize) return nullptr;
        uint8_t *p = base_ + used_;
        const auto length = static_cast<uint32_t>(t->size());
        std::memcpy(p, &length, 4);
        std::memcpy(p + 4, t->data(), t->size());
        p[4 + t->size()] = p[5 + t->size()] = 0;
        used_ += 4 + t->size() + 2;
        return reinterpret_cast<BSTR>(p + 4);
    }

  private:
    uint8_t *base_;
    size_t used_ = 0;
};

// ---- One call, two ways: the automation host and a bound C host --------

struct Arg {
    enum class Kind { string, integer, reference, array } kind;
    Text text;                  // string
    int16_t value = 0;          // integer, reference; array: its lower bound
    std::vector<Text> elements; // array
};
Arg S(std::string_view s) { return {Arg::Kind::string, std::string(s), 0, {}}; }
Arg Null() { return {Arg::Kind::string, std::nullopt, 0, {}}; }
Arg I(int16_t v) { return {Arg::Kind::integer, std::nullopt, v, {}}; }
Arg R(int16_t v) { return {Arg::Kind::reference, std::nullopt, v, {}}; }
Arg A(int16_t lower, std::vector<Text> elements) {
    return {Arg::Kind::array, std::nullopt, lower, std::move(elements)};
}
const Text null_element = std::nullopt;

struct Outcome {
    Text text;      // a String result; nullopt for the null handle
    int32_t number; // an Integer or Long result
    std::vector<int16_t> references;
    std::vector<std::vector<std::string>> arrays; // a null element reads as ""
    bool operator==(const Outcome &) const = default;
};

void PrintTo(const Outcome &o, std::ostream *out) {
    *out << "{" << (o.text ? "\"" + *o.text + "\"" : "null") << ", " << o.number << ", refs";
    for (int16_t r : o.references)
        *out << " " << r;
    for (const auto &a : o.arrays) {
        *out << ", [";
        for (const auto &e : a)
            *out << "\"" << e << "\" ";
        *out << "]";
    }
    *out << "}";
}

Outcome outcome(const Export &e, Word result, Text text) {
    Outcome o{std::move(text), 0, {}, {}};
    if (e.result == "int16") o.number = static_cast<int16_t>(result);
    if (e.result == "int32") o.number = static_cast<int32_t>(result);
    return o;
}

// As VB calls; with HighMemory, the strings, the array variables and the
// Integer variables it passes are copies of its own placed there.
class VbCaller {
  public:
    explicit VbCaller(const std::vector<Arg> &args, HighMemory *high = nullptr)
        : args_(args), high_(high) {
        for (const Arg &a : args) {
            if (a.kind == Arg::Kind::reference) references_.push_back(a.value);
            if (a.kind == Arg::Kind::array) arrays_.emplace_back(a.value, a.elements);
        }
    }

    Outcome call(const Export &e) {
        std::vector<Word> w;
        std::vector<BSTR> strings;
        std::vector<int16_t *> placed; // high copies of references_
        size_t r = 0, a = 0;
        if (high_) high_->clear();
        for (const Arg &arg : args_) {
            switch (arg.kind) {
            case Arg::Kind::string:
                strings.push_back(high_ ? high_->bstr(arg.text) : ansi(arg.text));
                w.push_back(ptr(strings.back()));
                break;
            case Arg::Kind::integer:
                w.push_back(static_cast<Word>(int32_t{arg.value}));
                break;
            case Arg::Kind::reference:
                if (high_) {
                    placed.push_back(high_->place(references_[r++]));
                    w.push_back(ptr(placed.back()));
                } else {
                    w.push_back(ptr(&references_[r++]));
                }
                break;
            case Arg::Kind::array:
                w.push_back(high_ ? ptr(high_->place(*arrays_[a++].variable()))
                                  : arrays_[a++].word());
                break;
            }
        }
        const Word result = invoke(e.proc, w);
        for (size_t i = 0; i < placed.size(); ++i)
            references_[i] = *placed[i];
        Outcome o = outcome(e, result, std::nullopt);
        if (e.result == "HostString") {
            for (BSTR s : strings)
                EXPECT_TRUE(s == nullptr || reinterpret_cast<BSTR>(result) != s)
                    << e.name << " answered with its argument's BSTR, which VB frees";
            o.text = take(reinterpret_cast<BSTR>(result));
        }
        size_t i = 0;
        for (const Arg &arg : args_) {
            if (arg.kind != Arg::Kind::string) continue;
            EXPECT_EQ(bytes_of(strings[i]), arg.text) << e.name << " changed an argument";
            if (!high_) SysFreeString(strings[i]);
            ++i;
        }
        o.references.assign(references_.begin(), references_.end());
        for (StringArray &sa : arrays_) {
            std::vector<std::string> elements;
            for (const Text &t : sa.all())
                elements.push_back(t.value_or(""));
            o.arrays.push_back(elements);
        }
        return o;
    }

  private:
    std::vector<Arg> args_;
    HighMemory *high_;
    std::deque<int16_t> references_;
    std::deque<StringArray> arrays_;
};

class HostCaller {
  public:
    explicit HostCaller(const std::vector<Arg> &args) : args_(args) {
        host_.bind();
        for (const Arg &a : args) {
            if (a.kind == Arg::Kind::reference) references_.push_back(a.value);
            if (a.kind != Arg::Kind::array) continue;
            std::vector<std::string> elements;
            for (const Text &t : a.elements)
                elements.push_back(t.value_or(""));
            arrays_.push_back(host_.make_array(a.value, elements));
        }
    }
    HostCaller(const HostCaller &) = delete;
    HostCaller &operator=(const HostCaller &) = delete;
    // Unbinding the program's host binds the automation host again.
    ~HostCaller() { tarnock_bind_host(nullptr, nullptr); }

    Outcome call(const Export &e) {
        std::vector<Word> w;
        size_t r = 0, a = 0;
        for (const Arg &arg : args_) {
            switch (arg.kind) {
            case Arg::Kind::string:
                w.push_back(arg.text ? host_.make(*arg.text) : 0);
                break;
            case Arg::Kind::integer:
                w.push_back(static_cast<Word>(int32_t{arg.value}));
                break;
            case Arg::Kind::reference:
                w.push_back(ptr(&references_[r++]));
                break;
            case Arg::Kind::array:
                w.push_back(arrays_[a++]);
                break;
            }
        }
        const Word result = invoke(e.proc, w);
        Outcome o = outcome(e, result, std::nullopt);
        if (e.result == "HostString" && result != 0) o.text = host_.read(result).value_or("?");
        host_.reclaim_temporaries();
        host_.take_errors(); // refused indexes are part of some cases
        o.references.assign(references_.begin(), references_.end());
        for (HostArray h : arrays_) {
            std::vector<std::string> elements;
            const int32_t lower = host_.lower_bound(h);
            for (size_t i = 0; i < host_.size(h); ++i)
                elements.push_back(host_.element(h, lower + static_cast<int32_t>(i)).value_or("?"));
            o.arrays.push_back(elements);
        }
        return o;
    }

  private:
    tarnock::MemoryHost host_;
    std::vector<Arg> args_;
    std::deque<int16_t> references_;
    std::vector<HostArray> arrays_;
};

// A walk calls again while the position variable (the first reference) is
// not 0.
template <typename Caller, typename... With>
std::vector<Outcome> run(const Export &e, const Arg *first, size_t n, bool walk, With... with) {
    Caller caller(std::vector<Arg>(first, first + n), with...);
    std::vector<Outcome> steps;
    do {
        steps.push_back(caller.call(e));
    } while (walk && steps.back().references.at(0) != 0 && steps.size() < 1000);
    return steps;
}

struct Case {
    const char *name;
    std::vector<Arg> args;
    bool walk = false;
};

const std::vector<Case> &cases() {
    static const std::vector<Case> c = {
        {"WEP", {I(0)}},
        {"FINDEXACT",
         {A(0, {"red", "green", null_element, "blue", "green"}), R(0), R(5), S("green")}},
        {"FINDEXACT",
         {A(0, {"red", "green", null_element, "blue", "green"}), R(2), R(3), S("green")}},
        {"FINDEXACT", {A(-5, {"a", null_element, "c"}), R(-7), R(6), S("c")}},
        {"FINDEXACT", {A(1, {"a", "b"}), R(1), R(2), Null()}},
        {"FINDEXACT", {A(1, {"a", "b"}), R(2), R(0), S("b")}},
        {"INSTRB", {S("a,b,,c"), S(",")}},
        {"INSTRB", {Null(), S(",")}},
        {"INSTRB", {S(std::string(40000, 'a') + ","), S(",")}},
        {"GETSTATEMENTS", {S(" : x = 1 :  y = 2  ' z"), A(1, {null_element, null_element, "old"})}},
        {"GETSTATEMENTS", {S("a:b:c"), A(0, {"keep", null_element, "old", null_element, "keep"})}},
        {"GETSTATEMENTS", {S("a:b"), A(-5, std::vector<Text>(11, null_element))}},
        {"GETSTATEMENTS", {S("a:b:c:d"), A(1, {"old", "old"})}},
        {"GETSTATEMENTS", {S("a:b"), A(2, {"old", "old"})}},
        {"GETSTATEMENTS", {Null(), A(1, {"old"})}},
        {"GETSTATEMENTS",
         {S("a:" + std::string(40000, 'b') + " : c ' d"), A(-5, std::vector<Text>(8, "old"))}},
        {"NSTATEMENTS", {S("x = 1 : y = 2")}},
        {"NSTATEMENTS", {S("a:b")}},
        {"NSTATEMENTS", {Null()}},
        {"HASTOKEN", {S("Print x"), S("print")}},
        {"HASTOKEN", {S("Xprint"), S("print")}},
        {"HASTOKEN", {S("x"), Null()}},
        {"RCASE", {I(97)}},
        {"RCASE", {I(224)}},
        {"RCASE", {I(-1)}},
        {"NEXTID", {R(1), S("If x.y = &H1F Then Print \"a\"\"b\" ' note")}, true},
        {"NEXTID", {R(0), Null()}, true},
        {"NO_SLASH", {S("C:\\dir\\")}},
        {"NO_SLASH", {S("C:\\")}},
        {"NO_SLASH", {Null()}},
        {"ADD_SLASH", {S("C:\\dir")}},
        {"ADD_SLASH", {S("")}},
        {"EXPANDTABS", {S("a\tb"), R(2)}},
        {"EXPANDTABS", {S("ab"), R(4)}},
        {"EXPANDTABS", {S("a\tb"), R(-1)}},
        {"EXPANDTABS", {Null(), R(2)}},
        {"EXPANDTABS", {S(std::string(20000, 'a') + "\t" + std::string(20000, 'b')), R(8)}},
        {"NOCOMMENT", {S("x = 1 ' note")}},
        {"NOCOMMENT", {S("rem x")}},
        {"NOCOMMENT", {S("' x")}},
        {"NOCOMMENT", {Null()}},
        {"NOCOMMENT", {S(std::string_view("a\0\xE9 ' z", 7))}},
        {"NOCOMMENT", {S(std::string(40000, 'x') + " ' note")}},
        {"NOCOMMENT", {S(std::string(40000, ' ') + "y = \"'\" ' note")}},
        {"INQUOTES", {R(5), S("x \"ab\" y")}},
        {"INQUOTES", {R(-1), S("x \"ab\" y")}},
        {"INCOUNT", {S("a,b,,c"), S(",")}},
        {"INCOUNT", {S(std::string_view("\0a\0", 3)), S(std::string_view("\0", 1))}},
        {"SETUSERCOUNT", {R(0)}},
        {"DISKROOM", {S("")}},
        {"DISKROOM", {S("[")}},
        {"DISKROOM", {Null()}},
        {"PARSESTRING", {R(1), S("ab,cd;;e"), S(",;")}, true},
        {"PARSESTRING", {R(0), S("ab"), Null()}, true},
        {"PARSESTRING", {R(1), S(std::string(40000, 'a') + ";b"), S(";")}, true},
    };
    return c;
}

TEST(Automation, EveryExportGivesWhatABoundCHostGets) {
    std::set<std::string> covered;
    for (const Case &c : cases()) {
        const Export &e = routine(c.name);
        if (e.proc == nullptr) continue;
        ASSERT_EQ(c.args.size(), e.kinds.size()) << c.name;
        for (size_t i = 0; i < c.args.size(); ++i) {
            static const char *kind_names[] = {"HostString", "int16", "int16*", "HostArray"};
            EXPECT_EQ(kind_names[static_cast<int>(c.args[i].kind)], e.kinds[i])
                << c.name << " " << i;
        }
        covered.insert(c.name);
        const auto vb = run<VbCaller>(e, c.args.data(), c.args.size(), c.walk);
        const auto host = run<HostCaller>(e, c.args.data(), c.args.size(), c.walk);
        EXPECT_EQ(vb, host) << c.name << " (case " << (&c - cases().data()) << ")";
    }
    for (const auto &[name, e] : exports())
        EXPECT_TRUE(covered.count(name)) << name << " has no case";
}

TEST(Automation, ArgumentsHighInTheAddressSpaceAreReachedWhole) {
    HighMemory high;
    ASSERT_NE(high.address(), 0u);
    if constexpr (sizeof(void *) == 8) {
        ASSERT_GT(high.address(), uintptr_t{0xFFFFFFFF}) << "no memory above 4 GB to test with";
    }
    for (const Case &c : cases()) {
        const Export &e = routine(c.name);
        if (e.proc == nullptr) continue;
        const auto vb = run<VbCaller>(e, c.args.data(), c.args.size(), c.walk, &high);
        const auto host = run<HostCaller>(e, c.args.data(), c.args.size(), c.walk);
        EXPECT_EQ(vb, host) << c.name << " (case " << (&c - cases().data()) << ")";
    }
}

// ---- What a VB program sees --------------------------------------------

TEST(Automation, StringResultsAreAnsiBstrsOrNull) {
    BSTR made = nullptr;
    {
        ByVal line("x = 1 ' note");
        made = reinterpret_cast<BSTR>(invoke(routine("NOCOMMENT").proc, {line}));
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(SysStringByteLen(made), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(made), 6), std::string("x = 1\0", 6));
    SysFreeString(made);

    EXPECT_EQ(vb_string("NOCOMMENT", {ByVal("")}), std::nullopt);
    EXPECT_EQ(vb_string("NOCOMMENT", {ByVal(std::nullopt)}), std::nullopt);
    EXPECT_EQ(vb_string("NOCOMMENT", {ByVal("rem x")}), "") << "an empty string, not null";
    EXPECT_EQ(vb_string("ADD_SLASH", {ByVal("C:\\dir")}), "C:\\dir\\");
    int16_t width = 3;
    EXPECT_EQ(vb_string("EXPANDTABS", {ByVal("\ta"), ptr(&width)}), "   a");
    EXPECT_EQ(width, 3);
}

TEST(Automation, DiskRoomReadsTheDriveOfThePath) {
    const int32_t c = static_cast<int32_t>(invoke(routine("DISKROOM").proc, {ByVal("C:\\x")}));
    EXPECT_GT(c, 0);
    tarnock::MemoryHost host;
    host.bind();
    const auto bound = static_cast<int32_t>(invoke(routine("DISKROOM").proc, {host.make("c")}));
    tarnock_bind_host(nullptr, nullptr);
    EXPECT_NEAR(c, bound, 32768) << "free space may change by a cluster meanwhile";
}

TEST(Automation, ExpandTabsHandsBackACopyOfALineWithoutTabs) {
    ByVal line("no tabs");
    int16_t width = 4;
    BSTR result = reinterpret_cast<BSTR>(invoke(routine("EXPANDTABS").proc, {line, ptr(&width)}));
    EXPECT_NE(result, line.get()) << "VB frees both its argument and the result";
    EXPECT_EQ(take(result), "no tabs");
    EXPECT_EQ(bytes_of(line.get()), "no tabs");
}

TEST(Automation, LongStringsAreSeenAsTheirFirst65535Bytes) {
    std::string text(70000, 'a');
    text[99] = ',';
    text[65535] = ','; // position 65536: past what the routines see
    EXPECT_EQ(vb_integer("INSTRB", {ByVal(text), ByVal(",")}), 100);
    EXPECT_EQ(vb_integer("INCOUNT", {ByVal(text), ByVal("a")}), static_cast<int16_t>(65534));
    EXPECT_EQ(vb_string("NOCOMMENT", {ByVal(text)})->size(), 65535u);
}

TEST(Automation, GetStatementsFillsElementsOneUpWhateverTheLowerBound) {
    for (int16_t lower : {0, 1, -5}) {
        SCOPED_TRACE(lower);
        std::vector<Text> before(10, "old");
        before[static_cast<size_t>(3 - lower)] = null_element; // element 3
        StringArray statements(lower, before);
        EXPECT_EQ(vb_integer("GETSTATEMENTS", {ByVal("a: b :c  ' z"), statements.word()}), 3);
        for (LONG i = lower; i < lower + 10; ++i) {
            const Text expected = i == 1 ? "a" : i == 2 ? "b" : i == 3 ? "c" : "old";
            EXPECT_EQ(statements.at(i), expected) << "element " << i;
        }
    }
}

TEST(Automation, ATooSmallArrayHoldsWhatWasStored) {
    StringArray two(1, {null_element, "old"});
    EXPECT_EQ(vb_integer("GETSTATEMENTS", {ByVal("a:b:c:d"), two.word()}), 2);
    EXPECT_EQ(two.all(), (std::vector<Text>{"a", "b"}));
    StringArray from_two(2, {"old", null_element});
    EXPECT_EQ(vb_integer("GETSTATEMENTS", {ByVal("a:b"), from_two.word()}), 0)
        << "element 1 is refused at once";
    EXPECT_EQ(from_two.all(), (std::vector<Text>{"old", null_element}));
}

TEST(Automation, ArraysThatHoldNoStringVectorAreRefused) {
    SAFEARRAY *none = nullptr; // Dim a() As String, never ReDim'd
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {2, 1}};
    SAFEARRAY *variants = SafeArrayCreate(VT_VARIANT, 1, bounds);
    SAFEARRAY *square = SafeArrayCreate(VT_BSTR, 2, bounds);
    for (SAFEARRAY **variable : {&none, &variants, &square}) {
        EXPECT_EQ(vb_integer("GETSTATEMENTS", {ByVal("a:b"), ptr(variable)}), 0);
        int16_t start = 1, count = 2;
        invoke(routine("FINDEXACT").proc, {ptr(variable), ptr(&start), ptr(&count), ByVal("a")});
        EXPECT_EQ(count, -1);
    }
    SafeArrayDestroy(variants);
    SafeArrayDestroy(square);
}

TEST(Automation, FindExactSearchesARangeOfTheArray) {
    StringArray list(-5, {"a", null_element, "c", "a", ""});
    struct {
        int16_t start, count;
        Text sought;
        int16_t answer;
    } table[] = {
        {-5, 5, "a", 0}, {-4, 4, "a", 2},  {-7, 5, "c", 4},           {-7, 2, "a", -1},
        {-4, 1, "", -1}, {-5, 5, "A", -1}, {-5, 5, std::nullopt, -1}, {-1, 3, "a", -1},
    };
    for (const auto &c : table) {
        int16_t start = c.start, count = c.count;
        ByVal sought(c.sought);
        invoke(routine("FINDEXACT").proc, {list.word(), ptr(&start), ptr(&count), sought});
        EXPECT_EQ(count, c.answer) << c.sought.value_or("(null)") << " from " << c.start;
        EXPECT_EQ(start, c.start);
    }
    EXPECT_EQ(list.at(-4), std::nullopt) << "a null element stays null";
}

// The calling pattern of a walk: call until the position comes back as 0,
// using every word, also the one that comes with 0.
template <typename Step> std::vector<std::string> walk(Step step) {
    std::vector<std::string> words;
    int16_t position = 1;
    do {
        if (Text w = step(&position)) words.push_back(*w);
    } while (position != 0 && words.size() < 100);
    return words;
}

TEST(Automation, WalksWithAnIntegerPosition) {
    const std::string line = "Print x1; \"a:b\" ' the rest";
    EXPECT_EQ(walk([&](int16_t *p) {
                  return vb_string("NEXTID", {ptr(p), ByVal(line)});
              }),
              (std::vector<std::string>{"Print", "x1", "\"a:b\""}));
    EXPECT_EQ(walk([&](int16_t *p) {
                  return vb_string("PARSESTRING", {ptr(p), ByVal("C:\\a;;D:\\b"), ByVal(";")});
              }),
              (std::vector<std::string>{"C:\\a", "D:\\b"}));
}

TEST(Automation, UnbindingTheProgramsHostBindsTheAutomationHostAgain) {
    {
        tarnock::MemoryHost host;
        host.bind();
        const HostString line = host.make("x ' y");
        EXPECT_EQ(host.read(static_cast<HostString>(invoke(routine("NOCOMMENT").proc, {line}))),
                  "x");
        tarnock_bind_host(nullptr, nullptr);
    }
    EXPECT_EQ(vb_string("NOCOMMENT", {ByVal("x ' y")}), "x");
}

TEST(Automation, ThreadsCallAtTheSameTime) {
    std::atomic<int> wrong{0};
    auto work = [&](int t) {
        const std::string mine = "t" + std::to_string(t);
        StringArray statements(1, std::vector<Text>(3, null_element));
        for (int i = 0; i < 10000; ++i) {
            ByVal line(mine + ":b:" + mine);
            if (vb_integer("GETSTATEMENTS", {line, statements.word()}) != 3) ++wrong;
            int16_t start = 2, count = 2;
            ByVal sought(mine);
            invoke(routine("FINDEXACT").proc,
                   {statements.word(), ptr(&start), ptr(&count), sought});
            if (count != 1) ++wrong;
            if (vb_string("NOCOMMENT", {line}) != mine + ":b:" + mine) ++wrong;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(work, t);
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Busy blocks of the process heap, where BSTRs live.
long busy_blocks() {
    HANDLE heap = GetProcessHeap();
    long n = 0;
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++n;
    HeapUnlock(heap);
    return n;
}

TEST(Automation, ReplacedElementsAndResultsAreFreed) {
    StringArray statements(1, {"x", "y", "z"});
    ByVal line("a = 1: b = 2: c = 3 ' note");
    int16_t width = 2;
    auto calls = [&] {
        vb_integer("GETSTATEMENTS", {line, statements.word()});
        vb_string("NOCOMMENT", {line});
        vb_string("EXPANDTABS", {line, ptr(&width)});
    };
    calls();
    const long before = busy_blocks();
    for (int i = 0; i < 5000; ++i)
        calls();
    EXPECT_LT(busy_blocks() - before, 500) << "5000 rounds of 5 strings each";
    EXPECT_EQ(statements.all(), (std::vector<Text>{"a = 1", "b = 2", "c = 3"}));
}

// ---- The usage counter, between processes that use the automation host --

int16_t add_users(int16_t change) { return vb_integer("SETUSERCOUNT", {ptr(&change)}); }

TEST(UsageCounter, SharedWithProcessesThatUseTheAutomationHost) {
    const std::string hold = "tarnock-automation-test-" + std::to_string(GetCurrentProcessId());
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, hold.c_str());
    ASSERT_NE(event, nullptr);
    const int16_t base = add_users(0);
    {
        Probe first("1 " + hold);
        ASSERT_TRUE(first.started());
        EXPECT_EQ(first.line(), "x = 1");
        EXPECT_EQ(first.line(), std::to_string(static_cast<int16_t>(base + 1)));
        Probe second("1 -");
        ASSERT_TRUE(second.started());
        EXPECT_EQ(second.line(), "x = 1");
        EXPECT_EQ(second.line(), std::to_string(static_cast<int16_t>(base + 2)));
        EXPECT_EQ(second.exit_code(), 0u);
        SetEvent(event);
        EXPECT_EQ(first.exit_code(), 0u);
    }
    CloseHandle(event);
    EXPECT_EQ(add_users(-2), base);
}

// --probe CHANGE HOLD: as a VB program, strips a comment and adds CHANGE to
// the usage counter, printing both results; with a HOLD event name, keeps
// running until the event is set ("-" for none).
int probe(int argc, char **argv) {
    if (argc != 4) return 2;
    const Text code = vb_string("NOCOMMENT", {ByVal("x = 1 ' note")});
    std::printf("%s\n%d\n", code.value_or("(null)").c_str(),
                add_users(static_cast<int16_t>(std::atoi(argv[2]))));
    std::fflush(stdout);
    if (std::string_view(argv[3]) == "-") return 0;
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (event == nullptr) return 3;
    const bool set = WaitForSingleObject(event, 60000) == WAIT_OBJECT_0;
    CloseHandle(event);
    return set ? 0 : 4;
}

// ---- TARNOCK.bas, the module of Declare statements ----------------------

// A compiler that reads the module: its #If constants and the width of a
// pointer of the programs it makes. VB6 (and VBA before VBA7) takes the #Else
// branch of #If VBA7, 32-bit and 64-bit Office the #If branch.
struct Compiler {
    const char *name;
    std::set<std::string> constants; // lower case
    size_t pointer;
};
const Compiler kCompilers[] = {
    {"VB6", {"win32"}, 4},
    {"32-bit VBA7", {"vba7", "win32"}, 4},
    {"64-bit VBA7", {"vba7", "win32", "win64"}, 8},
};

std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The module's logical lines (a line ending in " _" continues on the next),
// each with the line number it starts on.
std::vector<std::pair<int, std::string>> logical_lines(std::istream &in) {
    std::vector<std::pair<int, std::string>> lines;
    std::string pending;
    int number = 0, first = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (pending.empty()) first = number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, " _") == 0) {
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        lines.emplace_back(first, pending + line);
        pending.clear();
    }
    return lines;
}

// The lines a compiler compiles: #If COND Then, #ElseIf COND Then, #Else and
// #End If, a condition being a constant, or Not and a constant.
std::vector<std::pair<int, std::string>>
compiled_lines(const Compiler &compiler, const std::vector<std::pair<int, std::string>> &all) {
    static const std::regex directive(
        R"(^\s*#(If|ElseIf|Else|End\s+If)\b\s*(Not\s+)?(\w*)\s*(Then)?\s*$)", std::regex::icase);
    struct Level {
        bool outer, taken, on;
    };
    std::vector<Level> levels;
    std::vector<std::pair<int, std::string>> out;
    bool on = true;
    for (const auto &[number, line] : all) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] != '#') {
            if (on) out.emplace_back(number, line);
            continue;
        }
        std::smatch m;
        if (!std::regex_match(line, m, directive)) {
            ADD_FAILURE() << "line " << number << ": not a directive this test reads: " << line;
            continue;
        }
        const std::string word = lower(m[1].str());
        const bool value = compiler.constants.count(lower(m[3].str())) != m[2].matched;
        if (word == "if") {
            levels.push_back({on, value, on && value});
        } else if (levels.empty()) {
            ADD_FAILURE() << "line " << number << ": " << line << " without #If";
            continue;
        } else if (word == "elseif") {
            levels.back().on = levels.back().outer && !levels.back().taken && value;
            levels.back().taken |= value;
        } else if (word == "else") {
            levels.back().on = levels.back().outer && !levels.back().taken;
            levels.back().taken = true;
        } else {
            levels.pop_back();
        }
        on = levels.empty() || levels.back().on;
    }
    EXPECT_TRUE(levels.empty()) << "an #If without #End If";
    return out;
}

// What a parameter of a Declare passes: the export table's kind and the
// width of its argument slot's value, for a compiler with pointers of
// `pointer` bytes. ByRef passes an address; a String ByVal a BSTR.
struct Passed {
    std::string kind; // "" for what no export takes
    size_t width;
};

Passed passed(const std::string &parameter, size_t pointer) {
    static const std::regex form(R"(^\s*(ByVal\s+|ByRef\s+)?\w+(\(\))?\s+As\s+(\w+)\s*$)",
                                 std::regex::icase);
    std::smatch m;
    if (!std::regex_match(parameter, m, form)) return {"", 0};
    const bool by_value = lower(m[1].str()).starts_with("byval");
    const std::string type = lower(m[3].str());
    if (m[2].matched) return {!by_value && type == "string" ? "HostArray" : "", pointer};
    if (!by_value) return {type == "integer" ? "int16*" : "", pointer};
    if (type == "integer") return {"int16", 2};
    if (type == "string") return {"HostString", pointer};
    if (type == "long") return {"", 4};
    if (type == "longptr") return {"", pointer};
    return {"", 0};
}

// What the DLL's argument or result of a kind is as wide as, in this build.
size_t width_of(const std::string &kind) {
    if (kind == "int16") return 2;
    if (kind == "int32") return 4;
    if (kind == "int16*") return sizeof(int16_t *);
    if (kind == "HostString") return sizeof(HostString);
    if (kind == "HostArray") return sizeof(HostArray);
    return 0;
}

Passed result_of(const std::string &procedure, const std::string &type, size_t pointer) {
    const std::string t = lower(type);
    if (lower(procedure) == "sub") return {type.empty() ? "void" : "", 0};
    if (t == "integer") return {"int16", 2};
    if (t == "long") return {"int32", 4};
    if (t == "string") return {"HostString", pointer};
    if (t == "longptr") return {"", pointer};
    return {"", 0};
}

// One compiler's view of the module: every export declared once, by its name
// or through an Alias of its name or "#ordinal", with the kinds and widths of
// the export table; PtrSafe on every Declare for VBA7, and neither PtrSafe
// nor LongPtr for VB6, which knows neither. Declares of Windows itself are
// Private, and only LoadLibraryA, whose result is a pointer.
void check_module(const Compiler &compiler, const std::vector<std::pair<int, std::string>> &lines) {
    SCOPED_TRACE(compiler.name);
    const bool vba7 = compiler.constants.count("vba7") != 0;
    // Widths of this build's DLL: those of the compilers of its bitness.
    const bool same_bitness = compiler.pointer == sizeof(void *);
    static const std::regex declare(
        R"re(^\s*((?:Public|Private)\s+)?Declare\s+(PtrSafe\s+)?(Function|Sub)\s+(\w+)\s+Lib\s+"([^"]+)"\s*(?:Alias\s+"([^"]+)"\s*)?\((.*)\)\s*(?:As\s+(\w+))?\s*$)re",
        std::regex::icase);
    std::map<std::string, int> declared;
    for (const auto &[number, line] : lines) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '\'') continue;
        const std::string where = "line " + std::to_string(number) + ": " + line;
        if (!vba7) {
            EXPECT_EQ(lower(line).find("longptr"), std::string::npos) << where;
        }
        if (line.find("Declare") == std::string::npos) continue;
        std::smatch m;
        if (!std::regex_match(line, m, declare)) {
            ADD_FAILURE() << "not a Declare this test reads: " << where;
            continue;
        }
        EXPECT_EQ(m[2].matched, vba7) << (vba7 ? "PtrSafe missing: " : "PtrSafe: ") << where;
        std::vector<Passed> parameters;
        const std::string list = m[7].str();
        if (list.find_first_not_of(' ') != std::string::npos) {
            std::istringstream in(list);
            for (std::string parameter; std::getline(in, parameter, ',');)
                parameters.push_back(passed(parameter, compiler.pointer));
        }
        const Passed result = result_of(m[3].str(), m[8].str(), compiler.pointer);
        if (lower(m[5].str()) != "tarnock.dll") {
            EXPECT_EQ(lower(m[5].str()), "kernel32") << where;
            EXPECT_EQ(lower(m[1].str()).rfind("private", 0), 0u) << where;
            EXPECT_EQ(m[4].str(), "LoadLibraryA") << where;
            ASSERT_EQ(parameters.size(), 1u) << where;
            EXPECT_EQ(parameters[0].kind, "HostString") << "a file name, ByVal: " << where;
            EXPECT_EQ(result.width, compiler.pointer) << "a module handle: " << where;
            continue;
        }
        // The export: by Alias, a name or "#ordinal", else by the Declare's name.
        std::string target = m[6].matched ? m[6].str() : m[4].str();
        const Export *e = nullptr;
        for (const auto &[name, row] : exports())
            if (target == name || target == "#" + std::to_string(row.ordinal)) e = &row;
        if (e == nullptr) {
            ADD_FAILURE() << target << " is no export (names are case-sensitive): " << where;
            continue;
        }
        ++declared[e->name];
        std::vector<std::string> kinds;
        for (const Passed &p : parameters)
            kinds.push_back(p.kind);
        EXPECT_EQ(kinds, e->kinds) << where;
        EXPECT_EQ(result.kind, e->result) << where;
        if (!same_bitness || kinds != e->kinds) continue;
        for (size_t i = 0; i < parameters.size(); ++i)
            EXPECT_EQ(parameters[i].width, width_of(e->kinds[i]))
                << "argument " << i << ", " << where;
        EXPECT_EQ(result.width, width_of(e->result)) << "the result, " << where;
    }
    for (const auto &[name, e] : exports())
        EXPECT_EQ(declared[name], 1) << name << " is declared " << declared[name] << " times";
    EXPECT_EQ(declared.size(), exports().size());
}

TEST(DeclareModule, EachBranchDeclaresTheExportTable) {
    std::ifstream file("TARNOCK.bas", std::ios::binary);
    ASSERT_TRUE(file) << "TARNOCK.bas is not next to the test program";
    const auto lines = logical_lines(file);
    for (const Compiler &compiler : kCompilers)
        check_module(compiler, compiled_lines(compiler, lines));
}

// Failures the checks above report for a module's text.
int failures_for(const std::string &text) {
    std::istringstream in(text);
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        const auto lines = logical_lines(in);
        for (const Compiler &compiler : kCompilers)
            check_module(compiler, compiled_lines(compiler, lines));
    }
    return failures.size();
}

TEST(DeclareModule, TheChecksSeeWhatIsWrong) {
    const std::string plain =
        "Declare Function RCASE Lib \"TARNOCK.DLL\" (ByVal C As Integer) As Integer";
    const std::string safe =
        "Declare PtrSafe Function RCASE Lib \"TARNOCK.DLL\" (ByVal C As Integer) As Integer";
    auto module = [](const std::string &vba7, const std::string &vb6,
                     const char *end = "#End If\n") {
        return "#If VBA7 Then\n" + vba7 + "\n#Else\n" + vb6 + "\n" + end;
    };
    // Only RCASE is declared: the other exports are missing in every branch.
    const int base = failures_for(module(safe, plain));
    const struct {
        const char *why;
        std::string text;
    } bad[] = {
        {"no PtrSafe for VBA7", module(plain, plain)},
        {"PtrSafe for VB6", module(safe, safe)},
        {"a Long where an Integer goes", module(safe, "Declare Function RCASE Lib \"TARNOCK.DLL\" "
                                                      "(ByVal C As Long) As Integer")},
        {"an Integer result read as Long",
         module("Declare PtrSafe Function RCASE Lib \"TARNOCK.DLL\" (ByVal C As Integer) As Long",
                plain)},
        {"LongPtr for VB6", module(safe, plain + "\nPrivate Declare Function LoadLibraryA Lib "
                                                 "\"kernel32\" (ByVal F As String) As LongPtr")},
        {"a 32-bit module handle for 64-bit VBA",
         module(safe + "\nPrivate Declare PtrSafe Function LoadLibraryA Lib \"kernel32\" (ByVal F "
                       "As String) As Long",
                plain)},
        {"RCASE declared twice", module(safe + "\n" + safe, plain)},
        {"an ordinal of another export",
         module("Declare PtrSafe Function RCASE Lib \"TARNOCK.DLL\" Alias \"#6\" (ByVal C As "
                "Integer) As Integer",
                plain)},
        {"an #If left open", module(safe, plain, "")},
    };
    for (const auto &b : bad)
        EXPECT_GT(failures_for(b.text), base) << b.why << " is not seen";
    EXPECT_EQ(failures_for(module("Declare PtrSafe Function RCASE Lib \"TARNOCK.DLL\" Alias \"#7\" "
                                  "(ByVal C As Integer) As Integer",
                                  plain)),
              base)
        << "RCASE by its ordinal";
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--probe") return probe(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
