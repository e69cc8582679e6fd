// The binding of names as VB6 binds them, rule by rule, on small projects:
// each probe is a use at a line of a file and the declaration (FILE:LINE:NAME)
// or answer it must bind to, with its role.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnock/vb/workspace.hpp"

namespace {

using namespace tarnock::vb;

using Files = std::vector<std::pair<std::string, std::string>>;

// One expected binding. The column is not stored but found at run time from word and nth. The
// spelling is matched case by case, so LEN and len on one line are two different words and each is
// number 1.
struct Probe {
    const char *file;
    int line;
    const char *word; // the use: the nth whole word of this spelling on the line
    int nth;
    const char *expect; // FILE:LINE:NAME of the declaration, or builtin/external/unresolved
    // Compared even when nothing is found: an unresolved name still has the role its place in the
    // statement gives it.
    const char *role;
};

// The nth argument becomes line n of the file, and the last one gets its CRLF too. Probes name
// lines by number, so a line put into a sample shifts the probes and expected declarations below
// it.
std::string join(std::initializer_list<const char *> lines) {
    std::string s;
    for (const char *l : lines)
        s += std::string(l) + "\r\n";
    return s;
}

// The 1-based column of the nth whole word `word` on the line.
size_t column_of(std::string_view line, std::string_view word, int nth) {
    // Ranges are compared by hand so that the answer does not hang on the locale and a negative
    // char is harmless. The underscore counts as part of a name, which makes Text1_Change one word
    // and not a hit for Text1.
    auto name_byte = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '_';
    };
    // The search goes on one byte after the last hit, whether that hit counted or not. For "Le" in
    // "    x = LEN(x) + len(x) + Lenx(x) + Le(x)" the hit at offset 26 fails, since an n follows
    // it, and the one at offset 36 gives column 37.
    for (size_t at = line.find(word); at != std::string_view::npos; at = line.find(word, at + 1)) {
        // The tests for the first and last position come first, so that no byte outside the line
        // is read.
        const bool start = at == 0 || !name_byte(line[at - 1]);
        const bool end = at + word.size() == line.size() || !name_byte(line[at + word.size()]);
        // nth is counted down only when both ends are word ends; the short circuit keeps partial
        // hits such as the Le in Lenx out of the count.
        if (start && end && --nth == 0) return at + 1;
    }
    // Columns start at 1, so 0 can stand for "no such word"; check() stops on it.
    return 0;
}

// Puts a binding into the form of Probe::expect. The file and index of the declaration are read
// only for the kind `declaration`; other kinds give just their name, such as "builtin". The
// declaring file comes from the target and is often not the file of the use.
std::string describe(const Workspace &ws, const Target &t) {
    if (t.kind != Target::declaration) return std::string(target_name(t.kind));
    const Declaration &d = ws.model(t.file).decls[t.decl];
    return ws.model(t.file).name + ':' + std::to_string(d.line) + ':' + std::string(d.name);
}

// Loads the files into one workspace and tries the probes on it in order: word to column, column
// to use, use to target. It returns void because the ASSERT macros need that. A failed ASSERT
// leaves only this function, so later probes are skipped but the calling test goes on.
void check(const Files &files, const std::vector<Probe> &probes) {
    Workspace ws;
    ws.load(files, 2);
    for (const Probe &p : probes) {
        // Names the probe in the message of a failure below; the trace ends with this pass of the
        // loop.
        SCOPED_TRACE(std::string(p.file) + ":" + std::to_string(p.line) + " " + p.word);
        const auto f = ws.find_file(p.file);
        ASSERT_TRUE(f);
        const std::string_view line = ws.model(*f).line_text(p.line);
        const size_t column = column_of(line, p.word, p.nth);
        ASSERT_NE(column, 0u) << line;
        // The result is the index of the use in the file's model, which is what binding() takes.
        // It is empty where no use stands, so it must be checked before it is dereferenced.
        const auto use = ws.use_at(*f, p.line, column);
        ASSERT_TRUE(use) << "no use there: " << line;
        const Target t = ws.binding(*f, *use);
        // Target and role are both EXPECTs, so that one wrong probe reports both and the ones
        // after it still run.
        EXPECT_EQ(describe(ws, t), p.expect);
        EXPECT_EQ(role_name(t.role), p.role);
    }
}

