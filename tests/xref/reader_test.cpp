// The definition reader on small VB sources: each declaration form, its kind,
// scope and place, and what is left as a plain use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnock/vb/keywords.hpp"
#include "tarnock/vb/reader.hpp"

namespace {

using namespace tarnock::vb;

// Definitions as "kind name line:column access scope", scope being the
// module, then the parent where there is one; uses as "name line:column",
// members with a leading ".".
struct Recorder : Sink {
    // Both lists keep the order of the reader's calls, and the tests compare them whole, so an
    // extra, lost or swapped entry fails.
    std::vector<std::string> defs, uses;
    // Runs parallel to defs: the source text of each definition, with "_" added where the
    // definition says that its line is continued.
    std::vector<std::string> texts;
    // Everything is copied into strings during the call, so nothing here depends on how long the
    // reader's text lives. Line and column count from 1: "Sub Main()" on the first line gives "sub
    // Main 1:5 public m".
    void definition(const Definition &d) override {
        std::string s = std::string(kind_name(d.kind)) + ' ' + std::string(d.name) + ' ' +
                        std::to_string(d.line) + ':' + std::to_string(d.column) + ' ' +
                        std::string(access_name(d.access)) + ' ' + std::string(d.module);
        // The parent's kind is part of the entry because the name alone can be ambiguous: a
        // Property Get, Let and Set may all be called Value, and only "(proplet)" or "(propset)"
        // tells whose parameter it is.
        if (!d.parent.empty())
            s += '.' + std::string(d.parent) + '(' + std::string(kind_name(d.parent_kind)) + ')';
        if (!d.lib.empty()) s += " lib " + std::string(d.lib);
        defs.push_back(s);
        texts.push_back(std::string(d.text) + (d.continued ? "_" : ""));
    }
    // The column is that of the name, not of the dot before it. A member reached by "!" gets the
    // same leading ".", so rs!Name is recorded as ".Name".
    void use(const Use &u) override {
        uses.push_back((u.member ? "." : "") + std::string(u.name) + ' ' + std::to_string(u.line) +
                       ':' + std::to_string(u.column));
    }
};

// Feeds the source to a new reader, one logical line after the other, and returns what the sink
// collected. The file name matters to the result: the module is called after it, without directory
// and extension, unless an Attribute VB_Name line says otherwise.
Recorder read(std::string_view file, std::string_view source, ReaderOptions options = {}) {
    Recorder r;
    ModuleReader reader(file, options, r);
    tarnock::vb::for_each_logical_line(
        source, [&](const tarnock::vb::LogicalLine &line) { reader.line(line); });
    return r;
}

using Strings = std::vector<std::string>;

// A source with the definitions it must give. The sources are all read as "dir/m.bas", which is
// where the module name m in the expected entries comes from.
struct Case {
    const char *what;
    const char *source;
    Strings defs;
};

// Columns can be checked by counting: in "Private Function Twice(n As Long)" the words before the
// name take 17 characters, so Twice stands at 18 and n at 24. Entries without a written access
// show the defaults: procedures and Declares are public, Dim and Const private, and fields and
// enumerators take the access of their block. A Declare's parameters are not listed as
// definitions.
const Case kDeclarations[] = {
    {"sub and function, default public",
     "Sub Main()\r\nEnd Sub\r\nPrivate Function Twice(n As Long) As Long\r\nEnd Function\r\n",
     {"sub Main 1:5 public m", "function Twice 3:18 private m",
      "parameter n 3:24 local m.Twice(function)"}},
    {"property get, let and set: one name, three kinds",
     "Public Property Get Value() As Long\nEnd Property\n"
     "Public Property Let Value(ByVal v As Long)\nEnd Property\n"
     "Friend Property Set Value(o As Object)\nEnd Property\n",
     {"propget Value 1:21 public m", "proplet Value 3:21 public m",
      "parameter v 3:33 local m.Value(proplet)", "propset Value 5:21 friend m",
      "parameter o 5:27 local m.Value(propset)"}},
    {"declare with its library",
     "Private Declare Function GetTickCount Lib \"kernel32\" () As Long\n"
     "Declare PtrSafe Sub Sleep Lib \"kernel32\" (ByVal ms As Long)\n",
     {"declare GetTickCount 1:26 private m lib kernel32",
      "declare Sleep 2:21 public m lib kernel32"}},
    {"constants: module level private unless said, each of a list",
     "Const A = 1, B = A + 1\nPublic Const C As String = \"c\"\n",
     {"const A 1:7 private m", "const B 1:14 private m", "const C 2:14 public m"}},
    {"variables: every name of a list, Global and Static, arrays and WithEvents",
     "Dim a, b As Long, c(1 To 5, 2) As Integer\nGlobal g$\nPrivate WithEvents w As Form\n"
     "Static s\n",
     {"variable a 1:5 private m", "variable b 1:8 private m", "variable c 1:19 private m",
      "variable g 2:8 public m", "variable w 3:20 private m", "variable s 4:8 private m"}},
    {"locals and parameters in their procedure; Optional, ByRef, ParamArray",
     "Sub P(Optional ByRef x As Integer = 1, ParamArray rest())\n  Dim t As Long\n"
     "  Static u\n  Const K = 2\nEnd Sub\nDim after\n",
     {"sub P 1:5 public m", "parameter x 1:22 local m.P(sub)", "parameter rest 1:51 local m.P(sub)",
      "variable t 2:7 local m.P(sub)", "variable u 3:10 local m.P(sub)",
      "const K 4:9 local m.P(sub)", "variable after 6:5 private m"}},
    {"ReDim declares only what is not declared",
     "Dim known()\nSub S()\n  ReDim known(5)\n  ReDim Preserve fresh(3), known(2)\nEnd Sub\n",
     {"variable known 1:5 private m", "sub S 2:5 public m", "variable fresh 4:18 local m.S(sub)"}},
    {"type and its fields, enum and its members, with the block's access",
     "Private Type Item\n  Name As String * 20\n  Qty(1 To 3) As Long\nEnd Type\n"
     "Public Enum Color\n  Red = 1\n  Green\nEnd Enum\nDim x As Item\n",
     {"type Item 1:14 private m", "field Name 2:3 private m.Item(type)",
      "field Qty 3:3 private m.Item(type)", "enum Color 5:13 public m",
      "enumerator Red 6:3 public m.Color(enum)", "enumerator Green 7:3 public m.Color(enum)",
      "variable x 9:5 private m"}},
    {"event with its parameters",
     "Public Event Changed(ByVal Index As Integer)\n",
     {"event Changed 1:14 public m", "parameter Index 1:28 local m.Changed(event)"}},
    {"labels and line numbers",
     "Sub S()\n  On Error GoTo Fail\n10 x = 1\nFail: Resume Next\nEnd Sub\n",
     {"sub S 1:5 public m", "label 10 3:1 local m.S(sub)", "label Fail 4:1 local m.S(sub)"}},
    {"continued declarations: each name at its physical line",
     "Public Function F( _\r\n    a As Long, _\r\n    b As Long) _\r\n    As Long\r\nEnd "
     "Function\r\n"
     "Dim p, _\r\n  q\r\n",
     {"function F 1:17 public m", "parameter a 2:5 local m.F(function)",
      "parameter b 3:5 local m.F(function)", "variable p 6:5 private m",
      "variable q 7:3 private m"}},
    {"statements after a colon; a named argument is no statement",
     "Dim a: Dim b\nCall f(x:=1): Const c = 2\n",
     {"variable a 1:5 private m", "variable b 1:12 private m", "const c 2:21 private m"}},
    {"the module's name from VB_Name, and the class kind by extension",
     "Attribute VB_Name = \"Account\"\nSub Open_()\nEnd Sub\n",
     {"sub Open_ 2:5 public Account"}},
};

// EXPECT instead of ASSERT lets the other rows run after one fails, and c.what names the row.
TEST(DefinitionReader, DeclarationForms) {
    for (const Case &c : kDeclarations)
        EXPECT_EQ(read("dir/m.bas", c.source).defs, c.defs) << c.what;
}

// Readings that real trees showed wrong, with the uses each leaves.
struct Reading {
    const char *what;
    const char *source;
    // Empty braces take the reader's defaults, under which uses and the contents of procedures are
    // reported.
    ReaderOptions options;
    // Both lists are complete: an empty uses list says that the source must give no use at all.
    Strings defs, uses;
};

// With these options the reader reports no uses and passes over procedure bodies, so locals,
// parameters and labels in them are left out. In the line number source below, labels 10 and 100
// go and label 20, after End Sub, stays. Passing over is not blind: the reader must still find the
// End that closes the procedure, the #If alternatives of its header and a #Const inside it.
constexpr ReaderOptions kTagsOptions{false, false, false, false};

// Some sources appear twice, once with the default options and once with kTagsOptions, to show
// what passing over procedures changes. A jump target is a use, so "100 GoTo 10" defines label 100
// and uses 10. For a name in brackets the column is that of its first letter: "[Some Name]"
// indented by two gives column 4. In the Enum, "If x" declares no member and its x is an ordinary
// use.
const Reading kReadings[] = {
    {"a statement keyword or a runtime procedure before a colon is no label; a name alone is",
     "Sub S()\n  DoEvents: DoEvents\n  Beep: Cls: Randomize\nRetry:\n  x = 1: GoTo Retry\n"
     "Reset:\nEnd Sub\n",
     {},
     {"sub S 1:5 public m", "label Retry 4:1 local m.S(sub)"},
     {"DoEvents 2:3", "DoEvents 2:13", "Beep 3:3", "Randomize 3:14", "x 5:3", "Retry 5:15",
      "Reset 6:1"}},
    {"line numbers are labels whether or not anything jumps to them",
     "Sub S()\n10 Print\n100 GoTo 10\nEnd Sub\n20 x = 1\n",
     {},
     {"sub S 1:5 public m", "label 10 2:1 local m.S(sub)", "label 100 3:1 local m.S(sub)",
      "label 20 5:1 private m"},
     {"10 3:10", "x 5:4"}},
    {"line numbers without uses too",
     "Sub S()\n10 Print\n100 GoTo 10\nEnd Sub\n20 x = 1\n",
     kTagsOptions,
     {"sub S 1:5 public m", "label 20 5:1 private m"},
     {}},
    {"ReDim of a member declares nothing, of an undeclared name it does",
     "Sub S()\n  With z\n    ReDim Preserve .vArr(5)\n  End With\n  ReDim udt.a(2), b(1)\n"
     "  ReDim x(5)\nEnd Sub\n",
     {},
     {"sub S 1:5 public m", "variable b 5:19 local m.S(sub)", "variable x 6:9 local m.S(sub)"},
     {"z 2:8", ".vArr 3:21", "udt 5:9", ".a 5:13"}},
    {"fields and members named like keywords or in brackets; not a directive or End",
     "Private Type Rec\n  Type As Long\n  Date As String\n  Print(1 To 2) As Byte\n"
     "#If Win32 Then\n  [Some Name] As Long\n#End If\nEnd Type\n"
     "Public Enum Slot\n  [_First] = 0\n  Date\n  Print = 2: Lo\n  If x\nEnd Enum\n",
     {},
     {"type Rec 1:14 private m", "field Type 2:3 private m.Rec(type)",
      "field Date 3:3 private m.Rec(type)", "field Print 4:3 private m.Rec(type)",
      "field Some Name 6:4 private m.Rec(type)", "enum Slot 9:13 public m",
      "enumerator _First 10:4 public m.Slot(enum)", "enumerator Date 11:3 public m.Slot(enum)",
      "enumerator Print 12:3 public m.Slot(enum)", "enumerator Lo 12:14 public m.Slot(enum)"},
     {"Win32 5:5", "x 13:6"}},
    {"#If alternatives: the header of each is read, also where procedures are passed over",
     "#Const DEBUG_MODE = 1\n#If Win16 Then\nDeclare Function Ticks Lib \"user\" () As Long\n"
     "Private Sub Tick(ByVal ms As Integer)\n#ElseIf DEBUG_MODE Then\n"
     "Private Sub Tick(ByVal ms As Long)\n#Else\nPublic Sub Tick()\n#End If\n  Dim n\n"
     "  #Const INNER = 2\nEnd Sub\n",
     kTagsOptions,
     {"ccconst DEBUG_MODE 1:8 private m", "declare Ticks 3:18 public m lib user",
      "sub Tick 4:13 private m", "sub Tick 6:13 private m", "sub Tick 8:12 public m",
      "ccconst INNER 11:10 private m"},
     {}},
    {"where procedures are passed over: End after a line number or a colon, a block and "
     "VB_Name in a procedure whose End is missing",
     "Sub S()\n10 End Sub\nDim a\nSub T()\n  x = 1: End Sub\nDim b\nSub U()\n"
     "Attribute VB_Name = \"Named\"\n  y = 2:  Enum E\n",
     kTagsOptions,
     {"sub S 1:5 public m", "variable a 3:5 private m", "sub T 4:5 public m",
      "variable b 6:5 private m", "sub U 7:5 public m", "enum E 9:16 public Named"},
     {}},
    {"Dim declares variables, whatever word follows it",
     "Sub S()\n  Dim Sub X\nEnd Sub\n",
     kTagsOptions,
     {"sub S 1:5 public m"},
     {}},
    {"a line number is digits alone",
     "Sub S()\n.5\n&H10 x\n20\nEnd Sub\n",
     {},
     {"sub S 1:5 public m", "label 20 4:1 local m.S(sub)"},
     {"x 3:6"}},
    {"#Const defines its name, #If and #ElseIf use it",
     "#Const DEBUG_MODE = 1\nSub S()\n#If DEBUG_MODE Then\n#ElseIf Win16 And DEBUG_MODE Then\n"
     "#End If\nEnd Sub\n",
     {},
     {"ccconst DEBUG_MODE 1:8 private m", "sub S 2:5 public m"},
     {"DEBUG_MODE 3:5", "Win16 4:9", "DEBUG_MODE 4:19"}},
};

TEST(DefinitionReader, Readings) {
    for (const Reading &c : kReadings) {
        // One reading gives both lists, so the row shows where each name went: to a definition, to
        // a use or to neither.
        const Recorder r = read("dir/m.bas", c.source, c.options);
        EXPECT_EQ(r.defs, c.defs) << c.what;
        EXPECT_EQ(r.uses, c.uses) << c.what;
    }
}

// Files read one after the other with one reader's memory give what each
// gives read alone: no name declared in one file is declared in the next
// (ReDim then declares it again), and a long line's arrays grown in one are
// no trouble to a short one after it.
TEST(DefinitionReader, FilesReadWithOneScratch) {
    // A single name of 3000 letters, so that the reader has to deal with a far longer line than
    // any in the files that follow.
    const std::string long_line = "x = " + std::string(3000, 'a') + " + y\n";
    // The order carries the test. The first file declares known at module level; the second only
    // has a ReDim of it, which must declare it anew. The first file comes again at the end, to be
    // read after the others have left their marks in the shared memory.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.bas", "Dim known()\nSub S()\n  ReDim known(5)\nEnd Sub\n" + long_line},
        {"b.bas", "Sub T()\n  ReDim known(2)\n  ReDim Preserve fresh(3)\nEnd Sub\n"},
        {"c.frm", "VERSION 5.00\nBegin VB.Form F\nEnd\nSub U(p)\n  ReDim p(1)\nEnd Sub\n"},
        {"a.bas", "Dim known()\nSub S()\n  ReDim known(5)\nEnd Sub\n" + long_line}};
    // Stands outside the loop so that it outlives each reader that is given its address. The
    // readers themselves are new for each file; this memory is all they share.
    ModuleReader::Scratch scratch;
    for (const auto &[file, source] : files) {
        // The same file read without shared memory is the measure for the shared reading.
        const Recorder alone = read(file, source);
        Recorder shared;
        ModuleReader reader(file, {}, shared, &scratch);
        tarnock::vb::for_each_logical_line(
            source, [&](const tarnock::vb::LogicalLine &line) { reader.line(line); });
        EXPECT_EQ(shared.defs, alone.defs) << file;
        EXPECT_EQ(shared.uses, alone.uses) << file;
    }
    // The loop only compares two readings, which could be wrong in the same way. This spells out
    // what the second file must give: known is a local of T, although a.bas declares the same
    // name.
    EXPECT_EQ(read("b.bas", files[1].second).defs,
              (Strings{"sub T 1:5 public b", "variable known 2:9 local b.T(sub)",
                       "variable fresh 3:18 local b.T(sub)"}));
}

