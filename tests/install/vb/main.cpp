// The VB6 model of an installed TARNOCK: a module given as bytes, read with
// ModuleReader, its definitions printed one a line.
#include <iostream>
#include <string_view>

#include <tarnock/vb/lines.hpp>
#include <tarnock/vb/reader.hpp>

namespace vb = tarnock::vb;

// Feeds a small module to ModuleReader one logical line at a time; the reader hands each
// definition to this sink, which prints its position, kind, access and dotted name.
struct Print : vb::Sink {
    void definition(const vb::Definition &d) override {
        std::cout << d.line << ':' << d.column << ' ' << vb::kind_name(d.kind) << ' '
                  << vb::access_name(d.access) << ' ' << d.module << '.'
                  << (d.parent.empty() ? "" : std::string(d.parent) + '.') << d.name << '\n';
    }
    void use(const vb::Use &) override {}
};

int main() {
    // The underscore continues the function header on the next line, so these six lines make five
    // logical ones.
    std::string_view bytes = "Attribute VB_Name = \"Calc\"\r\n"
                             "Private Const Base = 10\r\n"
                             "Public Function Add(ByVal a As Long, _\r\n"
                             "                    ByVal b As Long) As Long\r\n"
                             "    Add = a + b + Base\r\n"
                             "End Function\r\n";
    Print print;
    // Uses are switched off, as the sink does nothing with them.
    vb::ModuleReader reader("calc.bas", {.uses = false}, print);
    vb::for_each_logical_line(bytes, [&](const vb::LogicalLine &line) { reader.line(line); });
    std::cout << vb::kind_letter(vb::module_kind("Form1.frm")) << '\n';
}
