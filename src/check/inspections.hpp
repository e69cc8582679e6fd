// The table of inspections: every inspection's name, default severity, the
// pattern of its one-line message, its description and whether it has a fix.
// This is the one place an inspection is declared; the implementations in
// module_inspections.cpp are checked against it at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnock::check {

// The value is the index into kSeverityNames, so the order here and the order of the names there
// must change together. No entry of kInspections takes error as its default.
enum class Severity : uint8_t { error, warning, suggestion, hint };
// Found by position: hint has the value 3 and reads the fourth name. A fifth severity needs both a
// name here and a larger array size.
inline constexpr std::array<std::string_view, 4> kSeverityNames{"error", "warning", "suggestion",
                                                                "hint"};
// The index is not checked at run time, so s must be one of the four enumerators;
// Severity::suggestion reads index 2.
constexpr std::string_view severity_name(Severity s) {
    return kSeverityNames[static_cast<size_t>(s)];
}

// What an inspection reads: one module's lines and statements, or (once the
// binding model is there) the declarations and uses bound to each other.
enum class Needs : uint8_t { module, bindings };

// One per inspection, in the order of kInspections.
enum class Id : uint16_t {
    // Value 0, and so row 0 of kInspections. The value is also the bit number in the sets of
    // ignored inspections. A name put in the middle of this list shifts the later ones, so its row
    // must go in at the same place.
    OptionExplicit,
    // Dim a(5) runs from 0 to 5 by default and from 1 to 5 under Option Base 1, so taking the
    // option away would alter the program.
    OptionBase,
    // ModuleView::classify takes Global and Public alike as modifiers, so swapping the word leaves
    // the statement the same kind.
    ObsoleteGlobal,
    // Let x = 1 and x = 1 assign the same value. Set, which assigns an object reference, is a
    // different statement and is not optional.
    ObsoleteLetStatement,
    // Dropping only the word Call would not do: Foo (a) passes a as an expression, so the
    // procedure cannot change it, where Call Foo(a) passes the variable itself.
    ObsoleteCallStatement,
    // After another statement Rem needs a colon before it and an apostrophe does not, so the
    // apostrophe can stand wherever Rem stood.
    ObsoleteCommentSyntax,
    // Each character has one type: % Integer, & Long, ! Single, # Double, @ Currency and $ String,
    // which makes the As clause exact.
    ObsoleteTypeHint,
    // ModuleView::structure sets exit_do on a While block that an Exit Do passes through on its
    // way out, the case the description leaves unfixed.
    ObsoleteWhileWendStatement,
    // Error 13 and Err.Raise 13 raise the same error. The entry needs only the module, and a name
    // Err declared in another module cannot be seen from there.
    ObsoleteErrorSyntax,
    // With DefInt A-Z, Dim n declares an Integer and not a Variant. ModuleView::structure sets
    // deftype_ when a module holds such a statement.
    DefTypeStatement,
    // Inside a procedure Dim is the usual keyword, so what counts is a declaration whose
    // Statement::procedure is -1.
    ModuleScopeDimKeyword,
    // ModuleView::split ends a statement at a colon but not at a comma, so Dim a, b is one
    // declaration statement with two names.
    MultipleDeclarations,
    // The default differs by what is declared: a Sub, Function or Property is Public without a
    // keyword, while a module-level Dim is Private and belongs to ModuleScopeDimKeyword.
    ImplicitPublicMember,
    // Spelling out the default changes nothing in the program. Whether the parameter needs to be
    // by reference at all is the question of ParameterCanBeByVal.
    ImplicitByRefModifier,
    // Function F() returns a Variant, but Function F$() returns a String through its type hint and
    // is no case for this.
    ImplicitVariantReturnType,
    // Dim x is a Variant, yet after DefLng X it is a Long, which is why adding As Variant under a
    // DefType statement would be wrong.
    VariableTypeNotDeclared,
    // The type follows the value: Const N = 1 is an Integer and Const N = 100000 is a Long.
    ImplicitlyTypedConst,
    // Block::content stays 0 for such a branch: ModuleView::split drops comments before it makes
    // statements, and the branch's own head is not counted.
    EmptyIfBlock,
    // Else closes the branch before it and opens a block of its own, so it can be empty where the
    // If branch is not.
    EmptyElseBlock,
    // An empty Case still has an effect: a value that matches it stops there and does not go on to
    // Case Else.
    EmptyCaseBlock,
    // The counter moves even with an empty body: after For i = 1 To 3, i is 4, and later code may
    // read it.
    EmptyForLoopBlock,
    // A loop that holds only another loop is not empty, since the inner loop's head counts as
    // content of the outer block.
    EmptyForEachBlock,
    // The message speaks of Do loops in general: ModuleView makes the same kind of block for Do
    // While, Do Until and a plain Do.
    EmptyDoWhileBlock,
    // Apart from the Do loop because While has a block kind of its own, closed by Wend and not by
    // Loop.
    EmptyWhileWendBlock,
    // ModuleView collects the implemented names in interfaces_: after Implements IFoo, a procedure
    // IFoo_Bar has to exist even if it is empty.
    EmptyMethod,
    // ModuleView::read tells designers by the file's extension, such as .frm or .ctl, and sets
    // designer_ for them.
    EmptyModule,
    // StrPtr(vbNullString) is 0 and StrPtr of an empty literal is not, a difference that a
    // Declare'd procedure can see.
    EmptyStringLiteral,
    StopKeyword,
    // Opposite of StepOneIsRedundant: with both on, For i = 1 To 3 is reported by this one and For
    // i = 1 To 3 Step 1 by the other.
    StepIsNotSpecified,
    // Other steps carry meaning: For i = 3 To 1 runs no pass at all without its Step -1.
    StepOneIsRedundant,
    // ModuleView joins continued lines before it scans for tokens, so a split End If is still
    // classified as one statement there.
    LineContinuationBetweenKeywords,
    OnLocalError,
    // The handler ends with its procedure in any case; at stake are the statements between the one
    // that may fail and the end.
    UnhandledOnErrorResumeNext,
    MultilineParameter,
    // ModuleView::split passes over a minus sign joined to a number at the start of a line, so -5
    // x = 1 still yields the statement x = 1.
    NegativeLineNumber,
    // Meant for End on its own. End Sub, End If and the like are closers, to which
    // ModuleView::classify gives kinds of their own.
    EndKeyword,
    ObsoleteGoSubStatement,
    // From here to the last entry, each row of kInspections needs the bindings, and each row
    // before this one needs only the module.
    UndeclaredVariable,
    // With Dim x and x = 1 but no read, taking out only the Dim would leave an assignment to an
    // undeclared name, which Option Explicit rejects.
    VariableNotUsed,
    // The reverse of VariableNotUsed: reads without an assignment. A call such as Fill x may
    // assign x through a ByRef parameter, hence the exception for arguments.
    VariableNotAssigned,
    // Goes with VariableNotAssigned, which speaks of the variable where this one speaks of each
    // read: three reads are one finding there and three here.
    UnassignedVariableUsage,
    // A constant has no assignments that could be left behind, so removing the declaration has
    // fewer cases to rule out than for a variable.
    ConstantNotUsed,
    ProcedureNotUsed,
    // An event handler has to match its event: Form_Unload without its Cancel parameter does not
    // compile, used or not.
    ParameterNotUsed,
    LineLabelNotUsed,
    // Taking out a Long member moves the members after it by 4 bytes, which a Declare'd procedure
    // would read at the wrong places.
    UDTMemberNotUsed,
    // The message has two places to fill: the name declared and what it hides.
    ShadowedDeclaration,
    // A Function As Long that never assigns its name gives 0, and one that returns an object gives
    // Nothing.
    NonReturningFunction,
    // In Sub Add(ByVal n As Long), n = n + 1 leaves the caller's variable as it was.
    AssignedByValParameter,
    // ByVal also widens what callers may pass: an Integer variable given to a ByRef Long parameter
    // does not compile, and to a ByVal one it is converted.
    ParameterCanBeByVal,
    // ModuleView::structure marks Let and Set with property_put and Get with function, so the
    // halves of a property can be told apart.
    WriteOnlyProperty,
    EncapsulatePublicField,
    // A count kept in a field reads 1, 2, 3 over three calls, but as a plain local it would read 1
    // each time.
    MoveFieldCloserToUsage,
    // For such a variable x Is Nothing is never True, since the test itself makes the object.
    SelfAssignedDeclaration,
    // Not an inspection. It stays last so that its value is the number of names above it; a new
    // inspection goes before it.
    count_,
};
// Gives kInspections its size and table_in_order its range, so both follow when an Id is added.
inline constexpr size_t kCount = static_cast<size_t>(Id::count_);

