// The words of the VB6 language: statements, declarations, types, operators
// and literals, which are not the program's own names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "tarnock/vb/lines.hpp"

namespace tarnock::vb {

// Upper case, in byte order.
inline constexpr std::array<std::string_view, 143> kKeywords{
    "ACCESS",     "ADDRESSOF", "ALIAS",    "AND",        "ANY",        "APPEND",     "AS",
    "ATTRIBUTE",  "BASE",      "BINARY",   "BOOLEAN",    "BYREF",      "BYTE",       "BYVAL",
    "CALL",       "CASE",      "CBOOL",    "CBYTE",      "CCUR",       "CDATE",      "CDBL",
    "CDEC",       "CINT",      "CLNG",     "CLOSE",      "CLS",        "COMPARE",    "CONST",
    "CSNG",       "CSTR",      "CURRENCY", "CVAR",       "DATA",       "DATE",       "DECIMAL",
    "DECLARE",    "DEFBOOL",   "DEFBYTE",  "DEFCUR",     "DEFDATE",    "DEFDBL",     "DEFDEC",
    "DEFINT",     "DEFLNG",    "DEFOBJ",   "DEFSNG",     "DEFSTR",     "DEFVAR",     "DIM",
    "DO",         "DOUBLE",    "EACH",     "ELSE",       "ELSEIF",     "EMPTY",      "END",
    "ENUM",       "EQV",       "ERASE",    "ERROR",      "EVENT",      "EXIT",       "EXPLICIT",
    "FALSE",      "FOR",       "FRIEND",   "FUNCTION",   "GET",        "GLOBAL",     "GOSUB",
    "GOTO",       "IF",        "IMP",      "IMPLEMENTS", "IN",         "INPUT",      "INTEGER",
    "IS",         "LET",       "LIB",      "LIKE",       "LINE",       "LOCK",       "LONG",
    "LONGLONG",   "LONGPTR",   "LOOP",     "LSET",       "ME",         "MOD",        "NEW",
    "NEXT",       "NOT",       "NOTHING",  "NULL",       "OBJECT",     "ON",         "OPEN",
    "OPTION",     "OPTIONAL",  "OR",       "OUTPUT",     "PARAMARRAY", "PRESERVE",   "PRINT",
    "PRIVATE",    "PROPERTY",  "PTRSAFE",  "PUBLIC",     "PUT",        "RAISEEVENT", "RANDOM",
    "READ",       "REDIM",     "REM",      "RESTORE",    "RESUME",     "RETURN",     "RSET",
    "SEEK",       "SELECT",    "SET",      "SHARED",     "SINGLE",     "STATIC",     "STEP",
    "STOP",       "STRING",    "SUB",      "THEN",       "TO",         "TRUE",       "TYPE",
    "TYPEOF",     "UNLOCK",    "UNTIL",    "VARIANT",    "WEND",       "WHILE",      "WITH",
    "WITHEVENTS", "WRITE",     "XOR"};

namespace detail {

// A word of 2 to 10 bytes as two numbers: every byte is in `head` or `tail`,
// some twice, and the length is in `tail`, so that a word has a keyword's
// key exactly when it is that keyword (keyword_key()).
struct KeywordKey {
    uint64_t head = 0, tail = 0;
};
inline constexpr size_t kShortestKeyword = 2, kLongestKeyword = 10;
inline constexpr unsigned kKeywordSlotBits = 10;

// The keywords' keys, from 1 (0 holds a key no word has), and one slot for
// each value of the hash, the number of the one key that has it or 0: the
// multiplier makes the hash perfect over the keywords, so that a word is
// compared with one keyword at most.
struct KeywordTable {
    uint64_t multiplier = 0;
    std::array<KeywordKey, kKeywords.size() + 1> keys{};
    std::array<uint8_t, size_t{1} << kKeywordSlotBits> slots{};
};
extern const KeywordTable keyword_table;

inline uint64_t load2(const char *p) {
    return uint64_t{static_cast<uint8_t>(p[0])} | uint64_t{static_cast<uint8_t>(p[1])} << 8;
}

// The key of a word of 2 to 10 bytes at p, with bit 0x20 of every byte
// cleared: that makes a lower-case letter upper case, and the other bytes
// it changes become none that a keyword has, so a word's key is a keyword's
// exactly when the word is that keyword in some case.
inline KeywordKey keyword_key(const char *p, size_t n) {
    constexpr uint64_t kNoCase = ~(0x2020202020202020u);
    KeywordKey k;
    if (n < 4)
        k.head = load2(p) | load2(p + n - 2) << 16;
    else if (n <= 8)
        k.head = load4(p) | load4(p + n - 4) << 32;
    else {
        k.head = load8(p);
        k.tail = load2(p + n - 2) & kNoCase;
    }
    k.head &= kNoCase;
    k.tail |= uint64_t{n} << 16;
    return k;
}

constexpr size_t keyword_slot(const KeywordKey &k, uint64_t multiplier) {
    return static_cast<size_t>(((k.head ^ (k.tail << 40) ^ k.tail) * multiplier) >>
                               (64 - kKeywordSlotBits));
}

} // namespace detail

// The keyword's number in kKeywords, with the ASCII letters folded; -1 for a
// word that is none. Inline, as the readers ask it of every name.
inline int keyword_id(std::string_view word) {
    const size_t n = word.size();
    if (n - detail::kShortestKeyword > detail::kLongestKeyword - detail::kShortestKeyword)
        return -1;
    const detail::KeywordTable &t = detail::keyword_table;
    const detail::KeywordKey k = detail::keyword_key(word.data(), n);
    const uint8_t id = t.slots[detail::keyword_slot(k, t.multiplier)];
    const detail::KeywordKey &x = t.keys[id];
    return ((x.head ^ k.head) | (x.tail ^ k.tail)) == 0 ? id - 1 : -1;
}

// Whether `word` is a VB6 keyword, with the ASCII letters folded.
inline bool is_keyword(std::string_view word) { return keyword_id(word) >= 0; }

// The number of a keyword given in upper case, at compile time.
consteval int kw(std::string_view upper) {
    size_t lo = 0, hi = kKeywords.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (kKeywords[mid] < upper)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == kKeywords.size() || kKeywords[lo] != upper) throw "not a keyword";
    return static_cast<int>(lo);
}

// A table by keyword number of the keywords named (upper case), and of those
// from `first` to `last` in the order of kKeywords where they are given.
consteval std::array<bool, kKeywords.size()>
keyword_set(std::initializer_list<std::string_view> words, std::string_view first = {},
            std::string_view last = {}) {
    std::array<bool, kKeywords.size()> set{};
    for (const std::string_view w : words)
        set[static_cast<size_t>(kw(w))] = true;
    if (!first.empty()) {
        for (int k = kw(first); k <= kw(last); ++k)
            set[static_cast<size_t>(k)] = true;
    }
    return set;
}

} // namespace tarnock::vb