TEST(DefinitionReader, UsesAreNamesInCode) {
    // Keywords, numbers, strings, comments and Rem are not uses; a suffix is
    // not part of the name; a member is its own use.
    const Recorder r = read("m.bas", "If z$ = \"q\" Then y! = 1.5E+3 + &H1F + 2# ' note z\n"
                                     "Set rs = clsTmp.Create: Debug.Print rs!Name: Rem x\n"
                                     "If a Then 100 Else GoTo 200\n");
    // The z in the comment and the x after Rem are absent, while z$ is recorded as z. The 100
    // after Then and the 200 after GoTo are uses because they name lines; the other numbers are
    // values.
    EXPECT_EQ(r.uses,
              (Strings{"z 1:4", "y 1:18", "rs 2:5", "clsTmp 2:10", ".Create 2:17", "Debug 2:25",
                       ".Print 2:31", "rs 2:37", ".Name 2:40", "a 3:4", "100 3:11", "200 3:25"}));
    EXPECT_TRUE(r.defs.empty());
}

// What a sink that takes whole lines is handed: one call a logical line that
// has uses, after the line's definitions, each call's uses those a sink of
// use() alone sees, in the same order.
TEST(DefinitionReader, UsesHandedALineAtATime) {
    // Takes the uses in batches and passes each on to use(), so that the lists inherited from
    // Recorder are filled as well and can be compared with a plain Recorder's. The method uses()
    // hides the inherited list of that name, which is why the list is written Recorder::uses.
    struct Lines : Recorder {
        std::vector<Strings> calls; // each call's uses
        // Definitions and batches in the order they arrive, which the separate lists cannot show.
        std::vector<std::string> events;
        void definition(const Definition &d) override {
            Recorder::definition(d);
            events.push_back("def " + std::string(d.name));
        }
        void uses(const Use *list, size_t n) override {
            calls.emplace_back();
            for (size_t k = 0; k < n; ++k) {
                // use() appends exactly one string, so the size before the call is the index of
                // the new entry.
                const size_t before = Recorder::uses.size();
                use(list[k]);
                calls.back().push_back(Recorder::uses[before]);
            }
            events.push_back("uses " + std::to_string(n));
        }
    };
    const std::string source = "Attribute VB_Name = \"m\"\n"
                               "Dim a As Widget, b As Widget\n"
                               "\n"
                               "Sub S(p As Widget)\n"
                               "    a = p + _\n"
                               "        b: c = a.x!y\n"
                               "10  GoTo 10\n"
                               "End Sub\n";
    Lines lines;
    ModuleReader reader("m.bas", {}, lines);
    for_each_logical_line(source, [&](const LogicalLine &line) { reader.line(line); });
    // Recorder does not take whole lines, so this reading shows what a sink with use() alone
    // receives.
    const Recorder one = read("m.bas", source);
    EXPECT_EQ(lines.calls, (std::vector<Strings>{{"Widget 2:10", "Widget 2:23"},
                                                 {"Widget 4:12"},
                                                 {"a 5:5", "p 5:9", "b 6:9", "c 6:12", "a 6:16",
                                                  ".x 6:18", ".y 6:20"},
                                                 {"10 7:10"}}));
    EXPECT_EQ(lines.Recorder::uses, one.uses);
    EXPECT_EQ(lines.defs, one.defs);
    // In the logical line of Sub S, both S and its parameter p come before the batch with Widget.
    // The line "10  GoTo 10" likewise defines its label before its use is handed over.
    EXPECT_EQ(lines.events, (Strings{"def a", "def b", "uses 2", "def S", "def p", "uses 1",
                                     "uses 7", "def 10", "uses 1"}));
}

