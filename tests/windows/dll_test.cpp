// TARNOCK.DLL as a Windows host program sees it: loaded with LoadLibrary,
// called through GetProcAddress, bound to a host of this program's own. The
// program does not link the DLL, so that it can load and unload it and run
// copies of itself (the --probe mode) as other processes that share the
// usage counter.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "probe.hpp"
#include "tarnock.h"
#include "tarnock/exports.hpp"

namespace {

using tarnock::test::Probe;

constexpr const char *kDll = "TARNOCK.DLL";

struct Expected {
    uint16_t ordinal;
    const char *name;
    int arguments; // 32-bit stack slots of a __stdcall call on 32-bit Windows
};

// The routines, as the library's export table lists them; every argument of
// a routine takes one 32-bit stack slot. The table is read at compile time
// only, so this program names none of the routines when it is linked.
consteval std::array<Expected, tarnock::exports::kExportCount> routines() {
    std::array<Expected, tarnock::exports::kExportCount> out{};
    for (size_t i = 0; i < out.size(); ++i) {
        // Ordinal, name and arity come straight from the library's own table, so a routine added
        // there is covered by the loops over kRoutines without an edit here.
        const tarnock::exports::Export &e = tarnock::exports::kExports[i];
        out[i] = {e.ordinal, e.name, static_cast<int>(e.arity)};
    }
    return out;
}
constexpr auto kRoutines = routines();

// Exports that are not rows of the library's routine table, listed by hand as ordinal, name and
// argument slots. A change to this group has to be repeated here, or the export directory test
// fails.
constexpr Expected kFrame[] = {
    {18, "tarnock_bind_host", 2},      {19, "tarnock_exports", 1},
    {20, "tarnock_proc_by_name", 1},   {21, "tarnock_proc_by_ordinal", 1},
    {22, "tarnock_module_name", 0},    {23, "tarnock_module_description", 0},
    {24, "tarnock_set_disk_query", 1}, {25, "tarnock_map_drive", 2},
};

using Proc = void (*)();

Proc proc_of(HMODULE dll, const char *name_or_ordinal) {
    return reinterpret_cast<Proc>(GetProcAddress(dll, name_or_ordinal));
}

// GetProcAddress takes an ordinal as a pointer whose value is the ordinal itself. A uint16_t
// argument selects this overload, so ordinal 0 is looked up as an ordinal and not as a name.
Proc proc_of(HMODULE dll, uint16_t ordinal) { return proc_of(dll, MAKEINTRESOURCEA(ordinal)); }

// An export as the function type the C header declares for it.
template <typename F> F as(Proc p) { return reinterpret_cast<F>(p); }
// The operand of decltype is not evaluated, so naming the function here takes its type from the
// header without making the linker look for the DLL.
#define EXPORT(dll, name) as<decltype(&name)>(proc_of(dll, #name))

// ---- The DLL file, loaded -----------------------------------------------

class Loaded : public ::testing::Test {
  protected:
    // Stays null when the load fails. A fatal failure in SetUp skips the test body but not
    // TearDown, which therefore tests the handle first.
    HMODULE dll = nullptr;
    void SetUp() override {
        dll = LoadLibraryA(kDll);
        ASSERT_NE(dll, nullptr) << "LoadLibrary(" << kDll << ") failed: " << GetLastError();
    }
    void TearDown() override {
        if (dll != nullptr) {
            EXPECT_TRUE(FreeLibrary(dll));
        }
    }

    // A module handle is the address at which the image is mapped, so the relative addresses in
    // its headers become pointers by adding them to this base.
    const uint8_t *base() const { return reinterpret_cast<const uint8_t *>(dll); }
    const IMAGE_NT_HEADERS *nt() const {
        auto dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base());
        return reinterpret_cast<const IMAGE_NT_HEADERS *>(base() + dos->e_lfanew);
    }
    const IMAGE_EXPORT_DIRECTORY *export_directory() const {
        // The directory entry holds an address relative to the mapped image, not a file offset, so
        // it needs no translation through the section table.
        const auto &entry = nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base() + entry.VirtualAddress);
    }
};

TEST_F(Loaded, EveryExportByNameIsTheExportByOrdinal) {
    auto check = [&](std::span<const Expected> exports) {
        for (const Expected &e : exports) {
            Proc by_name = proc_of(dll, e.name);
            // Checked on its own because two failed lookups, both null, would pass the equality
            // test that follows.
            EXPECT_NE(by_name, nullptr) << e.name << " is not exported by name";
            EXPECT_EQ(by_name, proc_of(dll, e.ordinal)) << e.name << " @" << e.ordinal;
        }
    };
    check(kRoutines);
    check(kFrame);
    // These ordinals lie outside the listed range: 0 is below the directory's base of 1, and 26 is
    // the first after kFrame's last, 25.
    for (uint16_t ordinal : {0, 26, 100})
        EXPECT_EQ(proc_of(dll, ordinal), nullptr) << "@" << ordinal;
}

