// The model of one VB source file that binding works on: every declaration
// with its scope, declared type and modifiers, and every use of a name with
// its place, its role and its context (the procedure around it and the name
// it is a member of). Read from the file's logical lines and tokens, on its
// own pass, apart from the definition reader of xref and tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnock/vb.hpp"
#include "tarnock/vb/reader.hpp"

namespace tarnock::vb {

// An error of the library: the file and line it is about (0: the file as a
// whole) and what is wrong, for the caller to report.
struct Error {
    std::string file;
    uint64_t line = 0;
    std::string message;
};

inline constexpr uint32_t kNone = UINT32_MAX;

// What a use does with the name. A ByRef argument is a `read`: the reading
// does not know the parameter's passing where it reads the call.
enum class Role : uint8_t {
    read,
    write,      // the target of =, Set, Let, ReDim, For, For Each, Input #, Line Input #
    call,       // a procedure called, with or without Call
    return_,    // F = 42 inside Function F or Property Get F
    handler,    // the name of an event handler, bound to what it handles
    implements, // the name of IFoo_Bar under Implements IFoo, bound to IFoo's Bar
    type,       // a type named by As, New, TypeOf ... Is, or Implements
};
inline constexpr size_t kRoles = static_cast<size_t>(Role::type) + 1;
std::string_view role_name(Role role);

// Declaration::flags
enum DeclFlag : uint16_t {
    kWithEvents = 1,   // Dim/Private/Public WithEvents x As T
    kAsNew = 2,        // As New T
    kOptional = 4,     // an Optional parameter
    kParamArray = 8,   // a ParamArray parameter
    kByVal = 16,       // a ByVal parameter (else ByRef, given or not)
    kArray = 32,       // declared with (...): an array, or a control array
    kConditional = 64, // inside #If ... #End If
};

// 56 bytes: a workspace holds one for each declaration of its sources.
struct Declaration {
    std::string_view name; // as written, without a type suffix
    // The declared type: the last part of `As [New] [Lib.]T` (or a
    // control's class in the designer block); type_library() is the part
    // before its dot.
    std::string_view type;
    Kind kind = Kind::variable;
    Access access = Access::public_;
    uint16_t flags = 0;
    uint8_t suffix = 0; // the name's type suffix, or 0
    // The library's bytes end before `type`'s: this many, this far back.
    uint8_t library_length = 0;
    uint16_t library_back = 0;
    // The declaration this one belongs to: the procedure of a parameter or
    // local, the Type of a field, the Enum of an enumerator, the Event or
    // Declare of a parameter; kNone at module level.
    uint32_t scope = kNone;
    uint32_t line = 0, column = 0; // 1-based; column in bytes
    // The last line of a procedure, Type or Enum (its End line, or the last
    // line of the file where the End is missing); else `line`.
    uint32_t end_line = 0;

    std::string_view type_library() const {
        return library_length == 0 ? std::string_view()
                                   : std::string_view(type.data() - library_back, library_length);
    }
    // `library` is a view of the same text before `type` (set first); one of
    // more than 255 bytes, or further back than 64 KB, is not kept.
    void set_type_library(std::string_view library) {
        const std::ptrdiff_t back = type.data() - library.data();
        if (library.empty() || library.size() > UINT8_MAX || back <= 0 || back > UINT16_MAX) {
            library_length = 0;
            library_back = 0;
            return;
        }
        library_length = static_cast<uint8_t>(library.size());
        library_back = static_cast<uint16_t>(back);
    }
};
static_assert(sizeof(Declaration) <= 56);

// NameUse::flags
enum UseFlag : uint8_t {
    kMember = 1,           // after "." (a member of `qualifier`, or of Me or With)
    kMe = 2,               // Me.X: a member of this module
    kWith = 4,             // .X in With: `qualifier` is the last name of the With's object
    kUnknownQualifier = 8, // a member of something not a name: f(x).y, "s".Len
    kLabel = 16,           // a label or line number after GoTo, GoSub, Resume, Then, Else
    kCc = 32,              // a name of #If, #ElseIf or #Const: their own namespace
    kRaise = 64,           // the event of RaiseEvent
    kHandlerName = 128,    // a procedure's own name that may be an event handler
};

// 16 bytes: a workspace holds one for each use of its sources.
struct NameUse {
    uint32_t offset = 0; // of the name in the file's bytes
    // The use this one is a member of (a in a.b, b in a.b.c, Q in With Q),
    // or kNone.
    uint32_t qualifier = kNone;
    // The procedure around it (a declaration of the file), or kNone.
    uint32_t procedure = kNone;
    uint16_t length = 0; // without a type suffix; a longer name is no use
    Role role = Role::read;
    uint8_t flags = 0;
};
static_assert(sizeof(NameUse) == 16);

// One file read for binding; its views point into its own `name` and
// `text`, so a model stays where it was read. Its declarations start with the module itself
// (declaration 0: kind the file's module kind, named by VB_Name, the
// designer's outermost Begin, else the file's stem).
struct FileModel {
    std::string name; // the file's name as given
    std::string text; // its bytes
    Kind module_kind = Kind::module;
    std::vector<Declaration> decls;
    std::vector<NameUse> uses;        // in the order of the text
    std::vector<uint32_t> line_start; // offset of each physical line
    std::vector<uint32_t> implements; // uses (role type) of Implements X

    std::string_view module_name() const { return decls.front().name; }
    std::string_view use_name(const NameUse &u) const {
        return std::string_view(text).substr(u.offset, u.length);
    }
    // The 1-based line and byte column of an offset of the text.
    Place place(uint32_t offset) const;
    // A physical line's bytes without its line end (1-based).
    std::string_view line_text(uint64_t line) const;
};

// Reads `model.text` as the file `model.name` into the rest of `model`. A
// file of 4 GiB or more is not read (an error, and the module alone).
void read_model(FileModel &model, std::vector<Error> &errors);

} // namespace tarnock::vb