TEST(Binding, ScopesShadowingAndTheProject) {
    // There is no project file here, and the three files still see one another's Public names.
    // Only m1.bas gives itself a module name, Mod1, by which m2.bas qualifies its uses.
    const Files files{
        {"p/m1.bas", join({"Attribute VB_Name = \"Mod1\"", // 1
                           "Public Total As Long",         // 2
                           "Private Count As Integer",     // 3
                           "Public Sub Add(ByVal n As Long)", "    Dim Count As Integer",
                           "    Count = n",                           // 6
                           "    Total = Total + Count",               // 7
                           "    Helper", "End Sub",                   // 8-9
                           "Private Sub Helper()", "End Sub",         // 10-11
                           "Function Twice(x)",                       // 12
                           "    Twice = x * 2",                       // 13
                           "    If x > 9 Then Twice = Twice(x \\ 2)", // 14
                           "End Function"})},
        {"p/m2.bas", join({"Private Sub Helper()",                   // 1
                           "    Helper",                             // 2
                           "    Add Total",                          // 3
                           "    Mod1.Add Count",                     // 4
                           "    Mod1.Total = Len(vbCrLf) + Nowhere", // 5
                           "    MsgBox Red, , Colour.Green",         // 6
                           "    Mod1.Helper",                        // 7
                           "End Sub"})},
        {"p/c.cls", join({"Public Enum Colour", "    Red", "    Green = Red + 1", "End Enum"})},
    };
    check(files, {
                     {"p/m1.bas", 6, "Count", 1, "p/m1.bas:5:Count", "write"},
                     {"p/m1.bas", 6, "n", 1, "p/m1.bas:4:n", "read"},
                     {"p/m1.bas", 7, "Total", 1, "p/m1.bas:2:Total", "write"},
                     {"p/m1.bas", 7, "Total", 2, "p/m1.bas:2:Total", "read"},
                     {"p/m1.bas", 7, "Count", 1, "p/m1.bas:5:Count", "read"},
                     {"p/m1.bas", 8, "Helper", 1, "p/m1.bas:10:Helper", "call"},
                     {"p/m1.bas", 13, "Twice", 1, "p/m1.bas:12:Twice", "return"},
                     {"p/m1.bas", 14, "Twice", 1, "p/m1.bas:12:Twice", "return"},
                     {"p/m1.bas", 14, "Twice", 2, "p/m1.bas:12:Twice", "call"},
                     // Two Private Subs of one name: each module its own.
                     {"p/m2.bas", 2, "Helper", 1, "p/m2.bas:1:Helper", "call"},
                     {"p/m2.bas", 3, "Add", 1, "p/m1.bas:4:Add", "call"},
                     {"p/m2.bas", 3, "Total", 1, "p/m1.bas:2:Total", "read"},
                     {"p/m2.bas", 4, "Mod1", 1, "p/m1.bas:1:Mod1", "read"},
                     {"p/m2.bas", 4, "Add", 1, "p/m1.bas:4:Add", "call"},
                     // A Private of another module is not seen.
                     {"p/m2.bas", 4, "Count", 1, "unresolved", "read"},
                     {"p/m2.bas", 5, "Total", 1, "p/m1.bas:2:Total", "write"},
                     {"p/m2.bas", 5, "Len", 1, "builtin", "read"},
                     {"p/m2.bas", 5, "vbCrLf", 1, "builtin", "read"},
                     {"p/m2.bas", 5, "Nowhere", 1, "unresolved", "read"},
                     {"p/m2.bas", 6, "MsgBox", 1, "builtin", "call"},
                     {"p/m2.bas", 6, "Red", 1, "p/c.cls:2:Red", "read"},
                     {"p/m2.bas", 6, "Green", 1, "p/c.cls:3:Green", "read"},
                     {"p/m2.bas", 6, "Colour", 1, "p/c.cls:1:Colour", "read"},
                     {"p/m2.bas", 7, "Helper", 1, "unresolved", "call"},
                     {"p/c.cls", 3, "Red", 1, "p/c.cls:2:Red", "read"},
                 });
}