TEST_F(Loaded, ExportDirectoryHoldsTheListedNamesAndNothingElse) {
    const IMAGE_EXPORT_DIRECTORY *dir = export_directory();
    EXPECT_STRCASEEQ(reinterpret_cast<const char *>(base() + dir->Name), "TARNOCK.dll");
    EXPECT_EQ(dir->Base, 1u);
    std::map<std::string, uint16_t> expected, actual;
    for (const Expected &e : kRoutines)
        expected[e.name] = e.ordinal;
    for (const Expected &e : kFrame)
        expected[e.name] = e.ordinal;
    // Names and ordinals are parallel arrays. A stored ordinal is an index counted from 0, so the
    // base is added to get the public number: index 17 with base 1 is ordinal 18. Comparing whole
    // maps catches a missing name as well as an extra one.
    auto names = reinterpret_cast<const DWORD *>(base() + dir->AddressOfNames);
    auto ordinals = reinterpret_cast<const WORD *>(base() + dir->AddressOfNameOrdinals);
    for (DWORD i = 0; i < dir->NumberOfNames; ++i)
        actual[reinterpret_cast<const char *>(base() + names[i])] =
            static_cast<uint16_t>(ordinals[i] + dir->Base);
    EXPECT_EQ(actual, expected);
    // NumberOfFunctions counts address slots from the base up to the highest ordinal, so a gap in
    // the numbering or an export without a name would make it larger than the number of names.
    EXPECT_EQ(dir->NumberOfFunctions, expected.size());
}

TEST_F(Loaded, ExportTableAgreesWithTheLoader) {
    auto exports = EXPORT(dll, tarnock_exports);
    auto by_name = EXPORT(dll, tarnock_proc_by_name);
    auto by_ordinal = EXPORT(dll, tarnock_proc_by_ordinal);
    ASSERT_TRUE(exports && by_name && by_ordinal);
    size_t count = 0;
    const TarnockExport *rows = exports(&count);
    // Fatal, because the loop below uses count to index kRoutines as well.
    ASSERT_EQ(count, std::size(kRoutines)) << "the export table does not list all the routines";
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(rows[i].ordinal, kRoutines[i].ordinal);
        EXPECT_STREQ(rows[i].name, kRoutines[i].name);
        // Three ways to a routine must give one address: the loader's lookup, the row in the DLL's
        // table, and the DLL's own lookups by name and by ordinal.
        EXPECT_EQ(rows[i].proc, proc_of(dll, rows[i].name)) << rows[i].name;
        EXPECT_EQ(by_name(rows[i].name), rows[i].proc) << rows[i].name;
        EXPECT_EQ(by_ordinal(rows[i].ordinal), rows[i].proc) << rows[i].name;
    }
}

// 32-bit toolchains may decorate a __stdcall name with an underscore and its argument bytes, such
// as @4 for one slot. A host asks for the plain name, so the decorated forms must not be what the
// DLL exports.
TEST_F(Loaded, DecoratedNamesAreNotExported) {
    for (const char *name : {"_WEP@4", "WEP@4", "_WEP", "SETUSERCOUNT@4", "_DISKROOM@4"})
        EXPECT_EQ(proc_of(dll, name), nullptr) << name;
}

#if defined(__i386__)
// The change of ESP across a call of `f` with N 32-bit arguments: 0 when the
// callee removes its arguments (__stdcall), -4 x N when the caller must.
template <int N> long stack_change(Proc f, uint32_t argument) {
    uint32_t before = 0, after = 0;
    // EBX keeps ESP from before the pushes, which works because both conventions preserve EBX
    // across a call. ESI takes ESP right after the return, and ESP is then restored, so a callee
    // that leaves its arguments does no harm to the caller's frame. EAX and ECX are in-out
    // operands because the call may change them, and EBX is early-clobbered because it is written
    // before they are read.
    __asm__ volatile("movl %%esp, %%ebx\n\t"
                     ".rept %c[n]\n\t"
                     "pushl %%eax\n\t"
                     ".endr\n\t"
                     "calll *%%ecx\n\t"
                     "movl %%esp, %%esi\n\t"
                     "movl %%ebx, %%esp"
                     : "=&b"(before), "=&S"(after), "+a"(argument), "+c"(f)
                     : [n] "i"(N)
                     : "edx", "memory", "cc");
    return static_cast<long>(after) - static_cast<long>(before);
}

// Two functions that differ in nothing but their convention. An int16_t still takes a full 32-bit
// slot, so two arguments left on the stack show as -8.
int16_t __cdecl cdecl_pair(int16_t a, int16_t b) { return static_cast<int16_t>(a + b); }
int16_t __stdcall stdcall_pair(int16_t a, int16_t b) { return static_cast<int16_t>(a + b); }

