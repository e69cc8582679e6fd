// The export table of the C ABI: the seventeen routines of tarnock.h in
// ordinal order, each with its name, its address, its result kind and the
// kinds and names of its arguments. The frame serves tarnock_exports() and the
// lookups from it, the tarnock command types its calls by it, and the tests
// hold the module-definition file and the version script to it.
//
// Adding an export: declare it in tarnock.h, write its adapter, add its row
// here and its line to tarnock.def and tarnock.map. A row whose kinds do not
// match the declaration does not compile.
//
// A row gives the address as a function that takes it ([] { return &WEP; }),
// so that a program that loads the library at run time, and so cannot name
// the routines when it is linked, can still read the rest of the table at
// compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>

#include "tarnock.h"

namespace tarnock::exports {

// How an argument is passed.
enum class Arg : uint8_t {
    value,     // int16_t
    reference, // int16_t *: the address of a 16-bit variable of the caller
    string,    // HostString
    array,     // HostArray
};

// What a routine answers.
enum class Result : uint8_t {
    none,   // void
    int16,  // int16_t; truth values are -1 and 0
    int32,  // int32_t
    string, // HostString
};

// Each kind's C type, and its name in tarnock_exports().
template <auto Kind> struct KindOf;
template <> struct KindOf<Arg::value> : std::type_identity<int16_t> {
    static constexpr const char *name = "int16";
};
template <> struct KindOf<Arg::reference> : std::type_identity<int16_t *> {
    static constexpr const char *name = "int16*";
};
template <> struct KindOf<Arg::string> : std::type_identity<HostString> {
    static constexpr const char *name = "HostString";
};
template <> struct KindOf<Arg::array> : std::type_identity<HostArray> {
    static constexpr const char *name = "HostArray";
};
template <> struct KindOf<Result::none> : std::type_identity<void> {
    static constexpr const char *name = "void";
};
template <> struct KindOf<Result::int16> : std::type_identity<int16_t> {
    static constexpr const char *name = "int16";
};
template <> struct KindOf<Result::int32> : std::type_identity<int32_t> {
    static constexpr const char *name = "int32";
};
template <> struct KindOf<Result::string> : std::type_identity<HostString> {
    static constexpr const char *name = "HostString";
};

template <Arg K> using ArgType = typename KindOf<K>::type;
template <Result K> using ResultType = typename KindOf<K>::type;

namespace detail {

// Every kind of an enumeration, to answer for a kind known at run time.
template <typename Kind, Kind... All> struct Kinds {
    static constexpr const char *name(Kind k) {
        constexpr Kind kinds[] = {All...};
        constexpr const char *names[] = {KindOf<All>::name...};
        for (size_t i = 0; i < sizeof...(All); ++i)
            if (kinds[i] == k) return names[i];
        return "";
    }
    // Whether T is the C type of kind k.
    template <typename T> static constexpr bool is_type_of(Kind k) {
        return ((k == All && std::is_same_v<T, typename KindOf<All>::type>) || ...);
    }
};
using ArgKinds = Kinds<Arg, Arg::value, Arg::reference, Arg::string, Arg::array>;
using ResultKinds = Kinds<Result, Result::none, Result::int16, Result::int32, Result::string>;

} // namespace detail

constexpr const char *kind_name(Arg k) { return detail::ArgKinds::name(k); }
constexpr const char *kind_name(Result k) { return detail::ResultKinds::name(k); }

struct Parameter {
    Arg kind;
    const char *name;
};

constexpr Parameter value(const char *name) { return {Arg::value, name}; }
constexpr Parameter reference(const char *name) { return {Arg::reference, name}; }
constexpr Parameter string(const char *name) { return {Arg::string, name}; }
constexpr Parameter array(const char *name) { return {Arg::array, name}; }

inline constexpr size_t kMaxParameters = 4;

struct Export {
    uint16_t ordinal;
    const char *name;
    Result result;
    std::array<Parameter, kMaxParameters> slots; // the first `arity` are the arguments
    size_t arity;
    TarnockProc (*address)();