TEST(DefinitionReader, KeywordsOnRequest) {
    // The second option makes keywords count as uses. The variable x is still missing from the
    // list, being the name declared.
    const Recorder r = read("m.bas", "Dim x As Long\n", ReaderOptions{true, true, false});
    EXPECT_EQ(r.uses, (Strings{"Dim 1:1", "As 1:7", "Long 1:10"}));
}

TEST(DefinitionReader, KeywordsAreNoUsesInAnyCaseAndNearMissesAre) {
    // Each keyword in mixed case is no use; a word one letter or one byte
    // away at either end (its first or last byte changed, one more or one
    // less) is, unless that is a keyword too.
    std::string source;
    Strings want;
    size_t line = 0;
    // Adds one line to the source and what it must give to want, so the two stay in step. The x is
    // a use on each line, at column 1, which shows that the line was read; the word stands at
    // column 5, after "x = ".
    const auto add = [&](const std::string &word) {
        source += "x = " + word + "\n";
        ++line;
        want.push_back("x " + std::to_string(line) + ":1");
        // A changed word can happen to be another keyword, so each word is looked up again in the
        // whole table, without regard to case.
        bool keyword = false;
        for (std::string_view k : kKeywords)
            keyword = keyword || same_name(word, k);
        if (!keyword) want.push_back(word + ' ' + std::to_string(line) + ":5");
    };
    for (size_t k = 0; k < kKeywords.size(); ++k) {
        std::string word(kKeywords[k]);
        // Setting 0x20 makes a letter lower case. Where k is even the second, fourth and further
        // even letters are lowered, where k is odd the first, third and so on, so neighbouring
        // keywords get opposite patterns.
        for (size_t i = 0; i < word.size(); ++i)
            if ((k + i) % 2) word[i] = static_cast<char>(word[i] | 0x20);
        add(word);
        for (const char *x : {"A", "z", "Q", "\xC0", "\xE1", "0", "_"}) {
            // The digit and the underscore are tried at the end only; a word with a digit in front
            // would be read as a number. A word of one letter is left out, as nothing of it would
            // remain.
            if (word.size() > 1 && x[0] != '0' && x[0] != '_') add(x + word.substr(1));
            add(word.substr(0, word.size() - 1) + x);
        }
        add(word + "S");
        add(word + "E");
        // Tries the word without its first letter, as "im" for "Dim".
        if (word.size() > 2) add(word.substr(1));
    }
    const Recorder r = read("m.bas", source);
    // The full list in order: a keyword taken for a name adds an entry, a near miss taken for a
    // keyword loses one.
    EXPECT_EQ(r.uses, want);
}