// Proves that the measurement can report a failure, so that the zeros expected of the DLL's
// routines mean something.
TEST(StackChange, TellsTheConventionsApart) {
    EXPECT_EQ(stack_change<2>(reinterpret_cast<Proc>(&cdecl_pair), 1), -8);
    EXPECT_EQ(stack_change<2>(reinterpret_cast<Proc>(&stdcall_pair), 1), 0);
}

TEST_F(Loaded, RoutinesAreStdcallOn32BitWindows) {
    // Every argument is the address of zeroed variables, which the DLL's
    // automation host reads as an empty BSTR (a zero length in front) and as
    // an array variable holding no array: every routine answers its neutral
    // result.
    static struct {
        uint32_t bstr_length;
        int16_t zeros[16];
    } variables = {};
    auto &zeros = variables.zeros;
    const auto argument = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(zeros));
    for (const Expected &e : kRoutines) {
        Proc f = proc_of(dll, e.name);
        if (f == nullptr) continue; // reported by EveryExportByNameIsTheExportByOrdinal
        long change = 0;
        // The slot count is an immediate operand of the assembly, so it must be a compile-time
        // constant and each arity needs its own instantiation.
        switch (e.arguments) {
        case 1:
            change = stack_change<1>(f, argument);
            break;
        case 2:
            change = stack_change<2>(f, argument);
            break;
        case 3:
            change = stack_change<3>(f, argument);
            break;
        case 4:
            change = stack_change<4>(f, argument);
            break;
        }
        EXPECT_EQ(change, 0) << e.name << " does not remove its arguments";
    }
    // All the calls share these variables, so a routine that wrote to them would also have changed
    // the input of those after it.
    for (int16_t z : zeros)
        EXPECT_EQ(z, 0);
}
#endif

TEST_F(Loaded, VersionResourceAndModuleIdentity) {
    char path[MAX_PATH];
    // The path comes from the loaded module, so the version resource is read from the very file
    // whose functions are called below.
    ASSERT_NE(GetModuleFileNameA(dll, path, MAX_PATH), 0u);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_NE(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));
    // The language and code page pair names the block that holds the strings. Language 0x0409 with
    // code page 0x04e4, for example, gives the key 040904e4. The pointer refers into info, which
    // must stay alive and unchanged while it is used.
    struct Translation {
        WORD language, codepage;
    } *translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void **>(&translation), &length));
    ASSERT_GE(length, sizeof(Translation));
    auto value = [&](const char *key) {
        char query[128];
        std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                      translation->codepage, key);
        char *text = nullptr;
        UINT n = 0;
        // A missing key becomes a text that cannot match, so it is reported as a mismatch instead
        // of ending in a read through a null pointer.
        if (!VerQueryValueA(info.data(), query, reinterpret_cast<void **>(&text), &n))
            return std::string("(none)");
        return std::string(text);
    };
    EXPECT_EQ(value("FileDescription"), "FENTRALOM Support Library");
    EXPECT_EQ(value("InternalName"), "TARNOCK");

    auto module_name = EXPORT(dll, tarnock_module_name);
    auto description = EXPORT(dll, tarnock_module_description);
    ASSERT_TRUE(module_name && description);
    EXPECT_STREQ(module_name(), "TARNOCK");
    EXPECT_STREQ(description(), "FENTRALOM Support Library");
}

TEST_F(Loaded, CounterLivesInASharedWritableSection) {
    const IMAGE_NT_HEADERS *headers = nt();
    const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(headers);
    int shared = 0;
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
        if ((section->Characteristics & IMAGE_SCN_MEM_SHARED) == 0) continue;
        ++shared;
        // A section name fills an 8-byte field and has no terminator when it uses all eight, so
        // the length is bounded.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(section->Name),
                              strnlen(reinterpret_cast<const char *>(section->Name), 8)),
                  ".shared");
        EXPECT_NE(section->Characteristics & IMAGE_SCN_MEM_WRITE, 0u);
    }
    EXPECT_EQ(shared, 1);
}

TEST_F(Loaded, WepReturnsOne) {
    auto wep = EXPORT(dll, WEP);
    ASSERT_NE(wep, nullptr);
    for (int16_t reason : {0, 1, -1, 32767, -32768})
        EXPECT_EQ(wep(reason), 1) << reason;
}

// ---- Routines through a host of this program's -------------------------

// A host written against the C header alone: strings are handles 1, 2, ...
// into a store whose strings never move; arrays are handles from 0x10000.
class Host {
  public:
    // The handle is the string's index plus one, which leaves 0 free to mean the empty string.
    HostString make(std::string_view bytes) {
        strings_.emplace_back(bytes);
        return static_cast<HostString>(strings_.size());
    }
    // A handle that was never given out makes at() throw, which fails the test that used it.
    std::string read(HostString h) const { return h == 0 ? std::string() : strings_.at(h - 1); }
    HostArray array(int16_t lower, std::initializer_list<std::string_view> elements) {
        Array a{lower, {}};
        for (std::string_view e : elements)
            a.elements.push_back(make(e));
        arrays_.push_back(a);
        return static_cast<HostArray>(0x10000 + arrays_.size() - 1);
    }
    HostString element(HostArray a, int16_t index) const {
        const Array &array = arrays_.at(a - 0x10000);
        // With lower bound 1, index 1 is slot 0. An index below the bound turns into a huge
        // unsigned number, which at() rejects.
        return array.elements.at(static_cast<size_t>(index - array.lower));
    }
    const std::vector<std::string> &errors() const { return errors_; }