// A member is looked up in the declared type of what stands before the dot. a.Owner.Home.City goes
// from CAccount to CPerson to the Type tAddr, and so through three files.
TEST(Binding, ChainsThroughDeclaredTypesWithAndMe) {
    const Files files{
        {"t/CAccount.cls",
         join({"Public Owner As CPerson",                    // 1
               "Public Event Changed(ByVal Amount As Long)", // 2
               "Public Function Balance() As Currency",      // 3
               "    Balance = 0", "End Function",            // 4-5
               "Public Sub Charge()",                        // 6
               "    RaiseEvent Changed(1)",                  // 7
               "    Me.Owner.Name = Me.Balance",             // 8
               "End Sub"})},
        {"t/CPerson.cls", join({"Public Name As String", "Public Home As tAddr"})},
        {"t/types.bas", join({"Public Type tAddr", "    City As String", "End Type"})},
        {"t/use.bas",
         join({"Private a As New CAccount",                                 // 1
               "Private rs As ADODB.Recordset",                             // 2
               "Sub Go()",                                                  // 3
               "    a.Owner.Name = a.Owner.Home.City",                      // 4
               "    Debug.Print a.Balance, a.Nothing2, rs.Fields, rs!City", // 5
               "    With a",                                                // 6
               "        .Owner.Name = \"x\"",                               // 7
               "        With .Owner.Home",                                  // 8
               "            .City = .City & a.Owner.Name",                  // 9
               "        End With",                                          // 10
               "        .Charge",                                           // 11
               "    End With",                                              // 12
               "    Dim v",                                                 // 13
               "    Set v = New CPerson: v.Name = \"y\"",                   // 14
               "End Sub"})},
    };
    check(files, {
                     {"t/use.bas", 1, "CAccount", 1, "t/CAccount.cls:1:CAccount", "type"},
                     {"t/use.bas", 2, "ADODB", 1, "external", "type"},
                     {"t/use.bas", 2, "Recordset", 1, "external", "type"},
                     {"t/use.bas", 4, "Owner", 1, "t/CAccount.cls:1:Owner", "read"},
                     {"t/use.bas", 4, "Name", 1, "t/CPerson.cls:1:Name", "write"},
                     {"t/use.bas", 4, "Home", 1, "t/CPerson.cls:2:Home", "read"},
                     {"t/use.bas", 4, "City", 1, "t/types.bas:2:City", "read"},
                     {"t/use.bas", 5, "Debug", 1, "builtin", "read"},
                     {"t/use.bas", 5, "Print", 1, "builtin", "call"},
                     {"t/use.bas", 5, "Balance", 1, "t/CAccount.cls:3:Balance", "call"},
                     {"t/use.bas", 5, "Nothing2", 1, "unresolved", "read"},
                     {"t/use.bas", 5, "Fields", 1, "external", "read"},
                     {"t/use.bas", 7, "Owner", 1, "t/CAccount.cls:1:Owner", "read"},
                     {"t/use.bas", 7, "Name", 1, "t/CPerson.cls:1:Name", "write"},
                     {"t/use.bas", 9, "City", 1, "t/types.bas:2:City", "write"},
                     {"t/use.bas", 9, "City", 2, "t/types.bas:2:City", "read"},
                     {"t/use.bas", 9, "Name", 1, "t/CPerson.cls:1:Name", "read"},
                     {"t/use.bas", 11, "Charge", 1, "t/CAccount.cls:6:Charge", "call"},
                     // A Variant's members are of a type nobody declared.
                     {"t/use.bas", 14, "CPerson", 1, "t/CPerson.cls:1:CPerson", "type"},
                     {"t/use.bas", 14, "Name", 1, "external", "write"},
                     {"t/CAccount.cls", 4, "Balance", 1, "t/CAccount.cls:3:Balance", "return"},
                     {"t/CAccount.cls", 7, "Changed", 1, "t/CAccount.cls:2:Changed", "call"},
                     {"t/CAccount.cls", 8, "Owner", 1, "t/CAccount.cls:1:Owner", "read"},
                     {"t/CAccount.cls", 8, "Name", 1, "t/CPerson.cls:1:Name", "write"},
                     {"t/CAccount.cls", 8, "Balance", 1, "t/CAccount.cls:3:Balance", "call"},
                 });
    // rs!City is a string key, no use of a name.
    Workspace ws;
    // check() keeps its workspace to itself, so the same files are loaded again for questions a
    // Probe cannot ask, here that there is no use.
    ws.load(files);
    const FileId f = *ws.find_file("t/use.bas");
    const std::string_view l5 = ws.model(f).line_text(5);
    // rfind counts from 0 and columns from 1, hence the + 1: City starts at offset 53 of the line,
    // which is column 54.
    EXPECT_FALSE(ws.use_at(f, 5, l5.rfind("City") + 1));
    // at() finds declarations as well as uses, so this also says that no declaration is reported
    // at the key.
    EXPECT_FALSE(ws.at(f, 5, l5.rfind("City") + 1));
}