TEST(DefinitionReader, DeclarationsAndTheirUses) {
    // The declared name is not a use; its type, bounds and initial values are.
    // A Declare's parameter names are neither; DefInt's letters are no names.
    const Recorder r = read("m.bas", "Const N = M * 2\nDim v(N) As Widget\nSub S(w As Widget)\n"
                                     "End Sub\nDeclare Sub K Lib \"k\" (ByVal h As Handle)\n"
                                     "DefInt A-Z\n");
    EXPECT_EQ(r.uses, (Strings{"M 1:11", "N 2:7", "Widget 2:13", "Widget 3:12", "Handle 5:35"}));
}

// A form of 17 lines with a designer block, two Attribute lines and code. The property Caption
// returns as a name in the code, a caption holds the text "End", and BeginProperty and EndProperty
// look like Begin and End but open and close no block. The tests below rely on its line numbers,
// and the CodeLines test has one expected step for each line.
constexpr const char *kForm =
    "VERSION 5.00\r\n"
    "Object = \"{831FDD16-0C5C-11D2-A9FC-0000F8754DA1}#2.0#0\"; \"x.ocx\"\r\n"
    "Begin VB.Form frmMain\r\n"
    "   Caption         =   \"Main\"\r\n"
    "   ClientHeight    =   3195\r\n"
    "   BeginProperty Font\r\n"
    "      Name            =   \"Arial\"\r\n"
    "   EndProperty\r\n"
    "   Begin VB.CommandButton cmdOK\r\n"
    "      Caption         =   \"End\"\r\n"
    "   End\r\n"
    "End\r\n"
    "Attribute VB_Name = \"frmMain\"\r\n"
    "Attribute VB_Exposed = False\r\n"
    "Private Sub cmdOK_Click()\r\n"
    "   Caption = \"Done\"\r\n"
    "End Sub\r\n";

