// The tables of definition kinds and of file kinds: each kind's starting word
// declares that kind when the reader reads it, and file names map to their
// kinds by extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnock/vb/files.hpp"
#include "tarnock/vb/reader.hpp"

namespace {

using namespace tarnock::vb;

// Sink that keeps the kind and a copy of the name of each definition the reader reports, in the
// order reported, and drops uses. The table test runs one source per kind through a ModuleReader
// into it and then looks for X.
struct Kinds : Sink {
    std::vector<std::pair<Kind, std::string>> defs;
    void definition(const Definition &d) override { defs.emplace_back(d.kind, d.name); }
    void use(const Use &) override {}
};

// A statement that declares X for each kind the table gives a starting word,
// and the file it stands in.
struct Statement {
    Kind kind;
    // Given to the reader as the file's name. The control row is a .frm whose source opens with
    // VERSION, because a control is declared in a designer block and not in code.
    const char *file;
    const char *source;
};
// One row for each kind. A kind that gains a starting word in kKindTable needs a row here too, or
// the test below stops at its ASSERT_NE.
const Statement kStatements[] = {
    {Kind::sub, "m.bas", "Sub X()\nEnd Sub\n"},
    {Kind::function, "m.bas", "Function X() As Long\nEnd Function\n"},
    {Kind::propget, "c.cls", "Property Get X() As Long\nEnd Property\n"},
    {Kind::proplet, "c.cls", "Property Let X(ByVal v As Long)\nEnd Property\n"},
    {Kind::propset, "c.cls", "Property Set X(ByVal v As Object)\nEnd Property\n"},
    {Kind::declare, "m.bas", "Declare Function X Lib \"k32\" () As Long\n"},
    {Kind::constant, "m.bas", "Const X = 1\n"},
    {Kind::cc_constant, "m.bas", "#Const X = 1\n"},
    {Kind::variable, "m.bas", "Dim X As Long\n"},
    {Kind::type, "m.bas", "Type X\n    a As Long\nEnd Type\n"},
    {Kind::enumeration, "m.bas", "Enum X\n    a\nEnd Enum\n"},
    {Kind::event, "c.cls", "Event X()\n"},
    {Kind::control, "f.frm", "VERSION 5.00\nBegin VB.Form F\n   Begin VB.TextBox X\n   End\nEnd\n"},
};

TEST(KindTable, EachStartingWordDeclaresItsKind) {
    for (const KindInfo &info : kKindTable) {
        // Kinds without a starting word have no statement to try.
        if (info.starter.empty()) continue;
        const Statement *s = nullptr;
        for (const Statement &st : kStatements)
            if (st.kind == info.kind) s = &st;
        // Has to be an ASSERT, since s is dereferenced from here on.
        ASSERT_NE(s, nullptr) << "no statement for " << info.name;
        Kinds got;
        // The designer option is on for the control row: the reader reports controls only on
        // request. Uses are off because the sink drops them.
        ModuleReader reader(s->file, {.uses = false, .designer = true}, got);
        for_each_logical_line(s->source, [&](const LogicalLine &line) { reader.line(line); });
        const std::string text(s->source);
        // The statement is one that the word starts.
        EXPECT_NE(text.find(std::string(info.starter) + ' '), std::string::npos) << info.name;
        // Searches the list instead of comparing all of it, as a statement may declare more than
        // X: the Property Let row also has the parameter v, the Type row the field a.
        bool found = false;
        for (const auto &[kind, name] : got.defs)
            found = found || (kind == info.kind && name == "X");
        EXPECT_TRUE(found) << info.name << ": " << s->source;
    }
}

TEST(KindTable, LookupsReadTheRow) {
    EXPECT_EQ(kind_name(Kind::cc_constant), "ccconst");
    EXPECT_EQ(kind_letter(Kind::propset), 'P');
    EXPECT_EQ(kind_description(Kind::class_module), "classes");
    EXPECT_EQ(kind_starter(Kind::proplet), "Property Let");
    // The scope-only kinds are the module kinds, and those only.
    for (const FileType &t : kFileTable) {
        // Rows that are not source files pass by the first half, so this holds only the source
        // extensions to a scope-only module kind.
        EXPECT_TRUE(t.kind != FileKind::source || kind_info(t.module).scope_only) << t.extension;
    }
    EXPECT_FALSE(kind_info(Kind::control).scope_only);
}

TEST(FileTable, KindsByExtension) {
    struct Name {
        const char *name;
        FileKind kind;
        Kind module;
    };
    // Case is ignored, both slashes end a directory, and only the last extension counts, so
    // "x.bas.txt" is other. Names that are not source files still get Kind::module from
    // module_kind().
    const Name names[] = {
        {"a/B.CLS", FileKind::source, Kind::class_module},
        {"x.Frm", FileKind::source, Kind::form},
        {"dir\\x.ctl", FileKind::source, Kind::usercontrol},
        {"x.pag", FileKind::source, Kind::propertypage},
        {"x.dob", FileKind::source, Kind::userdocument},
        {"x.dsr", FileKind::source, Kind::designer},
        {"x.bas", FileKind::source, Kind::module},
        {"x.VBS", FileKind::source, Kind::module},
        {"x.bi", FileKind::source, Kind::module},
        {".bas", FileKind::source, Kind::module},
        {"Form1.FRX", FileKind::binary, Kind::module},
        {"a.ocx", FileKind::binary, Kind::module},
        {"p.Vbp", FileKind::project, Kind::module},
        {"g.VBG", FileKind::group, Kind::module},
        // No extension in the last part, or one not in the table.
        {"x.frm/readme", FileKind::other, Kind::module},
        {"x.cls\\notes", FileKind::other, Kind::module},
        {"Makefile", FileKind::other, Kind::module},
        {"x.", FileKind::other, Kind::module},
        {"x.bas.txt", FileKind::other, Kind::module},
        {"x.basx", FileKind::other, Kind::module},
        {"x.ba", FileKind::other, Kind::module},
    };
    for (const Name &n : names) {
        EXPECT_EQ(file_kind(n.name), n.kind) << n.name;
        EXPECT_EQ(module_kind(n.name), n.module) << n.name;
    }
    // The length is given because a NUL would end a C string after "x.b". The NUL in the middle of
    // the extension must not let it pass for "bas".
    EXPECT_EQ(file_kind(std::string_view("x.b\0s", 5)), FileKind::other);
    EXPECT_TRUE(basic_source("A.BAS"));
    EXPECT_FALSE(basic_source("a.frx"));
    EXPECT_TRUE(binary_file("a.frx"));
    // A group counts as a project file here, although file_kind() tells the two apart.
    EXPECT_TRUE(project_file("a.vbp") && project_file("a.vbg"));
    EXPECT_FALSE(project_file("a.vbw"));
}

} // namespace