// One row of the table. The texts are views of string literals, which live as long as the program,
// so a row can be copied or kept by reference freely.
struct Info {
    // Repeats the row's position, which lets table_in_order notice a row that is out of place.
    Id id;
    // The spelling that find_inspection matches for an @Ignore comment. After a rename, comments
    // with the old name no longer match and stop having an effect.
    std::string_view name;
    Severity severity;
    // Tells whether the module alone is enough or the bindings have to be made first.
    Needs needs;
    bool fix;                 // has a fix that keeps what the program does
    std::string_view message; // "{}" stands for the thing found
    std::string_view description;
};

using enum Severity;
inline constexpr Needs kModule = Needs::module;
inline constexpr Needs kBound = Needs::bindings;

// Rows beyond kCount do not compile. Missing rows at the end would be filled with zeros and carry
// the id OptionExplicit, which table_in_order refuses anywhere but in row 0.
inline constexpr std::array<Info, kCount> kInspections{{
    {Id::OptionExplicit, "OptionExplicit", warning, kModule, true,
     "Option Explicit is not specified in module '{}'",
     "Without Option Explicit, a misspelt name is a new Variant variable instead of a compile "
     "error. The fix adds an Option Explicit line after the module's attributes; the module may "
     "then stop compiling where it used undeclared names, which is the point: declare them."},
    {Id::OptionBase, "OptionBase", hint, kModule, false,
     "Option Base 1 is specified in module '{}'",
     "Option Base 1 makes every array declared without a lower bound start at 1 in this module "
     "only, so the same Dim means different arrays in different modules. Give the bounds "
     "explicitly (Dim a(1 To 10)). No fix: removing it changes every array of the module."},
    {Id::ObsoleteGlobal, "ObsoleteGlobal", suggestion, kModule, true,
     "'{}' is declared with the obsolete keyword Global",
     "Global is the keyword of earlier versions for a public module-level declaration. Public "
     "means the same in a standard module; the fix replaces the keyword."},
    {Id::ObsoleteLetStatement, "ObsoleteLetStatement", suggestion, kModule, true,
     "The assignment to '{}' uses the obsolete keyword Let",
     "Let in front of an assignment is optional and has been since the earliest versions. The "
     "fix removes the keyword; the assignment stays a value assignment."},
    {Id::ObsoleteCallStatement, "ObsoleteCallStatement", suggestion, kModule, true,
     "The call to '{}' uses the obsolete keyword Call",
     "Call is only needed by the syntax of the earliest versions. The fix drops Call and the "
     "parentheses around the arguments (Call Foo(a, b) becomes Foo a, b), which passes the "
     "arguments exactly as before. Not fixed where the call spans continued lines or the "
     "parentheses are not the whole argument list."},
    {Id::ObsoleteCommentSyntax, "ObsoleteCommentSyntax", suggestion, kModule, true,
     "The comment '{}' uses the obsolete keyword Rem",
     "Rem starts a comment as the apostrophe does. The fix replaces the word with an "
     "apostrophe."},
    {Id::ObsoleteTypeHint, "ObsoleteTypeHint", suggestion, kModule, true,
     "'{}' is declared with a type hint",
     "A type-declaration character ($ % & ! # @) on a declaration gives the type in a way that is "
     "easy to miss. The fix removes the character and adds the As clause of the same type "
     "(Dim s$ becomes Dim s As String); uses with the character still compile."},
    {Id::ObsoleteWhileWendStatement, "ObsoleteWhileWendStatement", suggestion, kModule, true,
     "While...Wend loop; Do While...Loop is the form that can be left with Exit Do",
     "While...Wend cannot be left early. The fix rewrites it as Do While...Loop, the same loop. "
     "Not fixed when the loop holds an Exit Do of its own level: that Exit Do leaves an outer Do "
     "loop today and would leave the rewritten loop instead."},
    {Id::ObsoleteErrorSyntax, "ObsoleteErrorSyntax", suggestion, kModule, false,
     "Error {} raises an error with the obsolete Error statement",
     "The Error statement raises a run-time error; Err.Raise does the same and can give a "
     "source and description. No fix: a project that declares a name Err of its own would bind "
     "Err.Raise to it, and telling that needs the bindings."},
    {Id::DefTypeStatement, "DefTypeStatement", suggestion, kModule, false,
     "'{}' gives the type of undeclared names by their first letter",
     "DefInt, DefStr and the others make the type of every name without an As clause depend on "
     "its first letter, which a reader cannot see at the declaration. Declare the types. No fix: "
     "removing the statement changes the type of every such name."},
    {Id::ModuleScopeDimKeyword, "ModuleScopeDimKeyword", suggestion, kModule, true,
     "'{}' is declared at module level with Dim",
     "At module level Dim means Private. The fix says Private."},
    {Id::MultipleDeclarations, "MultipleDeclarations", suggestion, kModule, true,
     "'{}' is declared in one statement with other names",
     "Several names in one Dim invite the mistake of Dim a, b As Long, where only b is a Long. "
     "Declare each name in a statement of its own. The fix puts each on a line of its own with the "
     "same indentation and keywords (a comment stays on the first), where the statement is alone "
     "on its line and the line is not continued and starts with no label or line number."},
    {Id::ImplicitPublicMember, "ImplicitPublicMember", hint, kModule, true,
     "Member '{}' is public without saying so",
     "A procedure without an access keyword is Public. The fix adds Public, which says what it "
     "already is."},
    {Id::ImplicitByRefModifier, "ImplicitByRefModifier", hint, kModule, true,
     "Parameter '{}' is passed by reference without saying so",
     "A parameter without ByVal or ByRef is passed by reference, so an assignment to it changes "
     "the caller's variable. The fix adds ByRef, which says what it already is. The value "
     "parameter of Property Let and Set and ParamArray parameters are left alone."},
    {Id::ImplicitVariantReturnType, "ImplicitVariantReturnType", hint, kModule, true,
     "'{}' returns a Variant without saying so",
     "A Function or Property Get without an As clause or type hint returns a Variant. The fix "
     "adds As Variant; not where a DefType statement gives the module other defaults."},
    {Id::VariableTypeNotDeclared, "VariableTypeNotDeclared", suggestion, kModule, true,
     "'{}' is a Variant without saying so",
     "A variable or parameter without an As clause or type hint is a Variant. The fix adds As "
     "Variant; not where a DefType statement gives the module other defaults."},
    {Id::ImplicitlyTypedConst, "ImplicitlyTypedConst", suggestion, kModule, false,
     "Constant '{}' has no As clause",
     "A constant without an As clause takes the type of its value's expression, which may not "
     "be the one meant. Give it one. No fix: the type would have to be worked out from the "
     "expression."},
    {Id::EmptyIfBlock, "EmptyIfBlock", warning, kModule, false, "The {} branch holds no statement",
     "An If or ElseIf branch with nothing in it (comments do not count) is unfinished work or "
     "an inverted condition. No fix: removing or inverting it is the reader's choice."},
    {Id::EmptyElseBlock, "EmptyElseBlock", warning, kModule, false,
     "The Else branch holds no statement",
     "An Else with nothing after it (comments do not count) does nothing; remove it."},
    {Id::EmptyCaseBlock, "EmptyCaseBlock", warning, kModule, false, "'{}' holds no statement",
     "A Case with nothing in it (comments do not count) looks like a forgotten branch. A Case "
     "that is meant to do nothing is better with a comment saying so and an @Ignore."},
    {Id::EmptyForLoopBlock, "EmptyForLoopBlock", warning, kModule, false,
     "The For loop over '{}' holds no statement",
     "A For loop with an empty body only counts; it is either unfinished or a delay loop."},
    {Id::EmptyForEachBlock, "EmptyForEachBlock", warning, kModule, false,
     "The For Each loop over '{}' holds no statement",
     "A For Each loop with an empty body does nothing but walk the collection."},
    {Id::EmptyDoWhileBlock, "EmptyDoWhileBlock", warning, kModule, false,
     "The Do loop holds no statement",
     "A Do loop with an empty body either never ends or waits on a condition that something "
     "else changes; neither is what it looks like."},
    {Id::EmptyWhileWendBlock, "EmptyWhileWendBlock", warning, kModule, false,
     "The While loop holds no statement",
     "A While...Wend loop with an empty body either never ends or waits on a condition that "
     "something else changes."},
    {Id::EmptyMethod, "EmptyMethod", suggestion, kModule, false, "'{}' holds no statement",
     "A procedure with an empty body. Event handlers of forms and controls are reported too (an "
     "empty one can go); members of an interface the module Implements are not, since they must "
     "be there."},
    {Id::EmptyModule, "EmptyModule", hint, kModule, false, "Module '{}' holds no code",
     "A standard or class module with nothing but options, attributes and comments. Forms and "
     "other designers are not reported: their designer is their content."},
    {Id::EmptyStringLiteral, "EmptyStringLiteral", suggestion, kModule, false,
     "\"\" can be vbNullString",
     "vbNullString is the empty string without allocating one. No fix: passed to a Declare'd "
     "procedure, vbNullString is a null pointer where \"\" is a pointer to an empty string, and "
     "the callee may tell them apart."},
    {Id::StopKeyword, "StopKeyword", warning, kModule, false, "Stop statement",
     "Stop halts in the IDE and ends a compiled program with an error message. It is left from "
     "debugging."},
    {Id::StepIsNotSpecified, "StepIsNotSpecified", hint, kModule, false,
     "The For loop over '{}' has no Step",
     "Without Step a For loop counts up by 1; saying Step 1 or Step -1 shows which way it goes. "
     "No fix: it would contradict StepOneIsRedundant; choose one of the two."},
    {Id::StepOneIsRedundant, "StepOneIsRedundant", hint, kModule, true,
     "The For loop over '{}' says Step 1",
     "Step 1 is what a For loop does without a Step. The fix removes it."},
    {Id::LineContinuationBetweenKeywords, "LineContinuationBetweenKeywords", warning, kModule,
     false, "A line continuation splits '{}'",
     "A continuation between the words of one keyword (End _ If, Exit _ Sub, On _ Error) "
     "compiles but is hard to read and breaks tools that read a line at a time."},
    {Id::OnLocalError, "OnLocalError", suggestion, kModule, true, "On Local Error statement",
     "Local in On Local Error is a leftover of earlier versions and means nothing: every error "
     "handler is local. The fix removes it."},
    {Id::UnhandledOnErrorResumeNext, "UnhandledOnErrorResumeNext", warning, kModule, false,
     "On Error Resume Next in '{}' is never undone",
     "After On Error Resume Next, every error in the rest of the procedure is passed over. Undo "
     "it with On Error GoTo 0 (or another handler) once the statement that may fail is past."},
    {Id::MultilineParameter, "MultilineParameter", suggestion, kModule, false,
     "Parameter '{}' is split over lines",
     "A line continuation inside one parameter's declaration makes the signature hard to read."},
    {Id::NegativeLineNumber, "NegativeLineNumber", warning, kModule, false,
     "Negative line number {}",
     "A negative line number is accepted by the parser but is not a line number VB can place; "
     "it cannot be the target of a jump. On Error GoTo -1 is not reported."},
    {Id::EndKeyword, "EndKeyword", warning, kModule, false, "End statement ends the program",
     "End stops the program at once: no form's QueryUnload, Unload or class Terminate event "
     "runs and no object is released in order. Unload the forms instead."},
    {Id::ObsoleteGoSubStatement, "ObsoleteGoSubStatement", suggestion, kModule, false,
     "GoSub {} jumps within the procedure",
     "GoSub...Return is a leftover of line-numbered BASIC; a procedure of its own says the "
     "same with a name and parameters. No fix: the code between label and Return shares the "
     "procedure's locals."},
    {Id::UndeclaredVariable, "UndeclaredVariable", warning, kBound, false, "'{}' is not declared",
     "In a module without Option Explicit, a name that nothing in scope declares is a new Variant "
     "variable, and a misspelling of another name is one too. Reported at the first use in each "
     "procedure. Modules with Option Explicit are not looked at: there such a name does not "
     "compile, or it comes from a reference that the files checked do not declare. No fix: "
     "the type to declare it with is the reader's to choose (Option Explicit is the fix)."},
    {Id::VariableNotUsed, "VariableNotUsed", warning, kBound, true, "Variable '{}' is never read",
     "A local or Private module-level variable that nothing reads; at most it is assigned. The fix "
     "removes the declaration where nothing uses the variable at all and the declaration's line "
     "holds nothing else: not where the same statement declares other names, the line holds "
     "another statement, a comment or a label, or is continued, nor for ReDim (which also "
     "allocates). A variable that is only assigned is not fixed: its assignments would stay."},
    {Id::VariableNotAssigned, "VariableNotAssigned", warning, kBound, false,
     "Variable '{}' is read but never assigned",
     "A local or Private module-level variable that is read and never assigned always holds its "
     "initial value (0, an empty string, Empty or Nothing). Not reported for As New variables, "
     "variables whose members are assigned (a user-defined type) and variables passed as an "
     "argument to a procedure that may assign them by reference."},
    {Id::UnassignedVariableUsage, "UnassignedVariableUsage", warning, kBound, false,
     "'{}' is read but nothing assigns it",
     "Each read of a variable that VariableNotAssigned reports: the value read is always the "
     "initial one, and an object variable read so is Nothing (run-time error 91 on a member)."},
    {Id::ConstantNotUsed, "ConstantNotUsed", warning, kBound, true, "Constant '{}' is not used",
     "A local or Private constant that nothing uses. The fix removes the declaration where its "
     "line holds nothing else (as for VariableNotUsed); its value expression reads only other "
     "constants, so nothing else changes."},
    {Id::ProcedureNotUsed, "ProcedureNotUsed", suggestion, kBound, false,
     "Procedure '{}' is not used",
     "A procedure or Declare that nothing in the files checked calls, reads (AddressOf) or "
     "assigns: Private ones, Public and Friend ones of standard modules, and members of classes, "
     "forms and controls. Never reported: event handlers (of the module itself, its controls and "
     "its WithEvents variables), Implements members, Sub Main of a standard module, Public "
     "members of a class with VB_Exposed = True in an ActiveX project (Type=OleDll, OleExe or "
     "Control), which are exposed to other programs, and members whose name is called late "
     "bound (on an Object or an unknown type) anywhere in the files. Calls by CallByName with a "
     "string are not seen. No fix: code that only another program calls may look dead here."},
    {Id::ParameterNotUsed, "ParameterNotUsed", suggestion, kBound, false,
     "Parameter '{}' is not used",
     "A parameter the procedure never uses. Not reported where the signature is fixed by "
     "something else: event handlers, Implements members, the members of a class that another "
     "module Implements, and exposed members. No fix: every call would have to change."},
    {Id::LineLabelNotUsed, "LineLabelNotUsed", suggestion, kBound, false, "Label '{}' is not used",
     "A line label that no GoTo, GoSub, Resume or On Error names. Line numbers are not reported: "
     "Erl reads them without naming them. No fix: a label may be kept as a marker."},
    {Id::UDTMemberNotUsed, "UDTMemberNotUsed", hint, kBound, false,
     "Member '{}' of the Type is not used",
     "A member of a user-defined type that nothing reads or assigns. A Type passed to a Declare'd "
     "procedure must keep the layout the callee expects, so check that before removing one. Not "
     "reported when a member of that name is used on something of unknown type."},
    {Id::ShadowedDeclaration, "ShadowedDeclaration", warning, kBound, false, "'{}' hides {}",
     "A declaration with the name of another that is in scope where it is: a local or parameter "
     "named like a module-level declaration of its module, or a declaration named like a module, "
     "or like a Public declaration of a standard module, or a Public Type, Enum or enumerator, "
     "elsewhere. Uses of the name then reach the nearer one, which is easy to misread. Names "
     "of the runtime are not counted (forms and controls reuse them on purpose)."},
    {Id::NonReturningFunction, "NonReturningFunction", warning, kBound, false,
     "'{}' never assigns its return value",
     "A Function or Property Get that never assigns its own name returns the type's initial "
     "value. Members of a class that another module Implements (an interface) are not reported."},
    {Id::AssignedByValParameter, "AssignedByValParameter", suggestion, kBound, false,
     "ByVal parameter '{}' is assigned",
     "Assigning a ByVal parameter changes only the procedure's copy; a reader may expect the "
     "caller to see it. Assign a local instead. No fix: ByRef would change what the caller sees."},
    {Id::ParameterCanBeByVal, "ParameterCanBeByVal", hint, kBound, false,
     "Parameter '{}' can be passed ByVal",
     "A ByRef parameter of a type the language names (Long, String, Object, ...) or a Variant that "
     "the procedure never assigns and "
     "never passes on to a procedure that could. ByVal says so. Not reported for arrays, "
     "ParamArray, user-defined types and classes, handlers, Implements members, interfaces and "
     "exposed "
     "members. No fix: when a caller passes a variable that the procedure also changes by other "
     "means, ByRef sees the change and ByVal does not."},
    {Id::WriteOnlyProperty, "WriteOnlyProperty", suggestion, kBound, false,
     "Property '{}' can be assigned but not read",
     "A Property Let or Set without a Property Get of the same name in its module. A property "
     "that can only be written is usually a method; add the Get or make it a Sub."},
    {Id::EncapsulatePublicField, "EncapsulatePublicField", hint, kBound, false,
     "Public field '{}' of a class",
     "A Public variable of a class, form or control is a property with no way to check what is "
     "assigned or to change how it is kept. A Private field with Property Get and Let keeps the "
     "interface. Standard modules are not reported: there a Public variable is a global."},
    {Id::MoveFieldCloserToUsage, "MoveFieldCloserToUsage", hint, kBound, false,
     "Field '{}' is only used in '{}'",
     "A Private module-level variable that only one procedure uses can be a local of it. A field "
     "keeps its value between calls and a local does not (unless Static), so move it only where "
     "the value is not needed from one call to the next. WithEvents variables are not reported."},
    {Id::SelfAssignedDeclaration, "SelfAssignedDeclaration", suggestion, kBound, false,
     "'{}' is declared As New",
     "A variable declared As New makes a new object at every use that finds it Nothing: Set x = "
     "Nothing does not leave it Nothing, and every use pays a test. Declare it without New and "
     "Set it where it is made. No fix: where the object is made would change."},
}};

// Every entry stands at its own Id's place.
consteval bool table_in_order() {
    // With the rows of OptionBase and ObsoleteGlobal swapped, i = 1 would find the id 2 and the
    // build would stop at the assertion below.
    for (size_t i = 0; i < kCount; ++i)
        if (static_cast<size_t>(kInspections[i].id) != i) return false;
    return true;
}
static_assert(table_in_order(), "kInspections must list the inspections in the order of Id");

// A plain index instead of a search, which holds only because table_in_order has passed. The id
// must be a real inspection: count_ lies one past the end.
constexpr const Info &info(Id id) { return kInspections[static_cast<size_t>(id)]; }

} // namespace tarnock::check