// The name of a handler is one word that holds an object and an event. What it binds to depends on
// the object: a control, the form or class itself, an event of a WithEvents variable's class, or a
// member of an implemented interface.
TEST(Binding, HandlersOfControlsWithEventsAndImplements) {
    const Files files{
        {"h/CAccount.cls", join({"Public Event Changed()", "Public Sub Charge()", "End Sub"})},
        {"h/IShape.cls", join({"Public Sub Draw()", "End Sub"})},
        {"h/Circle.cls", join({"Implements IShape",         // 1
                               "Private Sub IShape_Draw()", // 2
                               "End Sub",
                               "Private Sub Class_Initialize()", // 4
                               "End Sub",
                               "Private Sub Not_A_Handler()", // 6
                               "End Sub"})},
        {"h/Main.frm", join({"VERSION 5.00",                                 // 1
                             "Begin VB.Form Main",                           // 2
                             "   Begin VB.TextBox Text1",                    // 3
                             "   End",                                       // 4
                             "   Begin VB.CommandButton Command1",           // 5
                             "      Index = 0",                              // 6
                             "   End",                                       // 7
                             "   Begin VB.CommandButton Command1",           // 8
                             "      Index = 1",                              // 9
                             "   End",                                       // 10
                             "End",                                          // 11
                             "Private WithEvents Acc As CAccount",           // 12
                             "Private Sub Form_Load()",                      // 13
                             "    Text1.Text = Caption",                     // 14
                             "End Sub",                                      // 15
                             "Private Sub Text1_Change()",                   // 16
                             "End Sub",                                      // 17
                             "Private Sub Command1_Click(Index As Integer)", // 18
                             "    Command1(Index).Caption = \"\"",           // 19
                             "End Sub",                                      // 20
                             "Private Sub Acc_Changed()",                    // 21
                             "    Acc.Charge",                               // 22
                             "End Sub"})},
    };
    // Text1_Change binds to the control, since the Change event has no declaration in these files.
    // Acc_Changed goes further, through the variable Acc to the Event line in CAccount.cls.
    // Form_Load and Class_Initialize bind to the form and the class they stand in. IShape_Draw
    // gets a role of its own, "implements", and leads to Draw in the interface. Text after Text1
    // is "external", as the class VB.TextBox is not among the files, while a bare Caption in a
    // form is "builtin".
    check(files, {
                     {"h/Main.frm", 13, "Form_Load", 1, "h/Main.frm:2:Main", "handler"},
                     {"h/Main.frm", 14, "Text1", 1, "h/Main.frm:3:Text1", "read"},
                     {"h/Main.frm", 14, "Text", 1, "external", "write"},
                     {"h/Main.frm", 14, "Caption", 1, "builtin", "read"},
                     {"h/Main.frm", 16, "Text1_Change", 1, "h/Main.frm:3:Text1", "handler"},
                     // A control array is one declaration.
                     {"h/Main.frm", 18, "Command1_Click", 1, "h/Main.frm:5:Command1", "handler"},
                     {"h/Main.frm", 19, "Command1", 1, "h/Main.frm:5:Command1", "read"},
                     {"h/Main.frm", 19, "Index", 1, "h/Main.frm:18:Index", "read"},
                     {"h/Main.frm", 21, "Acc_Changed", 1, "h/CAccount.cls:1:Changed", "handler"},
                     {"h/Main.frm", 22, "Charge", 1, "h/CAccount.cls:2:Charge", "call"},
                     {"h/Circle.cls", 1, "IShape", 1, "h/IShape.cls:1:IShape", "type"},
                     {"h/Circle.cls", 2, "IShape_Draw", 1, "h/IShape.cls:1:Draw", "implements"},
                     {"h/Circle.cls", 4, "Class_Initialize", 1, "h/Circle.cls:1:Circle", "handler"},
                 });
    Workspace ws;
    ws.load(files);
    const FileId f = *ws.find_file("h/Main.frm");
    size_t controls = 0;
    // Text1 is one and the two blocks of Command1 together are one. The form's own Begin block
    // must not be counted as a control.
    for (const Declaration &d : ws.model(f).decls)
        controls += d.kind == Kind::control;
    EXPECT_EQ(controls, 2u);
    // A procedure that handles nothing is no use at all.
    const FileId c = *ws.find_file("h/Circle.cls");
    // Column 13 is where the name starts after "Private Sub ", which is 12 bytes long. The hit
    // must be the declaration, not a use.
    const auto hit = ws.at(c, 6, 13);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->declaration);
    size_t candidates = 0;
    // The procedure's name is listed among the uses because its underscore could make it a
    // handler; only the binding shows that it is not one.
    for (uint32_t u = 0; u < ws.model(c).uses.size(); ++u) {
        if (ws.model(c).use_name(ws.model(c).uses[u]) != "Not_A_Handler") continue;
        ++candidates;
        EXPECT_EQ(ws.binding(c, u).kind, Target::none);
    }
    // Without this count the loop would also pass if the name were not in the list at all, and the
    // check inside it would never have run.
    EXPECT_EQ(candidates, 1u);
}