    // A plain function for the DLL to call. self is the pointer given to the bind call, which
    // leads back to the Host object.
    static uintptr_t entry(void *self, uint16_t service, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
        return static_cast<Host *>(self)->serve(service, a1, a2, a3);
    }

  private:
    struct Array {
        int16_t lower;
        std::vector<HostString> elements;
    };
    // A deque leaves existing strings in place when it grows. In a vector, short strings that keep
    // their characters inside the object would move, and pointers handed out by view would dangle.
    std::deque<std::string> strings_;
    std::vector<Array> arrays_;
    // Mistakes in the DLL's requests are collected here, since they arise inside a call from the
    // DLL; Routines::TearDown turns them into a test failure.
    std::vector<std::string> errors_;

    // Handle 0 gives null without an error, being the empty string. An unknown handle gives null
    // too, but is recorded.
    std::string *find(uintptr_t h) {
        if (h == 0) return nullptr;
        if (h > strings_.size()) {
            errors_.push_back("unknown string handle " + std::to_string(h));
            return nullptr;
        }
        return &strings_[h - 1];
    }

    // Returns a readable, zero-terminated address even for handle 0, and stores the length through
    // length_out as 16 bits, so the caller must supply a 16-bit variable.
    uintptr_t view(uintptr_t h, uintptr_t length_out) {
        static const char empty[1] = {0};
        const std::string *s = find(h);
        *reinterpret_cast<uint16_t *>(length_out) = s ? static_cast<uint16_t>(s->size()) : 0;
        return reinterpret_cast<uintptr_t>(s ? s->c_str() : empty);
    }

    uintptr_t serve(uint16_t service, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
        switch (service) {
        case TARNOCK_STR_LENGTH: {
            const std::string *s = find(a1);
            return s ? s->size() : 0;
        }
        // One answer serves both requests because c_str() is terminated anyway.
        case TARNOCK_STR_VIEW:
        case TARNOCK_STR_VIEW_Z:
            return view(a1, a2);
        case TARNOCK_STR_CREATE_TEMP: {
            auto bytes = reinterpret_cast<const char *>(a1);
            // Without source bytes the new string holds 0xCD instead of zeros, so a byte that is
            // never filled in shows up when a result is compared. Temporaries are not released;
            // they last as long as the Host.
            return make(bytes ? std::string(bytes, a2) : std::string(a2, '\xCD'));
        }
        case TARNOCK_ARRAY_ELEMENT: {
            auto index = *reinterpret_cast<const int16_t *>(a3);
            // A string handle passed by mistake is below 0x10000, so the unsigned subtraction
            // wraps to a huge slot and the bounds check refuses it.
            size_t slot = a1 - 0x10000;
            if (a2 != 1 || slot >= arrays_.size()) {
                errors_.push_back("bad array request");
                return 0;
            }
            const Array &array = arrays_[slot];
            // Signed arithmetic, so that an index below the lower bound gives a negative offset
            // that can be tested. With lower bound 1, index 3 is offset 2.
            long offset = long{index} - array.lower;
            if (offset < 0 || offset >= static_cast<long>(array.elements.size())) {
                errors_.push_back("Subscript out of range");
                return 0;
            }
            return array.elements[static_cast<size_t>(offset)];
        }
        case TARNOCK_STR_ASSIGN: {
            // a1 points to a variable holding the handle. The text is replaced under the same
            // handle, so an array element that refers to it shows the new text without a change to
            // the array. Handle 0 has no string to write to, and the request is ignored.
            std::string *s = find(*reinterpret_cast<const HostString *>(a1));
            if (s) s->assign(reinterpret_cast<const char *>(a2), a3);
            return 0;
        }
        default:
            errors_.push_back("unknown service " + std::to_string(service));
            return 0;
        }
    }
};

class Routines : public Loaded {
  protected:
    Host host;
    decltype(&tarnock_bind_host) bind = nullptr;

    void SetUp() override {
        Loaded::SetUp();
        bind = EXPORT(dll, tarnock_bind_host);
        ASSERT_NE(bind, nullptr);
        // From here the DLL holds the address of host, which must stay valid until TearDown binds
        // null in its place.
        bind(&Host::entry, &host);
    }
    void TearDown() override {
        // Unbinding comes first, while the DLL is still loaded and host still exists. The message
        // below is evaluated just when the check fails, so front() is not reached on an empty
        // list.
        if (bind) bind(nullptr, nullptr);
        EXPECT_TRUE(host.errors().empty()) << host.errors().front();
        Loaded::TearDown();
    }