TEST(DefinitionReader, DesignerBlockAndAttributesAreNotCode) {
    const Recorder plain = read("app/frmMain.frm", kForm);
    EXPECT_EQ(plain.defs, (Strings{"sub cmdOK_Click 15:13 private frmMain"}));
    // Only the Caption in the procedure is a use, not the two in the designer block.
    EXPECT_EQ(plain.uses, (Strings{"Caption 16:4"}));
    const Recorder designer = read("app/frmMain.frm", kForm, ReaderOptions{true, false, true});
    // On request the button is a definition, placed at its name in the Begin line. The form's own
    // Begin line gives none.
    EXPECT_EQ(designer.defs, (Strings{"control cmdOK 9:27 public frmMain",
                                      "sub cmdOK_Click 15:13 private frmMain"}));
    // A class's header block too.
    const Recorder cls = read("c.cls", "VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1  'True\nEND\n"
                                       "Public Sub Run()\nEnd Sub\n");
    EXPECT_EQ(cls.defs, (Strings{"sub Run 5:12 public c"}));
    // MultiUse in the header block is a property and not a use.
    EXPECT_TRUE(cls.uses.empty());
}

// Past the designer block the reader tells an Attribute line by its first
// word as CodeLines does: after blanks, in any case, a suffix or "!" after
// it; a longer word, one after "_" or "." or one behind a line number is code.
TEST(DefinitionReader, AttributeLinesByTheirFirstWord) {
    const struct {
        const char *line;
        Strings uses; // empty: an Attribute line
    } cases[] = {
        {"Attribute x = 1", {}},
        {" \t attribute x = 1", {}},
        {"ATTRIBUTE$ x", {}},
        {"Attribute!x = 1", {}},
        {"Attributes x = 1", {"Attributes 2:1", "x 2:12"}},
        {"_Attribute x", {"_Attribute 2:1", "x 2:12"}},
        {"y.Attribute x", {"y 2:1", ".Attribute 2:3", "x 2:13"}},
        {"10 Attribute x", {"x 2:14"}},
        {"' Attribute x", {}},
    };
    for (const auto &c : cases) {
        const Recorder r = read("m.bas", "Option Explicit\n" + std::string(c.line) + "\n");
        EXPECT_EQ(r.uses, c.uses) << c.line;
        // CodeLines keeps state from line to line, so it gets the same first line as the reader
        // did.
        CodeLines lines;
        lines.line("Option Explicit");
        // No uses means an Attribute line for all but the comment line, which has none either and
        // yet is not one; the test for the apostrophe sets it apart. In "10 Attribute x" the x is
        // a use, so that line counts as code.
        EXPECT_EQ(lines.line(c.line) == CodeLines::attribute, c.uses.empty() && c.line[0] != '\'')
            << c.line;
    }
}