// The runtime's names in any case, and the names near them that are not its:
// a longer or shorter spelling, vb followed by a lower-case letter, a member
// of Form outside a form.
TEST(Binding, TheRuntimesNamesInAnyCaseAndNoOthers) {
    const Files files{
        {"r/m.bas", join({"Sub Go(x As Collection, y As VBA.Collection)", // 1
                          "    x = LEN(x) + len(x) + Lenx(x) + Le(x)",    // 2
                          "    x = vbYes + vbyes + VBCRLF",               // 3
                          "    x = Caption + LEFT(x, 1) + Printer",       // 4
                          "End Sub"})},
        {"r/f.frm", join({"VERSION 5.00", "Begin VB.Form f", "End", "Attribute VB_Name = \"f\"",
                          "Sub Go()",              // 5
                          "    Caption = cAPTION", // 6
                          "End Sub"})},
    };
    // vbYes and VBCRLF are found but vbyes is not, because of the lower-case letter after vb. Lenx
    // and Le are one letter more and one less than Len and must not match by their beginnings. In
    // f.frm the two spellings of Caption bind alike, and only the side of the assignment tells
    // write from read.
    check(files, {
                     {"r/m.bas", 1, "Collection", 1, "builtin", "type"},
                     {"r/m.bas", 1, "VBA", 1, "builtin", "type"},
                     {"r/m.bas", 2, "LEN", 1, "builtin", "read"},
                     {"r/m.bas", 2, "len", 1, "builtin", "read"},
                     {"r/m.bas", 2, "Lenx", 1, "unresolved", "read"},
                     {"r/m.bas", 2, "Le", 1, "unresolved", "read"},
                     {"r/m.bas", 3, "vbYes", 1, "builtin", "read"},
                     {"r/m.bas", 3, "vbyes", 1, "unresolved", "read"},
                     {"r/m.bas", 3, "VBCRLF", 1, "builtin", "read"},
                     {"r/m.bas", 4, "Caption", 1, "unresolved", "read"},
                     {"r/m.bas", 4, "LEFT", 1, "builtin", "read"},
                     {"r/m.bas", 4, "Printer", 1, "builtin", "read"},
                     {"r/f.frm", 6, "Caption", 1, "builtin", "write"},
                     {"r/f.frm", 6, "cAPTION", 1, "builtin", "read"},
                 });
}