    template <typename F> F routine(const char *name) {
        F f = as<F>(proc_of(dll, name));
        if (f == nullptr) ADD_FAILURE() << name << " is not exported";
        return f;
    }
    std::string str(HostString h) { return host.read(h); }
};
// Declares NAME_ as a typed pointer and leaves the calling function when the export is missing.
// Because of the bare return it fits functions returning void, such as test bodies.
#define ROUTINE(name)                                                                              \
    auto name##_ = routine<decltype(&name)>(#name);                                                \
    if (name##_ == nullptr) return

TEST_F(Routines, LineAnalysis) {
    ROUTINE(NOCOMMENT);
    EXPECT_EQ(NOCOMMENT_(host.make("")), 0u);
    EXPECT_EQ(str(NOCOMMENT_(host.make("x = 1 ' note"))), "x = 1");
    ROUTINE(INQUOTES);
    HostString quoted = host.make("x \"ab\" y");
    // Positions count from 1, with the quotes at 3 and 6. The opening quote is expected to be
    // outside the quoted text and the closing one inside, hence -1 for 4 to 6 and 0 for 3 and 7.
    for (int16_t position : {3, 4, 6, 7}) {
        int16_t p = position;
        EXPECT_EQ(INQUOTES_(&p, quoted), position >= 4 && position <= 6 ? -1 : 0) << position;
        EXPECT_EQ(p, position);
    }
    ROUTINE(NSTATEMENTS);
    EXPECT_EQ(NSTATEMENTS_(host.make("x = 1 : y = 2")), 2);
    EXPECT_EQ(NSTATEMENTS_(host.make("ab:rem z")), 2);
    ROUTINE(GETSTATEMENTS);
    HostArray statements = host.array(1, {"-", "-", "-"});
    // The empty piece before the first colon is not counted, outer spaces and the comment are
    // dropped, and the third element keeps its dash because two statements were found.
    EXPECT_EQ(GETSTATEMENTS_(host.make(" : x = 1 :  y = 2  ' z"), statements), 2);
    EXPECT_EQ(str(host.element(statements, 1)), "x = 1");
    EXPECT_EQ(str(host.element(statements, 2)), "y = 2");
    EXPECT_EQ(str(host.element(statements, 3)), "-");
}

TEST_F(Routines, IdentifiersCaseAndTokens) {
    ROUTINE(NEXTID);
    HostString line = host.make("x = 1 'comment");
    // The position starts at 0 and moves past the delimiter that ended the word: x ends at 1, so
    // the next is 3, and the digit at 5 gives 7. There the comment begins, so the result is empty
    // and the position returns to 0.
    int16_t position = 0;
    EXPECT_EQ(str(NEXTID_(&position, line)), "x");
    EXPECT_EQ(position, 3);
    EXPECT_EQ(str(NEXTID_(&position, line)), "1");
    EXPECT_EQ(position, 7);
    EXPECT_EQ(NEXTID_(&position, line), 0u);
    EXPECT_EQ(position, 0);
    ROUTINE(RCASE);
    // Swapping case moves a code by 32. 1000 goes to 968 although it is no single-byte code, while
    // -1 comes back unchanged.
    for (auto [code, swapped] :
         {std::pair<int16_t, int16_t>{97, 65}, {90, 122}, {224, 192}, {1000, 968}, {-1, -1}})
        EXPECT_EQ(RCASE_(code), swapped) << code;
    ROUTINE(HASTOKEN);
    HostString print = host.make("print");
    EXPECT_EQ(HASTOKEN_(host.make("Print x"), print), -1);
    EXPECT_EQ(HASTOKEN_(host.make("Xprint"), print), 0);
}

TEST_F(Routines, FieldsAndCharacters) {
    ROUTINE(PARSESTRING);
    HostString text = host.make("ab,cd"), comma = host.make(",");
    int16_t position = 0;
    EXPECT_EQ(str(PARSESTRING_(&position, text, comma)), "ab");
    // The position is where the next field starts, here the c at 4. It returns to 0 with the last
    // field, which tells a caller to stop.
    EXPECT_EQ(position, 4);
    EXPECT_EQ(str(PARSESTRING_(&position, text, comma)), "cd");
    EXPECT_EQ(position, 0);
    ROUTINE(INCOUNT);
    ROUTINE(INSTRB);
    HostString commas = host.make("a,b,,c");
    // The commas stand at 2, 4 and 5: three in all, and the search from the end finds the one at
    // 5.
    EXPECT_EQ(INCOUNT_(commas, comma), 3);
    EXPECT_EQ(INSTRB_(commas, comma), 5);
    EXPECT_EQ(INCOUNT_(commas, host.make("")), 0);
}

TEST_F(Routines, ExactSearch) {
    ROUTINE(FINDEXACT);
    HostArray colours = host.array(0, {"red", "green", "blue", "green", ""});
    struct Case {
        int16_t start, count;
        const char *sought;
        int16_t answer;
    };
    // count goes in as the number of elements to search and comes back as the answer, relative to
    // start: from element 2, the green at index 3 gives 1. With a count of 1 from element 0, green
    // is out of reach and gives -1, and a difference in case is no match.
    for (const Case &c : {Case{0, 5, "green", 1}, Case{2, 3, "green", 1}, Case{2, 1, "blue", 0},
                          Case{0, 1, "green", -1}, Case{0, 5, "GREEN", -1}}) {
        int16_t start = c.start, count = c.count;
        FINDEXACT_(colours, &start, &count, host.make(c.sought));
        EXPECT_EQ(count, c.answer) << c.sought << " from " << c.start;
        EXPECT_EQ(start, c.start);
    }
}

TEST_F(Routines, TabsAndBackslashes) {
    ROUTINE(EXPANDTABS);
    HostString plain = host.make("ab");
    int16_t width = 4;
    // Compares handles, not text: the same string must be returned, not a copy.
    EXPECT_EQ(EXPANDTABS_(plain, &width), plain) << "a line without tabs comes back as it is";
    width = 2;
    // A tab becomes the full width in spaces whatever its column. Stops at every second column
    // would leave one space here, not two.
    EXPECT_EQ(str(EXPANDTABS_(host.make("a\tb"), &width)), "a  b");
    EXPECT_EQ(width, 2);
    ROUTINE(ADD_SLASH);
    ROUTINE(NO_SLASH);
    EXPECT_EQ(str(ADD_SLASH_(host.make("C:\\dir"))), "C:\\dir\\");
    EXPECT_EQ(str(ADD_SLASH_(host.make("C:\\dir\\"))), "C:\\dir\\");
    EXPECT_EQ(str(NO_SLASH_(host.make("C:\\dir\\"))), "C:\\dir");
    // The root keeps its backslash, since C: alone would mean the current directory of that drive.
    EXPECT_EQ(str(NO_SLASH_(host.make("C:\\"))), "C:\\");
}

// ---- DISKROOM and the Windows free-space query -------------------------

// The built-in query's arithmetic: clusters of 32768 bytes, at most 65535.
int32_t capped(ULONGLONG available) {
    // Rounds down to whole clusters: 100000 bytes are 3 clusters, or 98304. The cap gives 65535 x
    // 32768 = 2147450880, which still fits an int32_t; one cluster more would not.
    ULONGLONG clusters = std::min<ULONGLONG>(available / 32768, 65535);
    return static_cast<int32_t>(clusters * 32768);
}

std::string root_of(char letter) { return std::string(1, letter) + ":\\"; }

TEST_F(Routines, DiskRoomOfWindowsDrives) {
    ROUTINE(DISKROOM);
    DWORD drives = GetLogicalDrives();
    char present = 0, absent = 0;
    // Runs from Z down to A, so both choices are the highest letter that qualifies.
    for (int i = 25; i >= 0; --i) {
        bool here = (drives >> i) & 1;
        char letter = static_cast<char>('A' + i);
        if (here && !present && GetDriveTypeA(root_of(letter).c_str()) == DRIVE_FIXED)
            present = letter;
        if (!here && !absent) absent = letter;
    }
    ASSERT_NE(present, 0) << "no fixed drive to query";
    ASSERT_NE(absent, 0);

    ULARGE_INTEGER available{}, total{};
    ASSERT_TRUE(GetDiskFreeSpaceExA(root_of(present).c_str(), &available, &total, nullptr));
    const int32_t expected = capped(available.QuadPart);
    EXPECT_GT(expected, 0);
    // DATA need not exist. The path and the bare lower-case letter must give the same room,
    // because the drive letter alone decides.
    std::string upper = root_of(present) + "DATA";
    std::string lower(1, static_cast<char>(present + 32));
    // Free space changes while the test runs: allow one cluster either way.
    EXPECT_NEAR(DISKROOM_(host.make(upper)), expected, 32768) << upper;
    EXPECT_NEAR(DISKROOM_(host.make(lower)), expected, 32768) << lower;

    EXPECT_EQ(DISKROOM_(host.make(root_of(absent))), 0) << "drive " << absent << " does not exist";
    // None of these begins with a drive letter. The bracket is the character right after Z, and
    // the last one is a byte above the ASCII range.
    for (const char *path : {"", "[", "1:", "\\\\srv\\share", "\xC3"})
        EXPECT_EQ(DISKROOM_(host.make(path)), 0) << path;

    // "@": the drive of the current directory.
    ASSERT_TRUE(GetDiskFreeSpaceExA(nullptr, &available, &total, nullptr));
    EXPECT_NEAR(DISKROOM_(host.make("@")), capped(available.QuadPart), 32768);
}

TEST_F(Routines, DiskRoomThroughAnInstalledQuery) {
    ROUTINE(DISKROOM);
    auto set_query = EXPORT(dll, tarnock_set_disk_query);
    ASSERT_NE(set_query, nullptr);
    // Static because a lambda has to be free of captures to convert to the plain function pointer
    // that the DLL takes.
    static std::vector<int> asked;
    asked.clear();
    set_query([](uint8_t drive, TarnockDiskFreeInfo *info) {
        asked.push_back(drive);
        if (drive == 3)
            *info = {65535, 65535, 4096, 64};
        else
            info->sectorsPerCluster = 0xFFFF;
    });
    // 65535 x 4096 x 64 is 17179607040. Modulo 2^32 that leaves 4294705152, which as an int32_t is
    // -262144: the result wraps and is not capped as in the built-in query.
    EXPECT_EQ(DISKROOM_(host.make("c:")), static_cast<int32_t>(4294705152u));
    // The query answers this drive with 0xFFFF sectors per cluster, which DISKROOM must turn into
    // 0 without using the other fields.
    EXPECT_EQ(DISKROOM_(host.make("Q")), 0);
    EXPECT_EQ(DISKROOM_(host.make("@")), 0);
    EXPECT_EQ(DISKROOM_(host.make("")), 0);
    set_query(nullptr);
    // One query per call, in call order. The drive number is the upper-case letter's code less 64:
    // C is 67 and gives 3, Q is 81 and gives 17, and @ is 64 and gives 0.
    EXPECT_EQ(asked, (std::vector<int>{3, 17, 0, 192}));
}

// ---- The usage counter, shared between processes ----------------------

class Event {
  public:
    explicit Event(const char *what)
        : name_("tarnock-test-" + std::to_string(GetCurrentProcessId()) + "-" + what +
                std::to_string(++serial_)),
          handle_(CreateEventA(nullptr, TRUE, FALSE, name_.c_str())) {}
    ~Event() { CloseHandle(handle_); }
    const std::string &name() const { return name_; }
    void set() { SetEvent(handle_); }

  private:
    static inline int serial_ = 0;
    std::string name_;
    HANDLE handle_;
};

class Counter : public ::testing::Test {
  protected:
    void SetUp() override {
        // The shared section lives as long as some process has the DLL loaded. A load left over in
        // this process would keep the old total alive and spoil every expectation of a start at 0.
        ASSERT_EQ(GetModuleHandleA(kDll), nullptr) << "the DLL is still loaded in this process";
    }
};

// This process alone: the sequences of a fresh instance, and a fresh one
// again after unloading.
TEST_F(Counter, SequencesAndAFreshStartAfterUnloading) {
    HMODULE dll = LoadLibraryA(kDll);
    ASSERT_NE(dll, nullptr);
    auto add = EXPORT(dll, SETUSERCOUNT);
    ASSERT_NE(add, nullptr);
    // Captures add by reference, so after the reload below the same lambda calls the newly loaded
    // routine.
    auto step = [&](int16_t change) {
        int16_t variable = change;
        int16_t total = add(&variable);
        EXPECT_EQ(variable, change) << "the change variable was written";
        return total;
    };
    EXPECT_EQ(step(0), 0);
    std::vector<int16_t> totals;
    for (int16_t change : {1, 1, -2, 5})
        totals.push_back(step(change));
    EXPECT_EQ(totals, (std::vector<int16_t>{1, 2, 0, 5}));
    totals.clear();
    // Totals wrap as 16-bit numbers: 5 + 32767 = 32772 reads as -32764, adding 1 gives -32763, and
    // adding -32768 gives -65531, which is 5 again.
    for (int16_t change : {32767, 1, -32768, -3})
        totals.push_back(step(change));
    EXPECT_EQ(totals, (std::vector<int16_t>{-32764, -32763, 5, 2}));
    ASSERT_TRUE(FreeLibrary(dll));
    // FreeLibrary just lowers a reference count, so this confirms that the DLL has really gone
    // before it is loaded again.
    ASSERT_EQ(GetModuleHandleA(kDll), nullptr);

    dll = LoadLibraryA(kDll);
    ASSERT_NE(dll, nullptr);
    add = EXPORT(dll, SETUSERCOUNT);
    EXPECT_EQ(step(0), 0) << "a new load after every other has gone starts at 0";
    FreeLibrary(dll);
}

TEST_F(Counter, TwoProcessesShareOneCounter) {
    Event hold("hold");
    {
        Probe first("1 1 - " + hold.name());
        ASSERT_TRUE(first.started());
        // Reading the total first makes sure that the first process has added its 1 and still
        // holds the DLL before the second starts.
        EXPECT_EQ(first.line(), "1");
        Probe second("1 1 - -");
        ASSERT_TRUE(second.started());
        EXPECT_EQ(second.lines(), std::vector<std::string>{"2"});
        EXPECT_EQ(second.exit_code(), 0u);
        // The first probe is waiting for this event; without it the wait would time out and the
        // probe would exit with 4.
        hold.set();
        EXPECT_EQ(first.exit_code(), 0u);
    }
    Probe later("0 1 - -");
    ASSERT_TRUE(later.started());
    EXPECT_EQ(later.lines(), std::vector<std::string>{"0"})
        << "a process that loads the DLL after all others have exited starts at 0";
    EXPECT_EQ(later.exit_code(), 0u);
}

TEST_F(Counter, AKilledProcessLeavesNothingBehind) {
    // This event is never set, so the probe is still waiting with the DLL loaded when it is killed
    // and runs no cleanup of its own.
    Event hold("never");
    {
        Probe killed("5 1 - " + hold.name());
        ASSERT_TRUE(killed.started());
        EXPECT_EQ(killed.line(), "5");
        ASSERT_TRUE(killed.kill());
    }
    Probe later("0 1 - -");
    ASSERT_TRUE(later.started());
    EXPECT_EQ(later.lines(), std::vector<std::string>{"0"});
    EXPECT_EQ(later.exit_code(), 0u);
}

TEST_F(Counter, ConcurrentAddsFromSeveralProcessesLoseNothing) {
    // 64000 adds: the totals run past 32767 into the negative numbers, and
    // as 16-bit patterns they are still all different.
    constexpr int kProcesses = 4, kAdds = 16000;
    Event start("start");
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < kProcesses; ++i) {
        probes.push_back(
            std::make_unique<Probe>("1 " + std::to_string(kAdds) + " " + start.name() + " -"));
        ASSERT_TRUE(probes.back()->started());
    }
    // A probe prints ready after loading the DLL. Waiting for all of them means that the counter
    // is held by every process before the first add, so no early finisher can let it start again
    // from 0.
    for (auto &p : probes)
        ASSERT_EQ(p->line(), "ready");
    start.set();
    std::vector<int> totals; // as unsigned 16-bit patterns
    for (auto &p : probes) {
        // The cast undoes the sign: the add that reaches 32768 is printed as -32768 and comes back
        // as 32768.
        for (const std::string &l : p->lines())
            totals.push_back(static_cast<uint16_t>(std::atoi(l.c_str())));
        EXPECT_EQ(p->exit_code(), 0u);
    }
    // Processes interleave in any order, so the totals are compared sorted. A lost update would
    // show as one value twice and another missing.
    std::sort(totals.begin(), totals.end());
    std::vector<int> expected(kProcesses * kAdds);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<int>(i + 1);
    EXPECT_EQ(totals, expected) << "every total from 1 to " << expected.size()
                                << " (modulo 2^16), each once";
}

