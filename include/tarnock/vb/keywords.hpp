// The words of the VB6 language: statements, declarations, types, operators
// and literals, which are not the program's own names.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

// The keyword's number in kKeywords, with the ASCII letters folded; -1 for a
// word that is none.
int keyword_id(std::string_view word);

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

} // namespace tarnock::vb
