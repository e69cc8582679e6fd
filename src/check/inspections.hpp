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

enum class Severity : uint8_t { error, warning, suggestion, hint };
inline constexpr std::array<std::string_view, 4> kSeverityNames{"error", "warning", "suggestion",
                                                                "hint"};
constexpr std::string_view severity_name(Severity s) {
    return kSeverityNames[static_cast<size_t>(s)];
}

// What an inspection reads: one module's lines and statements, or (once the
// binding model is there) the declarations and uses bound to each other.
enum class Needs : uint8_t { module, bindings };

// One per inspection, in the order of kInspections.
enum class Id : uint16_t {
    OptionExplicit,
    OptionBase,
    ObsoleteGlobal,
    ObsoleteLetStatement,
    ObsoleteCallStatement,
    ObsoleteCommentSyntax,
    ObsoleteTypeHint,
    ObsoleteWhileWendStatement,
    ObsoleteErrorSyntax,
    DefTypeStatement,
    ModuleScopeDimKeyword,
    MultipleDeclarations,
    ImplicitPublicMember,
    ImplicitByRefModifier,
    ImplicitVariantReturnType,
    VariableTypeNotDeclared,
    ImplicitlyTypedConst,
    EmptyIfBlock,
    EmptyElseBlock,
    EmptyCaseBlock,
    EmptyForLoopBlock,
    EmptyForEachBlock,
    EmptyDoWhileBlock,
    EmptyWhileWendBlock,
    EmptyMethod,
    EmptyModule,
    EmptyStringLiteral,
    StopKeyword,
    StepIsNotSpecified,
    StepOneIsRedundant,
    LineContinuationBetweenKeywords,
    OnLocalError,
    UnhandledOnErrorResumeNext,
    MultilineParameter,
    NegativeLineNumber,
    EndKeyword,
    ObsoleteGoSubStatement,
    count_,
};
inline constexpr size_t kCount = static_cast<size_t>(Id::count_);

struct Info {
    Id id;
    std::string_view name;
    Severity severity;
    Needs needs;
    bool fix;                 // has a fix that keeps what the program does
    std::string_view message; // "{}" stands for the thing found
    std::string_view description;
};

using enum Severity;
inline constexpr Needs kModule = Needs::module;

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
    {Id::MultipleDeclarations, "MultipleDeclarations", suggestion, kModule, false,
     "'{}' is declared in one statement with other names",
     "Several names in one Dim invite the mistake of Dim a, b As Long, where only b is a Long. "
     "Declare each name in a statement of its own."},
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
}};

// Every entry stands at its own Id's place.
consteval bool table_in_order() {
    for (size_t i = 0; i < kCount; ++i)
        if (static_cast<size_t>(kInspections[i].id) != i) return false;
    return true;
}
static_assert(table_in_order(), "kInspections must list the inspections in the order of Id");

constexpr const Info &info(Id id) { return kInspections[static_cast<size_t>(id)]; }

} // namespace tarnock::check