// --probe CHANGE TIMES START HOLD: loads the DLL; with a START event name
// prints "ready" and waits for the event; calls SETUSERCOUNT(CHANGE) TIMES
// times and prints each total; with a HOLD event name keeps the DLL loaded
// until the event is set. "-" stands for no event.
int probe(int argc, char **argv) {
    // The program name, --probe and four values. The exit codes tell the parent what went wrong: 2
    // for the arguments, 3 for loading or lookup, 4 for a wait, 5 for a changed variable.
    if (argc != 6) return 2;
    HMODULE dll = LoadLibraryA(kDll);
    if (dll == nullptr) return 3;
    auto add = EXPORT(dll, SETUSERCOUNT);
    if (add == nullptr) return 3;
    const auto change = static_cast<int16_t>(std::atoi(argv[2]));
    const int times = std::atoi(argv[3]);
    auto wait_for = [](const char *name) {
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
        if (event == nullptr) return false;
        // The time limit keeps a probe from lingering for ever when its parent ends without
        // setting the event.
        bool ok = WaitForSingleObject(event, 60000) == WAIT_OBJECT_0;
        CloseHandle(event);
        return ok;
    };
    if (std::string_view(argv[4]) != "-") {
        std::printf("ready\n");
        // Output to a pipe is buffered. Unflushed, the line would stay here while the parent waits
        // for it and this process waits for the parent.
        std::fflush(stdout);
        if (!wait_for(argv[4])) return 4;
    }
    // Totals are stored first and printed after the last add, so that output does not come between
    // the calls and the processes really compete for the counter.
    std::vector<int16_t> totals;
    totals.reserve(static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) {
        int16_t variable = change;
        totals.push_back(add(&variable));
        if (variable != change) return 5;
    }
    for (int16_t t : totals)
        std::printf("%d\n", t);
    // Flushed before the hold, because the parent reads the totals while this process is still
    // waiting.
    std::fflush(stdout);
    if (std::string_view(argv[5]) != "-" && !wait_for(argv[5])) return 4;
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // Handled before GoogleTest starts, so that a probe's output holds nothing but the lines its
    // parent expects.
    if (argc > 1 && std::string_view(argv[1]) == "--probe") return probe(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