// A name used again and again in one file binds each time as it would
// alone: a write of a property to its Let, a read to its Get, whichever came
// first, and a local only inside its own procedure.
TEST(Binding, ANameUsedAgainBindsByItsRoleAndProcedure) {
    // A() reads, writes, reads and writes the property in turn, B() hides it with a local
    // variable, and C() reads it again after that.
    const Files files{
        {"q/c.cls", join({"Private m As Long",                          // 1
                          "Public Property Get Value() As Long",        // 2
                          "End Property",                               // 3
                          "Public Property Let Value(ByVal v As Long)", // 4
                          "End Property",                               // 5
                          "Sub A()",                                    // 6
                          "    m = Value + VALUE",                      // 7
                          "    value = m",                              // 8
                          "    m = Value",                              // 9
                          "    Value = m",                              // 10
                          "End Sub",                                    // 11
                          "Sub B()",                                    // 12
                          "    Dim Value As Long",                      // 13
                          "    Value = m + value",                      // 14
                          "End Sub",                                    // 15
                          "Sub C()",                                    // 16
                          "    m = Value",                              // 17
                          "End Sub"})},
    };
    check(files, {
                     {"q/c.cls", 7, "Value", 1, "q/c.cls:2:Value", "read"},
                     {"q/c.cls", 7, "VALUE", 1, "q/c.cls:2:Value", "read"},
                     {"q/c.cls", 8, "value", 1, "q/c.cls:4:Value", "write"},
                     {"q/c.cls", 9, "Value", 1, "q/c.cls:2:Value", "read"},
                     {"q/c.cls", 10, "Value", 1, "q/c.cls:4:Value", "write"},
                     {"q/c.cls", 14, "Value", 1, "q/c.cls:13:Value", "write"},
                     {"q/c.cls", 14, "value", 1, "q/c.cls:13:Value", "read"},
                     {"q/c.cls", 17, "Value", 1, "q/c.cls:2:Value", "read"},
                 });
}

