/*
 * Converts between the escaped text a user types and the raw bytes it stands for, and reads 16-bit
 * integers from arguments. Decoding stops at the first bad escape with nullopt and a message in
 * the caller's string, which is left untouched on success. Quoting emits only escapes that the
 * decoder accepts, so what stands between the quotes decodes to the same bytes. The functions
 * share no state.
 */
#include "text.hpp"

#include <charconv>
#include <cstdint>

#include "tarnock/bytes.hpp"

namespace tarnock::cli {

std::optional<std::string> unescape(std::string_view text, std::string &error) {
    std::string out;
    // An escape takes at least two characters and yields one byte, so the result never outgrows
    // this.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == text.size()) {
            error = "a backslash ends the string";
            return std::nullopt;
        }
        switch (text[i]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case '0':
            out += '\0';
            break;
        case 'x': {
            unsigned value = 0;
            auto first = text.data() + i + 1;
            auto last = text.data() + std::min(text.size(), i + 3);
            auto [end, ec] = std::from_chars(first, last, value, 16);
            // The digits must fill both places: \x4 at the end of the text fails on the length,
            // \x4g on where parsing stopped.
            if (ec != std::errc() || end != last || last - first != 2) {
                error = "\\x takes two hexadecimal digits";
                return std::nullopt;
            }
            out += static_cast<char>(value);
            // Stops on the second digit; the loop's ++i then steps past it.
            i += 2;
            break;
        }
        default:
            error = std::string("unknown escape \\") + text[i];
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::string> host_string(std::string_view text, std::string &error) {
    auto bytes = unescape(text, error);
    // The limit counts decoded bytes: \x41 is one, not four.
    if (bytes && bytes->size() > tarnock::kMaxLength) {
        error = "string longer than 65535 bytes";
        return std::nullopt;
    }
    return bytes;
}

std::string quote(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char ch : bytes) {
        // Unsigned, so that c >> 4 stays within the hex table for bytes from 0x80 up: 0xE9 gives
        // \xE9.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out += ch;
            } else {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
    out += '"';
    return out;
}

std::optional<int16_t> parse_int16(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text, trailing characters and values too large for int are refused too.
    if (ec != std::errc() || end != text.data() + text.size() || value < -32768 || value > 65535)
        return std::nullopt;
    // 65535 becomes 0xFFFF and so -1; 40000 becomes -25536.
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

} // namespace tarnock::cli