TEST(CodeLines, DesignerBlockAndAttributes) {
    // Each line of kForm, then lines of code after it.
    using S = CodeLines::Step;
    // The two begin steps are the form and its button. The End lines that close them are still
    // designer lines, as are the BeginProperty and EndProperty lines.
    const S want[] = {S::designer,  S::designer,  S::begin, S::designer, S::designer, S::designer,
                      S::designer,  S::designer,  S::begin, S::designer, S::designer, S::designer,
                      S::attribute, S::attribute, S::code,  S::code,     S::code};
    CodeLines lines;
    size_t k = 0;
    tarnock::vb::for_each_logical_line(kForm, [&](const tarnock::vb::LogicalLine &l) {
        // Leaves the callback before want is read past its end.
        ASSERT_LT(k, std::size(want));
        EXPECT_EQ(lines.line(l.text()), want[k]) << "line " << k + 1;
        if (want[k] == S::begin) {
            // The depth already counts the block that the line opens: 1 at the form, index 2, and
            // 2 at the button inside it.
            EXPECT_EQ(lines.depth(), k == 2 ? 1 : 2);
        }
        ++k;
    });
    // Without this a source split into too few lines would pass.
    EXPECT_EQ(k, std::size(want));
    // Attribute lines are told apart after code has begun too, while an End there is code and
    // closes no block.
    EXPECT_EQ(lines.line("   Attribute Value.VB_UserMemId = 0"), S::attribute);
    EXPECT_EQ(lines.line("End"), S::code);
    // Without VERSION on the first line there is no designer block.
    CodeLines bas;
    EXPECT_EQ(bas.line("Begin = 1"), S::code);
    EXPECT_EQ(bas.line("End"), S::code);
    // A blank line and a comment before the Begin, a property line before it
    // ends the block.
    CodeLines cls;
    for (const char *l :
         {"VERSION 1.0 CLASS", "", "' c", "Rem c", "BEGIN", "  MultiUse = -1", "END"})
        EXPECT_NE(cls.line(l), S::code) << l;
    // Once END has closed the block, the same property line that was no code inside it is code.
    EXPECT_EQ(cls.line("  MultiUse = -1"), S::code);
    CodeLines odd;
    EXPECT_EQ(odd.line("VERSION 5.00"), S::designer);
    EXPECT_EQ(odd.line("x = 1"), S::code);
    EXPECT_EQ(odd.line("Begin"), S::code);
}

