// Each inspection on a small module: what it must find, a near case it must
// not, and the text its fixes make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check.hpp"
#include "tarnock/vb/workspace.hpp"

namespace {

using namespace tarnock::check;

// One row of the table. The fields are filled by position, so a row that names another file or
// adds workspace files must also write out the field before it, with nullptr for fixed when no
// text is to be compared. An empty want marks the row as the near case, which is how
// EveryOneHasBothCases tells the two kinds apart.
struct Case {
    // Looked up through find_inspection in run and also compared with Info::name in
    // EveryOneHasBothCases, so it has to be spelled as it stands in kInspections.
    const char *inspection;
    // Bytes above 0x7F are written as hex escapes. C++ lets such an escape swallow every hex digit
    // that follows it, so the character after "\xe9" must not be 0-9 or a-f; a space, a "t" or a
    // backslash is fine.
    const char *source;
    std::vector<std::string> want; // "LINE:COLUMN" of each finding
    // Null leaves the fixes unchecked. A text equal to source says something else: the place is
    // found, but the finding must come without edits, as with the Exit Do inside While.
    const char *fixed = nullptr;   // the text once the fixes are made
    // The extension matters to what is found: "Public Name As String" is a finding of
    // EncapsulatePublicField in c.cls and none in m.bas.
    const char *file = "m.bas";
    // Other files of the workspace: name, text.
    std::vector<std::pair<std::string, std::string>> others = {};
};

// Runs one inspection over one text and returns its findings. The text is a parameter of its own,
// apart from c.source, so that the same row, with its file name and its other files, can be run
// again on the fixed text or on a text built at run time.
std::vector<Finding> run(const Case &c, std::string_view source) {
    const auto id = find_inspection(c.inspection);
    EXPECT_TRUE(id.has_value()) << c.inspection;
    ModuleView m(c.file, source);
    // The value of an Id is its index in the set. With one bit set, findings of other inspections
    // on the same small module can't get into the result, so a row need not care what else is
    // wrong with its source.
    Set only;
    only.set(static_cast<size_t>(*id));
    std::vector<Finding> found;
    // The file and the others bound in one workspace.
    tarnock::vb::Workspace ws;
    // The row is const, so its list is copied before the tested file is added. That file goes in
    // last, after the others, which means its names have to bind to modules loaded before it and
    // theirs to a module loaded after them. A project file such as p.vbp travels the same way.
    std::vector<std::pair<std::string, std::string>> files = c.others;
    files.emplace_back(c.file, std::string(source));
    // An empty result is what a good load gives. It has to come before Usage is built, since Usage
    // is worked out from the loaded workspace.
    EXPECT_TRUE(ws.load(files).empty()) << c.inspection;
    const Usage usage(ws);
    // The file is asked for by name instead of by a fixed position, because its place in the
    // workspace depends on how many other files the row brings.
    const Bindings b{ws, usage, *ws.find_file(c.file)};
    // The bindings go in beside the view, since the rows under "On the bindings" need declarations
    // and their uses. Tests further down pass the view alone, for inspections that work from the
    // text.
    inspect({m, &b}, only, found);
    // The view, the workspace and the usage table end with this function, while the callers go on
    // to ask for messages and to apply edits. A Finding therefore has to hold what it needs by
    // itself and must not point into any of them.
    return found;
}

// clang-format off
const Case kCases[] = {
    {"OptionExplicit", "Sub A()\nEnd Sub\n", {"1:1"}, "Option Explicit\nSub A()\nEnd Sub\n"},
    {"OptionExplicit", "Attribute VB_Name = \"M\"\r\n' notes\r\nDim x As Long\r\n", {"3:1"},
     "Attribute VB_Name = \"M\"\r\n' notes\r\nOption Explicit\r\nDim x As Long\r\n"},
    {"OptionExplicit", "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1\r\nEND\r\nAttribute VB_Name = \"C\"\r\nPublic N As Long", {"6:1"},
     "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1\r\nEND\r\nAttribute VB_Name = \"C\"\r\nOption Explicit\r\nPublic N As Long", "c.cls"},
    {"OptionExplicit", "option explicit\nSub A()\nEnd Sub\n", {}},
    {"OptionBase", "Option Base 1\n", {"1:1"}},
    {"OptionBase", "Option Base 0\nOption Compare Text\n", {}},
    {"ObsoleteGlobal", "Global g As Long\nGlobal Const K = 1\n", {"1:1", "2:1"},
     "Public g As Long\nPublic Const K = 1\n"},
    {"ObsoleteGlobal", "Public g As Long\n' Global h\n", {}},
    {"ObsoleteLetStatement", "Sub A()\n  Let x = 1: Let y = 2\nEnd Sub\n", {"2:3", "2:14"},
     "Sub A()\n  x = 1: y = 2\nEnd Sub\n"},
    {"ObsoleteLetStatement", "Sub A()\n  x = 1\n  Set o = Nothing\n  LetMe = 2\nEnd Sub\n", {}},
    {"ObsoleteCallStatement",
     "Sub A()\n  Call Foo(1, b)\n  Call Bar\n  Call obj.Run( x )\n  If a Then Call Baz()\nEnd Sub\n",
     {"2:3", "3:3", "4:3", "5:13"},
     "Sub A()\n  Foo 1, b\n  Bar\n  obj.Run x\n  If a Then Baz\nEnd Sub\n"},
    {"ObsoleteCallStatement", "Sub A()\n  Foo 1, b\n  Caller = 1\n  x = \"Call Foo\"\nEnd Sub\n", {}},
    {"ObsoleteCommentSyntax", "Rem note\nx = 1: REM two\n", {"1:1", "2:8"}, "' note\nx = 1: ' two\n"},
    {"ObsoleteCommentSyntax", "' Rem in a comment\nx = \"Rem\"\nRemove = 1\n", {}},
    {"ObsoleteTypeHint",
     "Dim s$, n%(10)\nConst c$ = \"a\"\nFunction F&(ByVal x!)\nEnd Function\n",
     {"1:5", "1:9", "2:7", "3:10", "3:19"},
     "Dim s As String, n(10) As Integer\nConst c As String = \"a\"\nFunction F(ByVal x As Single) As Long\nEnd Function\n"},
    {"ObsoleteTypeHint", "Dim s As String\nSub A()\n  s$ = \"a\"\n  n = 1&\nEnd Sub\n", {}},
    {"ObsoleteWhileWendStatement", "Sub A()\r\n  While x\r\n    x = x - 1\r\n  Wend\r\nEnd Sub\r\n",
     {"2:3"}, "Sub A()\r\n  Do While x\r\n    x = x - 1\r\n  Loop\r\nEnd Sub\r\n"},
    // An Exit Do of the outer loop: found, not fixed.
    {"ObsoleteWhileWendStatement",
     "Sub A()\n  Do\n    While x\n      Exit Do\n    Wend\n  Loop\nEnd Sub\n", {"3:5"},
     "Sub A()\n  Do\n    While x\n      Exit Do\n    Wend\n  Loop\nEnd Sub\n"},
    {"ObsoleteWhileWendStatement", "Sub A()\n  Do While x\n    x = x - 1\n  Loop\nEnd Sub\n", {}},
    {"ObsoleteErrorSyntax", "Sub A()\n  Error 5\nEnd Sub\n", {"2:3"}},
    {"ObsoleteErrorSyntax", "Sub A()\n  Err.Raise 5\n  x = Error(5)\n  On Error GoTo 0\nEnd Sub\n", {}},
    {"DefTypeStatement", "DefInt A-Z\nDefStr S\n", {"1:1", "2:1"}},
    {"DefTypeStatement", "Dim DefA As Long\n", {}},
    {"ModuleScopeDimKeyword", "Dim x As Long\n", {"1:1"}, "Private x As Long\n"},
    {"ModuleScopeDimKeyword", "Private x As Long\nSub A()\n  Dim y As Long\nEnd Sub\n", {}},
    {"MultipleDeclarations", "Dim a, b As Long\nSub A()\n  Static c, d\nEnd Sub\n", {"1:5", "3:10"},
     "Dim a\nDim b As Long\nSub A()\n  Static c\n  Static d\nEnd Sub\n"},
    // The keywords repeated, WithEvents only where it was; the comment on the
    // first line; the line ends as they are, the last line without one.
    {"MultipleDeclarations",
     "Private Const A = 1, B = A + 1\r\nPublic WithEvents x As Foo, y As Bar, _z(1, 2) As Long\r\n"
     "Sub S()\r\n\tDim p As Long, q As String ' \xe9\r\nEnd Sub\r\nGlobal g, h",
     {"1:15", "2:19", "4:6", "6:8"},
     "Private Const A = 1\r\nPrivate Const B = A + 1\r\nPublic WithEvents x As Foo\r\nPublic y As Bar\r\n"
     "Public _z(1, 2) As Long\r\nSub S()\r\n\tDim p As Long ' \xe9\r\n\tDim q As String\r\nEnd Sub\r\n"
     "Global g\r\nGlobal h"},
    // Found, not split: another statement on the line, a continued line, a
    // line number or a label first.
    {"MultipleDeclarations", "Dim a, b: x = 1\nx = 1: Dim c, d\nDim e, _\n  f\n10 Dim g, h\nL1: Dim i, j\n",
     {"1:5", "2:12", "3:5", "5:8", "6:9"},
     "Dim a, b: x = 1\nx = 1: Dim c, d\nDim e, _\n  f\n10 Dim g, h\nL1: Dim i, j\n"},
    {"MultipleDeclarations", "Dim a As Long\nReDim c(1), d(2)\nDim e(1, 2) As Long\n", {}},
    {"ImplicitPublicMember", "Sub A()\nEnd Sub\nStatic Function F() As Long\nEnd Function\n",
     {"1:5", "3:17"}, "Public Sub A()\nEnd Sub\nPublic Static Function F() As Long\nEnd Function\n"},
    {"ImplicitPublicMember", "Private Sub A()\nEnd Sub\nFriend Sub B()\nEnd Sub\nPublic Sub C()\nEnd Sub\n", {}},
    {"ImplicitByRefModifier",
     "Sub A(x As Long, Optional y As Long = 1, ParamArray z())\nEnd Sub\nProperty Let P(i As Long, v As Long)\nEnd Property\n",
     {"1:7", "1:27", "3:16"},
     "Sub A(ByRef x As Long, Optional ByRef y As Long = 1, ParamArray z())\nEnd Sub\nProperty Let P(ByRef i As Long, v As Long)\nEnd Property\n"},
    {"ImplicitByRefModifier", "Sub B(ByVal x As Long, ByRef y As Long)\nEnd Sub\n", {}},
    {"ImplicitVariantReturnType", "Function F()\nEnd Function\nProperty Get P\nEnd Property\n",
     {"1:10", "3:14"}, "Function F() As Variant\nEnd Function\nProperty Get P As Variant\nEnd Property\n"},
    // A DefType statement changes the default: found, not fixed.
    {"ImplicitVariantReturnType", "DefLng A-Z\nFunction F()\nEnd Function\n", {"2:10"},
     "DefLng A-Z\nFunction F()\nEnd Function\n"},
    {"ImplicitVariantReturnType",
     "Function G() As Long\nEnd Function\nFunction H$()\nEnd Function\nSub S()\nEnd Sub\nProperty Let P(v)\nEnd Property\n", {}},
    {"VariableTypeNotDeclared", "Dim a, b(3)\nSub S(x, ParamArray r())\nEnd Sub\n", {"1:5", "1:8", "2:7"},
     "Dim a As Variant, b(3) As Variant\nSub S(x As Variant, ParamArray r())\nEnd Sub\n"},
    {"VariableTypeNotDeclared", "Dim a As Long, s$\nReDim b(5)\nSub S(x As Long)\nEnd Sub\n", {}},
    {"ImplicitlyTypedConst", "Const A = 1, B As Long = 2\n", {"1:7"}},
    {"ImplicitlyTypedConst", "Const C As Long = 1\nConst D$ = \"x\"\n", {}},
    {"EmptyIfBlock",
     "Sub S()\n  If a Then\n    ' nothing\n  ElseIf b Then\n  Else\n    x = 1\n  End If\nEnd Sub\n",
     {"2:3", "4:3"}},
    {"EmptyIfBlock", "Sub S()\n  If a Then\n    x = 1\n  End If\n  If a Then x = 1\n  If b Then\n    If c Then x = 2\n  End If\nEnd Sub\n", {}},
    {"EmptyElseBlock", "Sub S()\n  If a Then\n    x = 1\n  Else\n  End If\nEnd Sub\n", {"4:3"}},
    {"EmptyElseBlock", "Sub S()\n  If a Then\n    x = 1\n  Else\n    x = 2\n  End If\n  If a Then x = 1 Else x = 2\nEnd Sub\n", {}},
    {"EmptyCaseBlock",
     "Sub S()\n  Select Case x\n  Case 1\n  Case 2: y = 1\n  Case Else\n  End Select\nEnd Sub\n",
     {"3:3", "5:3"}},
    {"EmptyCaseBlock", "Sub S()\n  Select Case x\n  Case 1\n    y = 1\n  Case Else\n    y = 2\n  End Select\nEnd Sub\n", {}},
    {"EmptyForLoopBlock", "Sub S()\n  For i = 1 To 3\n  Next i\nEnd Sub\n", {"2:3"}},
    {"EmptyForLoopBlock", "Sub S()\n  For i = 1 To 3\n    For j = 1 To 3\n      x = i * j\n  Next j, i\nEnd Sub\n", {}},
    {"EmptyForEachBlock", "Sub S()\n  For Each c In coll\n  Next\nEnd Sub\n", {"2:3"}},
    {"EmptyForEachBlock", "Sub S()\n  For Each c In coll\n    n = n + 1\n  Next\nEnd Sub\n", {}},
    {"EmptyDoWhileBlock", "Sub S()\n  Do While x\n  Loop\nEnd Sub\n", {"2:3"}},
    {"EmptyDoWhileBlock", "Sub S()\n  Do\n    x = x + 1\n  Loop Until x > 3\nEnd Sub\n", {}},
    {"EmptyWhileWendBlock", "Sub S()\n  While x\n  Wend\nEnd Sub\n", {"2:3"}},
    {"EmptyWhileWendBlock", "Sub S()\n  While x\n    x = x - 1\n  Wend\nEnd Sub\n", {}},
    {"EmptyMethod", "Implements IFoo\nPrivate Sub IFoo_Bar()\nEnd Sub\nSub Idle()\n  ' later\nEnd Sub\n", {"4:5"}},
    {"EmptyMethod", "Sub Full()\n  x = 1\nEnd Sub\n", {}},
    {"EmptyModule", "Attribute VB_Name = \"M\"\nOption Explicit\n' notes\n", {"2:1"}},
    {"EmptyModule", "Option Explicit\nConst A As Long = 1\n", {}},
    {"EmptyModule", "VERSION 5.00\nBegin VB.Form F\nEnd\nAttribute VB_Name = \"F\"\n", {}, nullptr, "f.frm"},
    {"EmptyStringLiteral", "x = \"\"\n", {"1:5"}},
    {"EmptyStringLiteral", "x = \"\"\"\"\nx = vbNullString\n' \"\"\n", {}},
    {"StopKeyword", "Sub S()\n  Stop\nEnd Sub\n", {"2:3"}},
    {"StopKeyword", "Sub S()\n  StopIt\n  ' Stop\nEnd Sub\n", {}},
    {"StepIsNotSpecified", "Sub S()\n  For i = 1 To 3\n  Next\nEnd Sub\n", {"2:3"}},
    {"StepIsNotSpecified", "Sub S()\n  For i = 3 To 1 Step -1\n  Next\n  For Each x In c\n  Next\nEnd Sub\n", {}},
    {"StepOneIsRedundant", "Sub S()\n  For i = 1 To 3 Step 1\n  Next\nEnd Sub\n", {"2:18"},
     "Sub S()\n  For i = 1 To 3\n  Next\nEnd Sub\n"},
    {"StepOneIsRedundant", "Sub S()\n  For i = 1 To 3 Step 10\n  Next\n  For i = 1 To 3 Step 1.5\n  Next\nEnd Sub\n", {}},
    {"LineContinuationBetweenKeywords", "Sub S()\n  x = 1\nEnd _\nSub\n", {"3:1"}},
    {"LineContinuationBetweenKeywords", "Sub S(a, _\n  b)\n  Dim c As _\n    Long\nEnd Sub\n", {}},
    {"OnLocalError", "Sub S()\n  On Local Error GoTo h\nh:\nEnd Sub\n", {"2:3"},
     "Sub S()\n  On Error GoTo h\nh:\nEnd Sub\n"},
    {"OnLocalError", "Sub S()\n  On Error GoTo h\nh:\nEnd Sub\n", {}},
    {"UnhandledOnErrorResumeNext", "Sub S()\n  On Error Resume Next\n  x = 1\nEnd Sub\n", {"2:3"}},
    {"UnhandledOnErrorResumeNext", "Sub S()\n  On Error Resume Next\n  x = 1\n  On Error GoTo 0\nEnd Sub\n", {}},
    {"MultilineParameter", "Sub S(ByVal a _\n  As Long, b As Long)\nEnd Sub\n", {"1:7"}},
    {"MultilineParameter", "Sub S(ByVal a As Long, _\n  b As Long)\nEnd Sub\n", {}},
    {"NegativeLineNumber", "Sub S()\n  GoTo -5\n-5 x = 1\nEnd Sub\n", {"2:8", "3:1"}},
    {"NegativeLineNumber", "Sub S()\n  On Error GoTo -1\n  x = -5\n  GoTo 5\n5 x = 1\nEnd Sub\n", {}},
    {"EndKeyword", "Sub S()\n  If a Then End\nEnd Sub\n", {"2:13"}},
    {"EndKeyword", "Sub S()\n  If a Then\n  End If\nEnd Sub\n", {}},
    {"ObsoleteGoSubStatement", "Sub S()\n  GoSub h\n  Exit Sub\nh:\n  Return\nEnd Sub\n", {"2:3"}},
    {"ObsoleteGoSubStatement", "Sub S()\n  GoTo h\nh:\nEnd Sub\n", {}},
    // ---- On the bindings ----
    {"UndeclaredVariable", "Sub S()\n  x = 1\n  y = x + 1\n  x = y\nEnd Sub\nSub T()\n  x = 2\nEnd Sub\n", {"2:3", "3:3", "7:3"}},
    {"UndeclaredVariable", "Sub S()\n  Dim x\n  x = Len(\"a\")\n  GoTo l\nl:\n  Foo.Bar = 1\nEnd Sub\n", {}},
    {"UndeclaredVariable", "Option Explicit\nSub S()\n  x = 1\nEnd Sub\n", {}},
    {"VariableNotUsed",
     "Private a As Long\r\nSub S()\r\n  Dim b As Long\r\n  Static c\r\n  Dim w As Long\r\n  w = 1\r\nEnd Sub",
     {"1:9", "3:7", "4:10", "5:7"},
     "Sub S()\r\n  Dim w As Long\r\n  w = 1\r\nEnd Sub"},
    // Found, not removed: another name, statement or comment on the line.
    {"VariableNotUsed",
     "Sub S()\n  Dim a As Long, k As Long: k = k + 1\n  Dim b As Long ' why\n  Dim c: Beep\n  ReDim d(3)\nEnd Sub\n",
     {"2:7", "3:7", "4:7", "5:9"},
     "Sub S()\n  Dim a As Long, k As Long: k = k + 1\n  Dim b As Long ' why\n  Dim c: Beep\n  ReDim d(3)\nEnd Sub\n"},
    {"VariableNotUsed", "Public p As Long\nSub S()\n  Dim a As Long\n  Debug.Print a\n  Dim WithEvents_ As Long\n  Foo WithEvents_\nEnd Sub\n", {}},
    {"VariableNotAssigned", "Sub S()\n  Dim a As Long\n  Dim o As Object\n  Debug.Print a\n  o.Run\nEnd Sub\n", {"2:7", "3:7"}},
    {"VariableNotAssigned",
     "Type T\n  X As Long\nEnd Type\nSub S()\n  Dim a As Long, v As T, n As Long, c As New Collection\n  a = 1\n  v.X = 1\n  Fill n\n  Debug.Print a, v.X, n, c.Count\nEnd Sub\nSub Fill(x As Long)\n  x = 1\nEnd Sub\n",
     {}},
    {"UnassignedVariableUsage", "Sub S()\n  Dim a As Long\n  Debug.Print a: Debug.Print a + 1\nEnd Sub\n", {"3:15", "3:30"}},
    {"UnassignedVariableUsage", "Sub S()\n  Dim a As Long\n  a = 1\n  Debug.Print a\nEnd Sub\n", {}},
    {"ConstantNotUsed", "Public Const A As Long = 1\nConst B = A + 1\nSub S()\n  Const C = 2\nEnd Sub\n",
     {"2:7", "4:9"}, "Public Const A As Long = 1\nSub S()\nEnd Sub\n"},
    {"ConstantNotUsed", "Public Const P = 1\nPrivate Const A = 1\nSub S()\n  Debug.Print A\nEnd Sub\n", {}},
    {"ProcedureNotUsed",
     "Private Sub Dead()\nEnd Sub\nSub Unused()\nEnd Sub\nPrivate Function Rec(n)\n  Rec = Rec(n - 1)\nEnd Function\nPrivate Declare Function GetTickCount Lib \"kernel32\" () As Long\n",
     {"1:13", "3:5", "5:18", "8:26"}},
    {"ProcedureNotUsed",
     "Sub Main()\n  Used\n  Debug.Print AddressOf Cb\nEnd Sub\nPrivate Sub Used()\nEnd Sub\nPrivate Sub Cb()\nEnd Sub\n", {}},
    // A form's handlers and a class's Implements members and event handlers.
    {"ProcedureNotUsed",
     "VERSION 5.00\nBegin VB.Form F\n   Begin VB.CommandButton Command1\n   End\nEnd\nAttribute VB_Name = \"F\"\nPrivate Sub Form_Load()\nEnd Sub\nPrivate Sub Command1_Click()\nEnd Sub\nPrivate Sub Helper()\nEnd Sub\n",
     {"11:13"}, nullptr, "f.frm"},
    {"ProcedureNotUsed",
     "Implements IFoo\nPrivate WithEvents t As Ticker\nPrivate Sub IFoo_Bar()\nEnd Sub\nPrivate Sub t_Tick()\nEnd Sub\nPrivate Sub Class_Initialize()\n  Set t = New Ticker\nEnd Sub\n",
     {}, nullptr, "c.cls",
     {{"IFoo.cls", "Public Sub Bar()\nEnd Sub\n"}, {"Ticker.cls", "Public Event Tick()\n"}}},
    // Exposed: a public class of an ActiveX DLL; the same class in an Exe is not.
    {"ProcedureNotUsed",
     "VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = \"Api\"\nAttribute VB_Exposed = True\nPublic Sub Open()\nEnd Sub\nFriend Sub Inner()\nEnd Sub\n",
     {"9:12"}, nullptr, "Api.cls", {{"p.vbp", "Type=OleDll\nClass=Api; Api.cls\n"}}},
    {"ProcedureNotUsed",
     "VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\nAttribute VB_Name = \"Api\"\nAttribute VB_Exposed = True\nPublic Sub Open()\nEnd Sub\n",
     {"7:12"}, nullptr, "Api.cls", {{"p.vbp", "Type=Exe\nClass=Api; Api.cls\n"}}},
    // Called late bound on an Object somewhere: not dead.
    {"ProcedureNotUsed", "Public Sub Run()\nEnd Sub\n", {}, nullptr, "w.cls",
     {{"m.bas", "Sub Main()\n  Dim o As Object\n  Set o = CreateObject(\"x\")\n  o.Run\nEnd Sub\n"}}},
    {"ParameterNotUsed", "Sub S(a, ByVal b As Long)\n  Debug.Print b\nEnd Sub\n", {"1:7"}},
    {"ParameterNotUsed",
     "Implements IFoo\nPrivate Sub IFoo_Bar(ByVal x As Long)\nEnd Sub\nPrivate Declare Sub Sleep Lib \"kernel32\" (ByVal ms As Long)\nEvent Done(ByVal code As Long)\n",
     {}, nullptr, "c.cls", {{"IFoo.cls", "Public Sub Bar(ByVal x As Long)\nEnd Sub\n"}}},
    {"LineLabelNotUsed", "Sub S()\nskip:\n  Exit Sub\nh:\nEnd Sub\n", {"2:1", "4:1"}},
    {"LineLabelNotUsed", "Sub S()\n  On Error GoTo h\n10 Beep\n  Exit Sub\nh:\n  Resume Next\nEnd Sub\n", {}},
    {"UDTMemberNotUsed", "Type P\n  X As Long\n  Y As Long\nEnd Type\nSub S()\n  Dim v As P\n  v.X = 1\nEnd Sub\n", {"3:3"}},
    {"UDTMemberNotUsed", "Type P\n  X As Long\n  Y As Long\nEnd Type\nSub S(a() As P)\n  a(0).X = 1\n  Debug.Print a(0).Y\nEnd Sub\n", {}},
    {"ShadowedDeclaration",
     "Private Count As Long\nSub S(Count)\n  Dim Total As Long\n  Dim Util\nEnd Sub\n", {"2:7", "3:7", "4:7"},
     nullptr, "m.bas", {{"Util.bas", "Public Total As Long\n"}}},
    {"ShadowedDeclaration", "Private Count As Long\nSub S(n)\n  Dim Sum As Long\nEnd Sub\n", {}, nullptr,
     "m.bas", {{"Other.bas", "Private Sum As Long\nSub T(Count)\nEnd Sub\n"}}},
    {"NonReturningFunction", "Function F() As Long\n  Debug.Print 1\nEnd Function\nProperty Get P() As Object\nEnd Property\n", {"1:10", "4:14"}},
    {"NonReturningFunction",
     "Function F() As Long\n  F = 1\nEnd Function\nProperty Get P() As Object\n  Set P = Nothing\nEnd Property\n",
     {}},
    {"AssignedByValParameter", "Sub S(ByVal a As Long, b As Long)\n  a = 1\n  b = 2\nEnd Sub\n", {"1:13"}},
    {"AssignedByValParameter", "Sub S(ByVal a As Long)\n  Debug.Print a\nEnd Sub\n", {}},
    {"ParameterCanBeByVal", "Sub S(a As Long, s As String, ByRef v, o As Object)\n  Debug.Print a, s, v\n  o.Run\nEnd Sub\n", {"1:7", "1:18", "1:37", "1:40"}},
    {"ParameterCanBeByVal",
     "Sub S(a As Long, b As Long, c() As Long, p As Pt, ByVal d As Long)\n  a = 1\n  T b\n  Debug.Print c(0), d, p.X\nEnd Sub\nType Pt\n  X As Long\nEnd Type\nSub T(x As Long)\n  x = 2\nEnd Sub\n",
     {}},
    {"WriteOnlyProperty", "Property Let P(v)\nEnd Property\nProperty Set P(v)\nEnd Property\n", {"1:14"}, nullptr, "c.cls"},
    {"WriteOnlyProperty", "Property Get P()\nEnd Property\nProperty Let P(v)\nEnd Property\n", {}, nullptr, "c.cls"},
    {"EncapsulatePublicField", "Public Name As String\nPrivate id As Long\n", {"1:8"}, nullptr, "c.cls"},
    {"EncapsulatePublicField", "Public Name As String\n", {}},
    {"MoveFieldCloserToUsage", "Private buf As String\nSub S()\n  buf = \"a\"\n  Debug.Print buf\nEnd Sub\n", {"1:9"}},
    {"MoveFieldCloserToUsage",
     "Private a As Long\nPrivate WithEvents t As Ticker\nSub S()\n  a = 1\n  Set t = Nothing\nEnd Sub\nSub T()\n  Debug.Print a\nEnd Sub\n",
     {}, nullptr, "c.cls", {{"Ticker.cls", "Public Event Tick()\n"}}},
    {"SelfAssignedDeclaration", "Private c As New Collection\nSub S()\n  Dim d As New Collection\nEnd Sub\n", {"1:9", "3:7"}},
    {"SelfAssignedDeclaration", "Private c As Collection\nSub S()\n  Set c = New Collection\nEnd Sub\n", {}},
};
// clang-format on

TEST(Inspections, FindWhatTheyMustAndNotTheNearCase) {
    // Each row goes through up to three checks: the places found, the text after the fixes, and a
    // second run on that text. They are EXPECTs, so a failing row is reported with its inspection
    // and source and the rows after it still run.
    for (const Case &c : kCases) {
        const std::vector<Finding> found = run(c, c.source);
        std::vector<std::string> got;
        for (const Finding &f : found) {
            // Turning each place into text keeps the table short and makes a failed comparison
            // readable, for example "1:5" for the empty string in x = "".
            got.push_back(std::to_string(f.line) + ":" + std::to_string(f.column));
            // "{}" marks a place in a message that a name is to fill. One left over means the
            // inspection gave fewer names than its message has places for; that the names are the
            // right ones is checked in the message test below.
            EXPECT_EQ(f.message().find("{}"), std::string::npos) << f.message();
        }
        // Comparing the whole lists makes a missing, an extra, a doubled or a misplaced finding
        // fail alike, and for a near case, where want is empty, any finding at all.
        EXPECT_EQ(got, c.want) << c.inspection << " on:\n" << c.source;
        if (c.fixed != nullptr) {
            // All findings of the row are applied in one call to the text they were found in,
            // because their edits are byte offsets into that text. For "Let x = 1: Let y = 2" both
            // edits are made together; applying them one at a time would shift the second by the
            // four bytes the first removes.
            const Applied a = apply_fixes(c.source, found);
            // A comparison of bytes, so line ends count: a file with CRLF must keep it in the
            // lines a fix adds, and a last line without a line end must stay without one.
            EXPECT_EQ(a.bytes, c.fixed) << c.inspection << " on:\n" << c.source;
            // Fixed once, nothing fixable of it is left.
            for (const Finding &f : run(c, a.bytes))
                EXPECT_TRUE(f.edits.empty()) << c.inspection << " still fixable at " << f.line;
        }
    }
}

// Every inspection has a case where it finds something and one where it does not.
TEST(Inspections, EveryOneHasBothCases) {
    // Goes through the list of inspections and not through the table, so an inspection added to
    // kInspections without rows in kCases fails here by name.
    for (const Info &i : kInspections) {
        bool finds = false, near = false;
        // The conditional chooses which flag to set: a row with an empty want sets near, any other
        // sets finds. The two OptionBase rows, one wanting 1:1 and one wanting nothing, set one
        // flag each.
        for (const Case &c : kCases)
            if (i.name == c.inspection) (c.want.empty() ? near : finds) = true;
        // Both are needed: without the first an inspection that never reports would pass, without
        // the second one that reports everywhere would.
        EXPECT_TRUE(finds && near) << i.name;
        EXPECT_NE(i.description.size(), 0u);
    }
}

// Empty strings, jumps to negative line numbers and GoSub are found in one
// walk of the tokens: together they find what each finds alone, in the order
// of the file, and each one turned off takes only its own findings away.
TEST(Inspections, OneWalkOfTheTokensForSeveral) {
    const char *source = "Attribute VB_Description = \"\"\n"
                         "Sub S()\n"
                         "  GoSub -5\n"
                         "  x = \"\": On Error GoTo -1\n"
                         "-5 Resume -5\n"
                         "  If a = \"\" Then GoSub h Else GoTo -7\n"
                         "h:\n"
                         "  Return\n"
                         "End Sub\n";
    // The one view serves all the runs below, so a call of inspect must leave it fit for the next.
    ModuleView m("m.bas", source);
    // Takes the names as a user would give them, runs those inspections and returns "NAME
    // LINE:COLUMN" for each finding. The name is part of the text because findings of different
    // inspections are mixed here.
    const auto found = [&](const std::vector<std::string> &items) {
        std::vector<Finding> out;
        inspect({m}, parse_items(items).set, out);
        std::vector<std::string> got;
        for (const Finding &f : out)
            got.push_back(std::string(info(f.id).name) + " " + std::to_string(f.line) + ":" +
                          std::to_string(f.column));
        return got;
    };
    const std::vector<std::string> all{"ObsoleteGoSubStatement 3:3",  "NegativeLineNumber 3:9",
                                       "EmptyStringLiteral 4:7",      "NegativeLineNumber 5:1",
                                       "NegativeLineNumber 5:11",     "EmptyStringLiteral 6:10",
                                       "ObsoleteGoSubStatement 6:18", "NegativeLineNumber 6:36"};
    EXPECT_EQ(found({"EmptyStringLiteral", "NegativeLineNumber", "ObsoleteGoSubStatement"}), all);
    for (const char *one : {"EmptyStringLiteral", "NegativeLineNumber", "ObsoleteGoSubStatement"}) {
        std::vector<std::string> want;
        // Picks the findings of one inspection out of the full list and keeps their order. The
        // space after the name makes the whole name match, not just the start of a longer one.
        for (const std::string &f : all)
            if (f.starts_with(std::string(one) + " ")) want.push_back(f);
        // Run alone, an inspection must give just its share of the joint result, so none may
        // depend on another being on to move the walk forward.
        EXPECT_EQ(found({one}), want) << one;
    }
}

TEST(Inspections, AnnotationsTurnThemOff) {
    const char *source = "'@Ignore EmptyStringLiteral, StopKeyword\n"
                         "x = \"\"\n"
                         "y = \"\"\n"
                         "'@Ignore\n"
                         "z = \"\": Stop\n"
                         "w = \"\" '@Ignore EmptyStringLiteral\n";
    ModuleView m("m.bas", source);
    std::vector<Finding> found;
    inspect({m}, parse_items({"EmptyStringLiteral", "StopKeyword"}).set, found);
    // ASSERT and not EXPECT, since the next line reads found[0] and must not run on an empty
    // vector.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].line, 3u);

    // The module form with a name turns off that one inspection for the whole text and leaves the
    // rest on. The module has no Option Explicit, so without the annotation there would be a
    // second finding.
    ModuleView whole("m.bas", "'@IgnoreModule OptionExplicit\nx = \"\"\n");
    // Drops the finding of the first module, so that the count below speaks for the second one
    // alone.
    found.clear();
    // With every inspection on, the count of one also says that nothing else reports on this short
    // text when it is given without bindings.
    inspect({whole}, all_inspections(), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(info(found[0].id).name, "EmptyStringLiteral");
}

TEST(Inspections, PlacesOnContinuedLinesAndBytesAbove0x7F) {
    // The finding is placed on the physical line and byte column it stands on.
    ModuleView m("m.bas",
                 "Sub S(\xe9t\xe9 As Long, _\r\n      ByVal \xe9 _\r\n  As Long)\r\nEnd Sub\r\n");
    std::vector<Finding> found;
    inspect({m}, parse_items({"ImplicitByRefModifier", "MultilineParameter"}).set, found);
    // The first parameter has neither ByVal nor ByRef and starts after the six bytes of "Sub S(",
    // at 1:7. The second has ByVal, so it is found for its line break instead. The break after the
    // comma lies between the two parameters and counts against neither.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].line, 1u);
    EXPECT_EQ(found[0].column, 7u);
    EXPECT_EQ(found[1].line, 2u);
    EXPECT_EQ(found[1].column, 7u);
    EXPECT_EQ(found[1].end_line, 3u);
}

// What the uses do with the declarations of B.bas, from the files before it,
// from B itself and from those after it: the same on one thread and on many.
TEST(Usage, UsesOfEachFileMergedInTheOrderOfTheFiles) {
    using tarnock::vb::FileId;
    tarnock::vb::Workspace ws;
    // The order of the list is the order of the files that the test is about. Total, Pt and Seen
    // are used only from A; Late only from C; Early from A and then from P; Own from P and Q; Lone
    // from P alone. The variable o is an Object, so o.Spin has no declaration to bind to.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"A.bas", "Sub InA()\n  Total = 1\n  Pt.X = 2\n  Grow Seen\n  Early = 1\nEnd Sub\n"},
        {"B.bas", "Public Type Point\n  X As Long\nEnd Type\n"
                  "Public Total As Long, Seen As Long, Pt As Point, Early As Long\n"
                  "Public Late As Long, Own As Long, Lone As Long\n"
                  "Sub Grow(n As Long)\n  n = n + 1\nEnd Sub\n"
                  "Sub P()\n  Early = 2\n  Own = 1\n  Lone = 1\n  Debug.Print Lone\nEnd Sub\n"
                  "Sub Q()\n  Own = 2\nEnd Sub\n"},
        {"C.bas", "Sub InC()\n  Debug.Print Late\n  Dim o As Object\n  o.Spin\nEnd Sub\n"},
    };
    ASSERT_TRUE(ws.load(files, 2).empty());
    const FileId b = *ws.find_file("B.bas");
    // Finds the index of a declaration of B.bas by its exact name, taking the first that matches.
    // The ASSERT macros need a function that returns void, so a name that isn't there is recorded
    // with ADD_FAILURE and index 0 is returned to let the test go on.
    const auto decl = [&](std::string_view name) {
        const auto &decls = ws.model(b).decls;
        for (uint32_t d = 0; d < decls.size(); ++d)
            if (decls[d].name == name) return d;
        ADD_FAILURE() << name;
        return uint32_t{0};
    };
    // Builds the mask that Usage keeps, in which the value of a Role is the number of its bit.
    // Comparing whole masks, as done below, also rules out roles that are not listed, which
    // testing single bits would not.
    const auto roles = [](std::initializer_list<tarnock::vb::Role> rs) {
        uint8_t r = 0;
        for (const auto x : rs)
            r |= static_cast<uint8_t>(1u << static_cast<unsigned>(x));
        return r;
    };
    using tarnock::vb::Role;
    // The result on one thread is the measure for the others, and the checks by name further down
    // are made on it too.
    const Usage one(ws, 1);
    // There are three files, so two threads have to share them out unevenly and eight are more
    // than there are files.
    for (const unsigned threads : {2u, 8u}) {
        const Usage many(ws, threads);
        for (FileId f = 0; f < ws.file_limit(); ++f)
            for (uint32_t d = 0; d < ws.model(f).decls.size(); ++d) {
                // Every declaration of every file is compared, not only those of B, field by
                // field. A field added to Usage::Of has to be added to this condition by hand, or
                // a difference in it goes unnoticed.
                const Usage::Of &x = one.of(f, d), &y = many.of(f, d);
                EXPECT_TRUE(x.roles == y.roles && x.elsewhere == y.elsewhere &&
                            x.module_level == y.module_level &&
                            x.other_procedure == y.other_procedure &&
                            x.outside_self == y.outside_self && x.passed == y.passed &&
                            x.members_assigned == y.members_assigned && x.procedure == y.procedure)
                    << ws.model(f).name << " " << ws.model(f).decls[d].name << " on " << threads;
            }
    }
    // The one use is the assignment in A.bas, so write is the only role, with no read beside it.
    EXPECT_EQ(one.of(b, decl("Total")).roles, roles({Role::write}));
    EXPECT_TRUE(one.of(b, decl("Total")).elsewhere && one.of(b, decl("Total")).outside_self);
    // Pt.X = 2 assigns to a member and not to Pt as a whole, and is recorded on Pt in a flag of
    // its own.
    EXPECT_TRUE(one.of(b, decl("Pt")).members_assigned);
    // Grow takes n without ByVal, which in VB means by reference, so the call in A.bas may change
    // Seen though no assignment to Seen is written anywhere.
    EXPECT_TRUE(one.of(b, decl("Seen")).passed);
    // The use is in C.bas, a file after the one that declares Late, so the merge has to carry uses
    // back to an earlier file as well.
    EXPECT_EQ(one.of(b, decl("Late")).roles, roles({Role::read}));
    EXPECT_TRUE(one.of(b, decl("Late")).elsewhere);
    // Used in one procedure of its own file, and first in another file: that
    // use came first, so no procedure is its first.
    const Usage::Of &early = one.of(b, decl("Early"));
    EXPECT_TRUE(early.elsewhere && early.other_procedure);
    EXPECT_EQ(early.procedure, tarnock::vb::kNone);
    const Usage::Of &own = one.of(b, decl("Own"));
    // Two procedures of the same file use Own. That sets other_procedure without elsewhere, so the
    // two flags tell a second procedure from a second file.
    EXPECT_TRUE(!own.elsewhere && own.other_procedure && !own.module_level);
    const Usage::Of &lone = one.of(b, decl("Lone"));
    EXPECT_TRUE(!lone.elsewhere && !lone.other_procedure);
    // The procedure is given as an index among the declarations of the same file, so it can be
    // compared with what decl returns. It is set here because P comes first and nothing outside P
    // uses Lone.
    EXPECT_EQ(lone.procedure, decl("P"));
    EXPECT_EQ(lone.roles, roles({Role::read, Role::write}));
    // Names in VB don't depend on case, so a member called as o.Spin on an Object is found under
    // any spelling. ProcedureNotUsed relies on such calls in its w.cls row, where o.Run keeps Run
    // alive.
    EXPECT_TRUE(one.late_bound("SPIN") && one.late_bound("spin") && !one.late_bound("Spun"));
    // A name that isn't known gives an empty optional, so this has to hold before the next line
    // looks inside. The lookup ignores case, as VB does.
    ASSERT_TRUE(one.global("point").has_value());
    EXPECT_EQ(one.global("POINT")->decl, decl("Point"));
    // The name of a module is found among the global names too, here B from B.bas.
    EXPECT_EQ(one.global("b")->file, b);
    // The whole name has to match: Grow exists, and it isn't enough for Grow2.
    EXPECT_FALSE(one.global("Grow2").has_value());
}

TEST(Choosing, NamesSeveritiesAndLayers) {
    EXPECT_FALSE(parse_items({"Nope"}).error.empty());
    // The name of a severity stands for the inspections of that severity: StopKeyword is a warning
    // and comes in, OptionBase is not and stays out.
    const Set warnings = parse_items({"warning"}).set;
    EXPECT_TRUE(warnings[static_cast<size_t>(Id::StopKeyword)]);
    EXPECT_FALSE(warnings[static_cast<size_t>(Id::OptionBase)]);
    Choice c;
    // One item may hold several names parted by commas, and severities and inspections can be
    // mixed.
    c.select = parse_items({"warning,OptionBase"}).set;
    // Names of inspections are taken in any case.
    c.ignore = parse_items({"stopkeyword"}).set;
    // The order of the two layers shows in the result. A select replaces the set it is applied to,
    // so ObsoleteGlobal, which was on, goes off. The ignore is taken away after that, so
    // StopKeyword is off although "warning" had selected it.
    const Set on = apply_choice(all_inspections(), c);
    EXPECT_TRUE(on[static_cast<size_t>(Id::OptionBase)]);
    EXPECT_FALSE(on[static_cast<size_t>(Id::StopKeyword)]);
    EXPECT_FALSE(on[static_cast<size_t>(Id::ObsoleteGlobal)]);

    // A general table and one for a path. The settings in [check] hold for all files, those in
    // [[check.paths]] for files whose path matches the pattern.
    const ConfigResult r =
        read_config("[check]\nignore = [\"hint\"]\nfail-on = \"suggestion\"\n"
                    "[[check.paths]]\npath = \"legacy/*\"\nselect = [\"error\"]\n",
                    "/p");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.config.fail_on, Severity::suggestion);
    const Set here = configured(r.config, all_inspections(), "a.bas");
    EXPECT_FALSE(here[static_cast<size_t>(Id::OptionBase)]);
    EXPECT_TRUE(here[static_cast<size_t>(Id::StopKeyword)]);
    // The star also matches across a slash, since b.bas lies one folder deeper. There the select
    // of "error" replaces the full set, and no inspection is left in it.
    EXPECT_EQ(configured(r.config, all_inspections(), "legacy/x/b.bas").count(), 0u);
    // Three settings that must be refused with an error text: a string where a list is needed, a
    // table header that isn't closed, and a name that no inspection has.
    EXPECT_NE(read_config("[check]\nselect = \"warning\"\n", "/p").error, "");
    EXPECT_NE(read_config("[check\n", "/p").error, "");
    EXPECT_NE(read_config("[check]\nignore = [\"Nope\"]\n", "/p").error, "");
}