    constexpr std::span<const Parameter> parameters() const { return {slots.data(), arity}; }
};

namespace detail {

// Whether a routine of type R(A...) takes and answers the given kinds.
// HostString and HostArray are one C type, so the two kinds of handle can only
// be told apart by the table itself.
template <typename R, typename... A>
constexpr bool kinds_match(R(TARNOCK_CALL *)(A...), Result result,
                           std::initializer_list<Parameter> parameters) {
    if (!ResultKinds::is_type_of<R>(result) || parameters.size() != sizeof...(A)) return false;
    const Parameter *p = parameters.begin();
    return (ArgKinds::is_type_of<A>((p++)->kind) && ...);
}

template <typename Take> TarnockProc erased() { return reinterpret_cast<TarnockProc>(Take{}()); }

} // namespace detail

// One row of the table; the last argument is a lambda without captures that
// returns the routine's address.
template <typename Take>
constexpr Export row(uint16_t ordinal, const char *name, Result result,
                     std::initializer_list<Parameter> parameters, Take) {
    using Declared = decltype(Take{}());
    if (!detail::kinds_match(Declared{}, result, parameters))
        throw "the row's kinds differ from the routine's declaration in tarnock.h";
    if (parameters.size() > kMaxParameters) throw "too many arguments for one row";
    Export e{ordinal, name, result, {}, parameters.size(), &detail::erased<Take>};
    size_t k = 0;
    for (const Parameter &p : parameters)
        e.slots[k++] = p;
    return e;
}

inline constexpr Export kExports[] = {
    row(1, "WEP", Result::int16, {value("reason")}, [] { return &WEP; }),
    row(2, "FINDEXACT", Result::none,
        {array("list"), reference("start"), reference("count"), string("sought")},
        [] { return &FINDEXACT; }),
    row(3, "INSTRB", Result::int16, {string("text"), string("ch")}, [] { return &INSTRB; }),
    row(4, "GETSTATEMENTS", Result::int16, {string("line"), array("statements")},
        [] { return &GETSTATEMENTS; }),
    row(5, "NSTATEMENTS", Result::int16, {string("line")}, [] { return &NSTATEMENTS; }),
    row(6, "HASTOKEN", Result::int16, {string("text"), string("token")}, [] { return &HASTOKEN; }),
    row(7, "RCASE", Result::int16, {value("code")}, [] { return &RCASE; }),
    row(8, "NEXTID", Result::string, {reference("position"), string("line")},
        [] { return &NEXTID; }),
    row(9, "NO_SLASH", Result::string, {string("path")}, [] { return &NO_SLASH; }),
    row(10, "ADD_SLASH", Result::string, {string("path")}, [] { return &ADD_SLASH; }),
    row(11, "EXPANDTABS", Result::string, {string("line"), reference("width")},
        [] { return &EXPANDTABS; }),
    row(12, "NOCOMMENT", Result::string, {string("line")}, [] { return &NOCOMMENT; }),
    row(13, "INQUOTES", Result::int16, {reference("position"), string("line")},
        [] { return &INQUOTES; }),
    row(14, "INCOUNT", Result::int16, {string("text"), string("ch")}, [] { return &INCOUNT; }),
    row(15, "SETUSERCOUNT", Result::int16, {reference("change")}, [] { return &SETUSERCOUNT; }),
    row(16, "DISKROOM", Result::int32, {string("path")}, [] { return &DISKROOM; }),
    row(17, "PARSESTRING", Result::string,
        {reference("position"), string("text"), string("delimiters")}, [] { return &PARSESTRING; }),
};

inline constexpr size_t kExportCount = std::size(kExports);

// The export with this name (exact, case-sensitive) or ordinal; nullptr if none.
constexpr const Export *find(std::string_view name) {
    for (const Export &e : kExports)
        if (name == e.name) return &e;
    return nullptr;
}
constexpr const Export *find(uint16_t ordinal) {
    if (ordinal < 1 || ordinal > kExportCount) return nullptr;
    return &kExports[ordinal - 1];
}

namespace detail {

constexpr bool ordinals_in_order() {
    for (size_t i = 0; i < kExportCount; ++i)
        if (kExports[i].ordinal != i + 1) return false;
    return true;
}

constexpr bool names_distinct() {
    for (size_t i = 0; i < kExportCount; ++i)
        for (size_t j = i + 1; j < kExportCount; ++j)
            if (std::string_view(kExports[i].name) == kExports[j].name) return false;
    return true;
}

} // namespace detail

static_assert(kExportCount == 17, "the library has seventeen exports");
static_assert(detail::ordinals_in_order(), "row k has ordinal k, from 1");
static_assert(detail::names_distinct(), "every export has a name of its own");

// The argument list as text, "int16* position, HostString line", with a NUL
// after it.
struct ArgumentText {
    std::array<char, 96> chars{};
    size_t size = 0;

    constexpr std::string_view view() const { return {chars.data(), size}; }
    constexpr const char *c_str() const { return chars.data(); }
};

constexpr ArgumentText argument_text(const Export &e) {
    ArgumentText t;
    auto append = [&t](std::string_view s) {
        for (char c : s)
            t.chars[t.size++] = c;
    };
    for (const Parameter &p : e.parameters()) {
        if (t.size > 0) append(", ");
        append(kind_name(p.kind));
        append(" ");
        append(p.name);
    }
    t.chars[t.size] = '\0';
    return t;
}

// Every argument list fits its text (an overflow does not compile).
static_assert([] {
    for (const Export &e : kExports)
        argument_text(e);
    return true;
}());

} // namespace tarnock::exports