TEST(DefinitionReader, DefinitionTextIsThePhysicalLine) {
    const Recorder r = read("m.bas", "Dim p, _\r\n  q\r\n");
    // Each definition has the physical line its own name is on, not the joined logical line: q
    // gets "  q" and nothing of the line before.
    EXPECT_EQ(r.texts, (Strings{"Dim p, _", "  q"}));
    // A continuation at the end of the file is one all the same.
    EXPECT_EQ(read("m.bas", "Dim p, _\r\n  q _").texts, (Strings{"Dim p, _", "  q _"}));
}

// Checks the extensions directly on module_kind(), with the case of the letters ignored.
TEST(DefinitionReader, ModuleKinds) {
    EXPECT_EQ(module_kind("a/B.CLS"), Kind::class_module);
    EXPECT_EQ(module_kind("x.Frm"), Kind::form);
    EXPECT_EQ(module_kind("x.ctl"), Kind::usercontrol);
    EXPECT_EQ(module_kind("x.pag"), Kind::propertypage);
    EXPECT_EQ(module_kind("x.dob"), Kind::userdocument);
    EXPECT_EQ(module_kind("x.dsr"), Kind::designer);
    EXPECT_EQ(module_kind("x.bas"), Kind::module);
}

// A keyword must match over its whole length: "D" and "Dimension" both fail beside "Dim". The word
// ending in a byte above ASCII makes sure that folding the case does not turn such a byte into a
// letter.
TEST(Keywords, FoldedAndWhole) {
    for (const char *w : {"Dim", "DIM", "dim", "As", "End", "Sub", "Integer", "And", "Mod", "Not",
                          "WithEvents", "ParamArray"})
        EXPECT_TRUE(is_keyword(w)) << w;
    for (const char *w : {"", "D", "Dimension", "Caption", "Name", "x", "Text", "Di\xC9"})
        EXPECT_FALSE(is_keyword(w)) << w;
}

} // namespace