TEST(Binding, ConditionalBranchesLabelsAndProjects) {
    // c/m.bas is listed by none of the project files. The Reference path of A.vbp is relative to
    // its own folder: from g/a it leads to g/b/B.vbp.
    const Files files{
        {"c/m.bas",
         join({"#Const Fast = 1",         // 1
               "Private Fast As Long",    // 2
               "#If Fast And Win32 Then", // 3
               "Private Declare Function Tick Lib \"kernel32\" Alias \"GetTickCount\" () As Long",
               "#Else", // 5
               "Private Declare Function Tick Lib \"user\" Alias \"GetTickCount\" () As Long",
               "#End If",                                // 7
               "Sub Go()",                               // 8
               "    On Error GoTo Fail",                 // 9
               "    Fast = Tick",                        // 10
               "    If Fast Then GoTo 20 Else Exit Sub", // 11
               "20  Fast = 0",                           // 12
               "Fail:",                                  // 13
               "    Resume Next",                        // 14
               "End Sub"})},
        // Two projects: Other's module is seen only through the reference.
        {"g/a/A.vbp", "Type=Exe\r\nModule=ma; ma.bas\r\nReference=*\\A..\\b\\B.vbp\r\n"},
        {"g/b/B.vbp", "Type=OleDll\r\nModule=mb; mb.bas\r\n"},
        {"g/c/C.vbp", "Type=Exe\r\nModule=mc; mc.bas\r\n"},
        {"g/a/ma.bas", join({"Sub Main()", "    Common = 1", "End Sub"})},
        {"g/b/mb.bas", join({"Public Common As Long"})},
        {"g/c/mc.bas", join({"Sub Main()", "    Common = 1", "End Sub"})},
    };
    check(files, {
                     {"c/m.bas", 3, "Fast", 1, "c/m.bas:1:Fast", "read"},
                     {"c/m.bas", 3, "Win32", 1, "builtin", "read"},
                     {"c/m.bas", 9, "Fail", 1, "c/m.bas:13:Fail", "read"},
                     {"c/m.bas", 10, "Fast", 1, "c/m.bas:2:Fast", "write"},
                     // Of two declarations in two branches the binding takes the first.
                     {"c/m.bas", 10, "Tick", 1, "c/m.bas:4:Tick", "call"},
                     {"c/m.bas", 11, "20", 1, "c/m.bas:12:20", "read"},
                     {"g/a/ma.bas", 2, "Common", 1, "g/b/mb.bas:1:Common", "write"},
                     {"g/c/mc.bas", 2, "Common", 1, "unresolved", "write"},
                 });
    Workspace ws;
    ws.load(files);
    const FileModel &m = ws.model(*ws.find_file("c/m.bas"));
    // The model keeps the declarations of both branches and marks them as conditional, although
    // the binding above gives only one of them.
    size_t ticks = 0;
    for (const Declaration &d : m.decls)
        if (d.name == "Tick") {
            ++ticks;
            EXPECT_TRUE(d.flags & kConditional);
        }
    EXPECT_EQ(ticks, 2u);
}

