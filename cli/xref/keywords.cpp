/*
 * Answers whether a word is in a fixed table of VB6 keywords by dropping words of impossible
 * length, folding the rest to upper case on the stack and binary searching the table.
 */
#include "keywords.hpp"

#include <algorithm>
#include <array>

#include "tarnock/bytes.hpp"

namespace tarnock::cli::xref {
namespace {

// Upper case, in byte order, so that a binary search finds them.
constexpr std::array<std::string_view, 143> kKeywords{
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

// A word added out of order, or an array size larger than the list, whose empty entries would land
// at the end, stops the build here.
static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));

// The length of IMPLEMENTS and PARAMARRAY. Raise it with any longer word added to the table, or
// is_keyword() turns that word away before searching; the assertion above does not check it.
constexpr size_t kLongest = 10;

} // namespace

bool is_keyword(std::string_view word) {
    // Keeps the fold below within `upper`, and drops empty and one-letter words, as the shortest
    // entries, such as AS, have two.
    if (word.size() < 2 || word.size() > kLongest) return false;
    char upper[kLongest];
    for (size_t i = 0; i < word.size(); ++i)
        upper[i] = static_cast<char>(ascii_upper(static_cast<uint8_t>(word[i])));
    // The buffer has no terminator and is unset past the word, so the view carries the length:
    // "Dim" is searched as the three bytes DIM.
    return std::binary_search(kKeywords.begin(), kKeywords.end(),
                              std::string_view(upper, word.size()));
}

} // namespace tarnock::cli::xref
