// The names of the VB6 runtime and the VBA library that a program uses
// without declaring them: one table, looked up without regard to case.
#include <array>
#include <cstdint>
#include <string_view>

#include "builtins.hpp"
#include "tarnock/bytes.hpp"
#include "tarnock/vb.hpp"

namespace tarnock::vb {
namespace {

struct Builtin {
    std::string_view name;
    uint8_t what;
};

constexpr uint8_t F = kBuiltinName;    // a function, statement or constant
constexpr uint8_t O = kBuiltinObject;  // an object: its members are builtin too
constexpr uint8_t T = kBuiltinType;    // a class or control type, for As
constexpr uint8_t M = kBuiltinMember;  // a member of Form and UserControl, in their modules
constexpr uint8_t C = kBuiltinCompile; // a constant of #If
constexpr uint8_t L = kBuiltinLibrary; // a library name: VB.TextBox, VBA.Len

constexpr Builtin kBuiltins[] = {
    // VBA functions and statements.
    {"Abs", F},
    {"AppActivate", F},
    {"Array", F},
    {"Asc", F},
    {"AscB", F},
    {"AscW", F},
    {"Atn", F},
    {"Beep", F},
    {"CallByName", F},
    {"CBool", F},
    {"CByte", F},
    {"CCur", F},
    {"CDate", F},
    {"CDbl", F},
    {"CDec", F},
    {"ChDir", F},
    {"ChDrive", F},
    {"Choose", F},
    {"Chr", F},
    {"ChrB", F},
    {"ChrW", F},
    {"CInt", F},
    {"CLng", F},
    {"Command", F},
    {"Cos", F},
    {"CreateObject", F},
    {"CSng", F},
    {"CStr", F},
    {"CurDir", F},
    {"CVar", F},
    {"CVErr", F},
    {"DateAdd", F},
    {"DateDiff", F},
    {"DatePart", F},
    {"DateSerial", F},
    {"DateValue", F},
    {"Day", F},
    {"DDB", F},
    {"DeleteSetting", F},
    {"Dir", F},
    {"DoEvents", F},
    {"Environ", F},
    {"EOF", F},
    {"Exp", F},
    {"FileAttr", F},
    {"FileCopy", F},
    {"FileDateTime", F},
    {"FileLen", F},
    {"Filter", F},
    {"Fix", F},
    {"Format", F},
    {"FormatCurrency", F},
    {"FormatDateTime", F},
    {"FormatNumber", F},
    {"FormatPercent", F},
    {"FreeFile", F},
    {"FV", F},
    {"GetAllSettings", F},
    {"GetAttr", F},
    {"GetObject", F},
    {"GetSetting", F},
    {"Hex", F},
    {"Hour", F},
    {"IIf", F},
    {"IMEStatus", F},
    {"InputBox", F},
    {"InStr", F},
    {"InStrB", F},
    {"InStrRev", F},
    {"Int", F},
    {"IPmt", F},
    {"IRR", F},
    {"IsArray", F},
    {"IsDate", F},
    {"IsEmpty", F},
    {"IsError", F},
    {"IsMissing", F},
    {"IsNull", F},
    {"IsNumeric", F},
    {"IsObject", F},
    {"Join", F},
    {"Kill", F},
    {"LBound", F},
    {"LCase", F},
    {"Left", F},
    {"LeftB", F},
    {"Len", F},
    {"LenB", F},
    {"Load", F},
    {"LoadPicture", F},
    {"LoadResData", F},
    {"LoadResPicture", F},
    {"LoadResString", F},
    {"Loc", F},
    {"LOF", F},
    {"Log", F},
    {"LTrim", F},
    {"Mid", F},
    {"MidB", F},
    {"Minute", F},
    {"MIRR", F},
    {"MkDir", F},
    {"Month", F},
    {"MonthName", F},
    {"MsgBox", F},
    {"Now", F},
    {"NPer", F},
    {"NPV", F},
    {"Oct", F},
    {"Partition", F},
    {"Pmt", F},
    {"PPmt", F},
    {"PV", F},
    {"QBColor", F},
    {"Randomize", F},
    {"Rate", F},
    {"Replace", F},
    {"Reset", F},
    {"RGB", F},
    {"Right", F},
    {"RightB", F},
    {"RmDir", F},
    {"Rnd", F},
    {"Round", F},
    {"RTrim", F},
    {"SavePicture", F},
    {"SaveSetting", F},
    {"Second", F},
    {"SendKeys", F},
    {"SetAttr", F},
    {"Sgn", F},
    {"Shell", F},
    {"Sin", F},
    {"SLN", F},
    {"Space", F},
    {"Spc", F},
    {"Split", F},
    {"Sqr", F},
    {"Str", F},
    {"StrComp", F},
    {"StrConv", F},
    {"StrReverse", F},
    {"Switch", F},
    {"SYD", F},
    {"Tab", F},
    {"Tan", F},
    {"Time", F},
    {"Timer", F},
    {"TimeSerial", F},
    {"TimeValue", F},
    {"Trim", F},
    {"TypeName", F},
    {"UBound", F},
    {"UCase", F},
    {"Unload", F},
    {"Val", F},
    {"VarPtr", F},
    {"StrPtr", F},
    {"ObjPtr", F},
    {"VarType", F},
    {"Weekday", F},
    {"WeekdayName", F},
    {"Year", F},
    {"SavePicture", F},
    {"Erl", F},
    // Objects of the runtime.
    {"App", O},
    {"Clipboard", O},
    {"Debug", O},
    {"Err", O},
    {"Forms", O},
    {"Printer", O},
    {"Printers", O},
    {"Screen", O},
    {"Licenses", O},
    {"Global", O},
    // Libraries.
    {"VB", L},
    {"VBA", L},
    {"VBRUN", L},
    {"stdole", L},
    // Classes and the intrinsic controls.
    {"Collection", T},
    {"ErrObject", T},
    {"StdFont", T},
    {"StdPicture", T},
    {"IUnknown", T},
    {"Form", T},
    {"MDIForm", T},
    {"UserControl", T},
    {"PropertyPage", T},
    {"Control", T},
    {"Controls", T},
    {"TextBox", T},
    {"Label", T},
    {"CommandButton", T},
    {"CheckBox", T},
    {"OptionButton", T},
    {"Frame", T},
    {"ListBox", T},
    {"ComboBox", T},
    {"HScrollBar", T},
    {"VScrollBar", T},
    {"PictureBox", T},
    {"Image", T},
    {"Shape", T},
    {"Data", T},
    {"DriveListBox", T},
    {"DirListBox", T},
    {"FileListBox", T},
    {"OLE", T},
    {"Menu", T},
    {"Picture", T | M},
    {"Font", T | M},
    {"DataObject", T},
    {"Printer", O | T},
    // Members of Form and UserControl, used plain in their modules.
    {"ActiveControl", M},
    {"AutoRedraw", M},
    {"BackColor", M},
    {"BorderStyle", M},
    {"Caption", M},
    {"Circle", M},
    {"Cls", M},
    {"ControlBox", M},
    {"CurrentX", M},
    {"CurrentY", M},
    {"Enabled", M},
    {"FontBold", M},
    {"FontName", M},
    {"FontSize", M},
    {"ForeColor", M},
    {"Height", M},
    {"Hide", M},
    {"hDC", M},
    {"hWnd", M},
    {"Icon", M},
    {"KeyPreview", M},
    {"Left", F | M},
    {"MousePointer", M},
    {"Move", M},
    {"Name", M},
    {"Parent", M},
    {"Point", M},
    {"PopupMenu", M},
    {"PSet", M},
    {"Refresh", M},
    {"ScaleHeight", M},
    {"ScaleMode", M},
    {"ScaleWidth", M},
    {"SetFocus", M},
    {"Show", M},
    {"Tag", M},
    {"TextHeight", M},
    {"TextWidth", M},
    {"Top", M},
    {"Visible", M},
    {"Width", M},
    {"WindowState", M},
    {"ZOrder", M},
    {"Extender", M},
    {"Ambient", M},
    {"PropertyChanged", M},
    {"CanPropertyChange", M},
    {"UserControl", T | M},
    {"MaskPicture", M},
    {"BackStyle", M},
    {"hWndParent", M},
    // Constants of conditional compilation.
    {"Win16", C},
    {"Win32", C},
    {"Win64", C},
    {"VBA6", C},
    {"VBA7", C},
    {"Mac", C},
};

// A slot of the lookup table: a name of the table, once, with what every
// entry of that name (in any case) makes it; an empty name is a free slot.
struct Slot {
    std::string_view name;
    uint64_t hash = 0;
    uint8_t what = 0;
};

constexpr size_t kSlots = [] {
    size_t n = 1;
    while (n < 2 * std::size(kBuiltins))
        n *= 2;
    return n;
}();

// Open addressing over the folded name's hash: a lookup ends at the name's
// slot or at a free one, and compares bytes once for a slot of its hash.
const std::array<Slot, kSlots> &table() {
    static const std::array<Slot, kSlots> t = [] {
        std::array<Slot, kSlots> slots{};
        for (const Builtin &b : kBuiltins) {
            const uint64_t h = builtin_hash(b.name);
            for (size_t k = h & (kSlots - 1);; k = (k + 1) & (kSlots - 1)) {
                Slot &s = slots[k];
                if (s.name.empty()) {
                    s = Slot{b.name, h, b.what};
                    break;
                }
                if (s.hash == h && same_name(s.name, b.name)) {
                    s.what |= b.what;
                    break;
                }
            }
        }
        return slots;
    }();
    return t;
}

} // namespace

uint8_t builtin_kind(std::string_view name, uint64_t hash) {
    uint8_t what = 0;
    const std::array<Slot, kSlots> &slots = table();
    for (size_t k = hash & (kSlots - 1);; k = (k + 1) & (kSlots - 1)) {
        const Slot &s = slots[k];
        if (s.name.empty()) break;
        if (s.hash == hash && same_name(s.name, name)) {
            what = s.what;
            break;
        }
    }
    // The constants of VB and VBA: vbCrLf, vbKeyReturn, vbYes, ...
    if (name.size() > 2 && (name[0] == 'v' || name[0] == 'V') &&
        (name[1] == 'b' || name[1] == 'B') && name[2] >= 'A' && name[2] <= 'Z')
        what |= kBuiltinName;
    return what;
}

uint8_t builtin_kind(std::string_view name) { return builtin_kind(name, builtin_hash(name)); }

bool builtin_name(std::string_view name) {
    return (builtin_kind(name) & (kBuiltinName | kBuiltinObject | kBuiltinType)) != 0;
}

} // namespace tarnock::vb
