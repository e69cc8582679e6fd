// The kinds of definition the model knows, in one table: each kind's name as
// the output writes it, its one-letter tag kind, a description for a tags
// file's header and the word of the statement that declares it.
//
// The enum and the table are made from the one list below, so a kind cannot
// be added to one and not the other; the checks after the table refuse to
// build with an empty or repeated name, or a letter that is repeated or not
// an ASCII letter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

// X(enumerator, name, letter, description, starting word, scope only). The
// starting word is empty for the names no statement of their own declares
// (fields, members of enumerations, parameters, labels); the kinds marked
// scope only are the kinds of module a file holds, which name scopes and are
// no definitions of their own.
#define TARNOCK_VB_KINDS(X)                                                                        \
    X(sub, "sub", 's', "subroutines", "Sub", false)                                                \
    X(function, "function", 'f', "functions", "Function", false)                                   \
    X(propget, "propget", 'g', "property getters", "Property Get", false)                          \
    X(proplet, "proplet", 'p', "property letters", "Property Let", false)                          \
    X(propset, "propset", 'P', "property setters", "Property Set", false)                          \
    X(declare, "declare", 'd', "external procedures (Declare)", "Declare", false)                  \
    X(constant, "const", 'c', "constants", "Const", false)                                         \
    X(cc_constant, "ccconst", 'n', "conditional compilation constants (#Const)", "#Const", false)  \
    X(variable, "variable", 'v', "variables", "Dim", false)                                        \
    X(type, "type", 't', "user-defined types", "Type", false)                                      \
    X(field, "field", 'm', "fields of types", "", false)                                           \
    X(enumeration, "enum", 'e', "enumerations", "Enum", false)                                     \
    X(enumerator, "enumerator", 'E', "members of enumerations", "", false)                         \
    X(event, "event", 'V', "events", "Event", false)                                               \
    X(parameter, "parameter", 'a', "parameters", "", false)                                        \
    X(label, "label", 'l', "labels and line numbers", "", false)                                   \
    X(control, "control", 'C', "controls of forms and designers", "Begin", false)                  \
    X(module, "module", 'M', "modules", "", true)                                                  \
    X(class_module, "class", 'K', "classes", "", true)                                             \
    X(form, "form", 'F', "forms", "", true)                                                        \
    X(usercontrol, "usercontrol", 'U', "user controls", "", true)                                  \
    X(propertypage, "propertypage", 'Q', "property pages", "", true)                               \
    X(userdocument, "userdocument", 'D', "user documents", "", true)                               \
    X(designer, "designer", 'R', "designers", "", true)

namespace tarnock::vb {

enum class Kind : uint8_t {
#define TARNOCK_VB_KIND_ENUMERATOR(id, name, letter, description, starter, scope) id,
    TARNOCK_VB_KINDS(TARNOCK_VB_KIND_ENUMERATOR)
#undef TARNOCK_VB_KIND_ENUMERATOR
};

struct KindInfo {
    Kind kind;
    std::string_view name;        // "sub", "propget", "const", ...
    char letter;                  // the tag kind
    std::string_view description; // for the tags file's header
    std::string_view starter;     // "Property Get", "#Const", "Dim", ...; or empty
    bool scope_only;              // a module's kind
};

// One row a kind, in the order of the enum.
inline constexpr KindInfo kKindTable[] = {
#define TARNOCK_VB_KIND_ROW(id, name, letter, description, starter, scope)                         \
    {Kind::id, name, letter, description, starter, scope},
    TARNOCK_VB_KINDS(TARNOCK_VB_KIND_ROW)
#undef TARNOCK_VB_KIND_ROW
};
inline constexpr size_t kKinds = std::size(kKindTable);

namespace detail {

constexpr bool kind_table_sound() {
    for (size_t i = 0; i < kKinds; ++i) {
        const KindInfo &a = kKindTable[i];
        const char c = a.letter;
        if (a.name.empty() || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
        for (size_t j = i + 1; j < kKinds; ++j)
            if (a.name == kKindTable[j].name || c == kKindTable[j].letter) return false;
    }
    return true;
}

} // namespace detail

static_assert(detail::kind_table_sound(),
              "each kind needs a name and an ASCII letter that no other kind has");

constexpr const KindInfo &kind_info(Kind kind) { return kKindTable[static_cast<size_t>(kind)]; }
constexpr std::string_view kind_name(Kind kind) { return kind_info(kind).name; }
constexpr char kind_letter(Kind kind) { return kind_info(kind).letter; }
constexpr std::string_view kind_description(Kind kind) { return kind_info(kind).description; }
// The word of the statement that declares a name of this kind, or empty.
constexpr std::string_view kind_starter(Kind kind) { return kind_info(kind).starter; }

} // namespace tarnock::vb