// A file's table of lines and the places of its declarations and uses: no
// line end at the end, one LF or CRLF, empty lines, and a line continued
// into the next and at the very end.
TEST(Model, LinesAndPlaces) {
    // Reads one text into a model by itself, with no workspace and no binding. The starts are byte
    // offsets from 0, while the lines and columns in places count from 1.
    struct Case {
        const char *text;
        std::vector<uint32_t> starts;
        std::vector<std::string> places; // NAME@LINE:COLUMN of each declaration and use
    };
    // A line end closes its line and opens another only if text follows: "\n\n" is two lines, at 0
    // and 1, and offset 2 starts none. An empty text still has one line. In the fifth case CRLF
    // counts as one end, so the lines start at 0, 2, 9 and 11. A continued line keeps its own
    // start: in the sixth, b is at offset 11, the second line starts at 9, and so its place is
    // 2:3.
    const Case cases[] = {
        {"", {0}, {}},
        {"x = 1", {0}, {"x@1:1"}},
        {"x = 1\n", {0}, {"x@1:1"}},
        {"\n\n", {0, 1}, {}},
        {"\r\nDim a\r\n\r\nb = a\r\n", {0, 2, 9, 11}, {"a@2:5", "b@4:1", "a@4:5"}},
        {"Dim a, _\n  b\nc = a + b", {0, 9, 13}, {"a@1:5", "b@2:3", "c@3:1", "a@3:5", "b@3:9"}},
        {"x = y _\r\n", {0}, {"x@1:1", "y@1:5"}},
        {"x = y _\n + z", {0, 8}, {"x@1:1", "y@1:5", "z@2:4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Only the name and the text are set by hand; read_model fills in the rest.
        FileModel m;
        m.name = "m.bas";
        m.text = c.text;
        std::vector<Error> errors;
        read_model(m, errors);
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(m.line_start, c.starts);
        // Declaration 0 is the module itself and spans the file, so its last line equals the
        // number of lines. The loop below starts at 1 to leave it out.
        EXPECT_EQ(m.decls[0].end_line, c.starts.size());
        std::vector<std::string> places;
        for (size_t d = 1; d < m.decls.size(); ++d)
            places.push_back(std::string(m.decls[d].name) + '@' + std::to_string(m.decls[d].line) +
                             ':' + std::to_string(m.decls[d].column));
        // A use holds only its offset, which place() turns into line and column, while a
        // declaration has both stored. Uses are added after the declarations, and the expected
        // lists are in that order.
        for (const NameUse &u : m.uses) {
            const Place p = m.place(u.offset);
            places.push_back(std::string(m.use_name(u)) + '@' + std::to_string(p.line) + ':' +
                             std::to_string(p.column));
        }
        EXPECT_EQ(places, c.places);
    }
}

// A name binds in any case whatever its length, across a module and within
// it, and so does a name of the runtime's.
TEST(Binding, AnyCaseAtEveryLength) {
    // There are 37 characters here, so the longest prefix taken, 30, ends in "_012" and brings the
    // underscore and digits into the test as well.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz_0123456789";
    std::string decls, uses = "Sub Main()\r\n";
    // With the x added, the names run from 2 to 31 characters, one of each length. For n = 3 the
    // first file declares abcx and the second assigns ABCX.
    for (size_t n = 1; n <= 30; ++n) {
        std::string name = letters.substr(0, n);
        decls += "Public " + name + "x As Long\r\n";
        std::string upper = name;
        // The distance between the cases in ASCII is 32; the underscore and the digits have no
        // case and must stay as they are.
        for (char &c : upper)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        uses += "    " + upper + "X = 1\r\n";
    }
    // Two names of the runtime's, one in upper and one in lower case, come last and so become uses
    // 30 and 31.
    uses += "    MSGBOX \"x\"\r\n    createobject \"y\"\r\nEnd Sub\r\n";
    Workspace ws;
    ws.load({{"p/a.bas", decls}, {"p/b.bas", uses}});
    const FileId b = *ws.find_file("p/b.bas");
    const FileModel &m = ws.model(b);
    // 30 assigned names and two runtime names; the strings and the declared name Main add none.
    // This is an ASSERT because the indexes below rely on that count and order.
    ASSERT_EQ(m.uses.size(), 32u);
    for (uint32_t u = 0; u < 30; ++u) {
        const Target t = ws.binding(b, u);
        // Stops the test on any other kind, since the next line takes the target's file and
        // declaration index as valid.
        ASSERT_EQ(t.kind, Target::declaration) << m.use_name(m.uses[u]);
        // Ignoring case is enough to prove the right target, as no two of the declared names have
        // the same length.
        EXPECT_TRUE(same_name(ws.model(t.file).decls[t.decl].name, m.use_name(m.uses[u])));
    }
    EXPECT_EQ(ws.binding(b, 30).kind, Target::builtin);
    EXPECT_EQ(ws.binding(b, 31).kind, Target::builtin);
    // Asks the table of runtime names directly: case does not matter, but a name one letter short
    // is refused.
    EXPECT_TRUE(builtin_name("DOEVENTS") && builtin_name("doevents") && !builtin_name("doevent"));
}

} // namespace
