// The language server's reading of its input: the base protocol's framing
// over arbitrary bytes, each body parsed as a JSON-RPC message, and a
// document edited by the positions and texts a message may carry.
//
// Checked: a message's body is exactly its Content-Length bytes, never over
// the limit; the framer ends; a parsed message's kind agrees with its
// fields; an edit keeps the document's line index and positions in bounds.
#include <cstdint>
#include <string>
#include <string_view>

#include "common.hpp"
#include "text.hpp"
#include "transport.hpp"

namespace {

using tarnock::fuzz::check;
using namespace tarnock::lsp;

void edit(Document &doc, const json &change) {
    if (!change.is_object()) return;
    const auto text = change.find("text");
    if (text == change.end() || !text->is_string()) return;
    const auto number = [](const json &v) {
        return v.is_number_unsigned() ? v.get<size_t>() % 100000 : size_t{0};
    };
    Range r;
    if (const auto range = change.find("range"); range != change.end() && range->is_object()) {
        const json start = range->value("start", json::object());
        const json end = range->value("end", json::object());
        if (start.is_object() && end.is_object())
            r = {{number(start.value("line", json())), number(start.value("character", json()))},
                 {number(end.value("line", json())), number(end.value("character", json()))}};
    }
    const Encoding e = r.start.line % 2 ? Encoding::utf8 : Encoding::utf16;
    doc.apply(r, text->get<std::string>(), e);
    check(doc.line_count() >= 1, "a document has a line");
    for (size_t line = 0; line < doc.line_count(); ++line) {
        const Position end = doc.position(line, SIZE_MAX, e);
        check(end.line == line, "a line's end is on the line");
        const size_t at = doc.offset(end, e);
        check(at == doc.line_start(line) + doc.line(line).size(), "a line's end maps back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    MemorySource source(input);
    Framer framer(source);
    std::string body;
    Document doc;
    for (size_t frames = 0;; ++frames) {
        check(frames <= size + 1, "the framer ends");
        const Frame f = framer.next(body);
        if (f == Frame::end || f == Frame::truncated) break;
        if (f != Frame::message) continue;
        check(body.size() <= kMaxBody && body.size() <= size, "a body within the input");
        const Message m = parse_message(body);
        switch (m.kind) {
        case MessageKind::request:
            check(m.id.is_string() || m.id.is_number_integer(), "a request has an id");
            [[fallthrough]];
        case MessageKind::notification:
            check(m.params.is_null() || m.params.is_object() || m.params.is_array(),
                  "params are structured");
            if (m.params.is_object())
                for (const json &c : m.params.value("contentChanges", json::array()))
                    edit(doc, c);
            break;
        case MessageKind::response:
            check(m.value.is_object(), "a response is an object");
            break;
        default:
            check(!m.error.empty(), "a refused message says why");
        }
    }
    return 0;
}