TEST(Inspections, MessagesFillTheirPlacesWithTheNamesCutTo80Bytes) {
    const std::string q(90, 'q'), p(85, 'p');
    // In S the local x hides the field x, so x = 1 is a use of the local, and the field x is not
    // reported as used in one procedure. The long name is the other way round: S uses the field,
    // and the local of T hides it. With 85 bytes the name is over the limit of 80.
    const std::string source = "Private x As Long\nPrivate " + p +
                               " As Long\nSub S()\n  Dim x As Long\n  x = 1\n  " + p +
                               " = 2\nEnd Sub\nSub T()\n  Dim " + p + " As Long\nEnd Sub\n";
    std::vector<std::string> got;
    for (const char *inspection : {"ShadowedDeclaration", "MoveFieldCloserToUsage"}) {
        // The source is null because run takes the text from its second argument and reads only
        // the inspection, the file and the other files from the row.
        const Case c{inspection, nullptr, {}};
        // A copy holds its own subjects, as the findings moved when sorted do.
        const std::vector<Finding> found = run(c, source);
        const std::vector<Finding> copied(found);
        for (const Finding &f : copied)
            got.push_back(f.message());
    }
    // The cut is made on what fills the place. In the first place that is the bare name, so 80
    // bytes of it stand between the quotes of the message. In the second the quotes are part of
    // the filling: a quote, "m." and 77 letters make 80 bytes, and the closing quote is cut off.
    const std::vector<std::string> want = {
        "'x' hides 'm.x'",
        "'" + p.substr(0, 80) + "' hides " + ("'m." + p).substr(0, 80),
        "Field '" + p.substr(0, 80) + "' is only used in 'S'",
    };
    EXPECT_EQ(got, want);
}

TEST(Fixes, OverlapsWaitAndTheDiffShowsTheLines) {
    // Two fixes on one place: the first is made, the other waits for a later run.
    Finding a, b;
    // Both edits replace the same three bytes, "Dim", so they can't both be made. The finding that
    // comes first in the list wins, and the other is counted as skipped.
    a.edits = {Edit{0, 3, "Public"}};
    b.edits = {Edit{0, 3, "Private"}};
    const Applied r = apply_fixes("Dim x\n", {a, b});
    EXPECT_EQ(r.bytes, "Public x\n");
    EXPECT_EQ(r.fixes, 1u);
    EXPECT_EQ(r.skipped, 1u);
    // Equal texts give nothing at all, not even the two header lines.
    EXPECT_EQ(unified_diff("f", "a\nb\nc\n", "a\nb\nc\n"), "");
    EXPECT_EQ(unified_diff("f", "1\n2\n3\n4\n5\n6\n7\n8\n9", "1\n2\n3\n4\nX\n6\n7\n8\n9"),
              "--- f\n+++ f\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+X\n 6\n 7\n 8\n");
    // Here the changed line is the last one, without a line end in either text, so the marker
    // follows both the old and the new line. It isn't counted: the hunk still has two lines on
    // each side.
    EXPECT_EQ(unified_diff("f", "a\nb", "a\nc"),
              "--- f\n+++ f\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
              "\\ No newline at end of file\n");
    // A line added at the very top: one old line against two new ones, with the count written even
    // when it is 1.
    EXPECT_EQ(unified_diff("f", "a\n", "x\na\n"), "--- f\n+++ f\n@@ -1,1 +1,2 @@\n+x\n a\n");
}

TEST(Baseline, MatchesByFileInspectionAndLineText) {
    Baseline b;
    // One JSON object to a line, and an empty string is returned when all are read. The two equal
    // entries are kept as two and not merged, so they can cover two findings with the same text.
    EXPECT_EQ(
        b.read("{\"file\": \"a.bas\", \"inspection\": \"StopKeyword\", \"line_text\": \"Stop\"}\n"
               "{\"file\": \"a.bas\", \"inspection\": \"StopKeyword\", \"line_text\": \"Stop\"}\n"),
        "");
    // Spaces around the line are left out of the comparison, so a change of indentation doesn't
    // bring an old finding back. An entry holds no line number either, so lines added above don't
    // matter. A match uses the entry up.
    EXPECT_TRUE(b.take("a.bas", Id::StopKeyword, "  Stop  "));
    EXPECT_TRUE(b.take("a.bas", Id::StopKeyword, "Stop"));
    EXPECT_FALSE(b.take("a.bas", Id::StopKeyword, "Stop")); // each entry once
    EXPECT_FALSE(b.take("b.bas", Id::StopKeyword, "Stop"));
    // A line that isn't JSON is reported through the returned text.
    EXPECT_NE(Baseline().read("not json\n"), "");
}

} // namespace
