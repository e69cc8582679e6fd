/*
 * Collects output in a buffer and sends it on to descriptor 1 or, when one is set, to a string;
 * messages for stderr take a separate path. Bytes that fit stay in the buffer until a flush or an
 * oversized write pushes them out through one function, which ends the process when descriptor 1
 * fails. The output pointer and the message diversion are both per thread, so a thread can
 * redirect its own without touching another's. The rest turns Windows-1252 bytes and UTF-8 names
 * into UTF-8 or JSON strings, appended to a string the caller supplies.
 */
#include "output.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnock::cli {

constinit Output standard_output;
constinit thread_local Output *thread_output = &standard_output;

// Callers get no status back: a failed write to descriptor 1 ends the whole process with status 2,
// whichever thread made it. _Exit runs no destructors or exit handlers, so nothing still buffered
// is written after the failure.
void Output::write_through(const char *bytes, size_t n) {
    if (into_ != nullptr) {
        into_->append(bytes, n);
        return;
    }
    while (n > 0) {
        const ssize_t done = ::write(1, bytes, n);
        if (done < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as EIO, since retrying it could loop forever. A short
        // write only moves the pointer on, and the loop sends the rest.
        if (done <= 0) {
            const int err = done < 0 ? errno : EIO;
            if (err == EPIPE) {
                // The reader has gone: end as the signal would have ended us.
                std::signal(SIGPIPE, SIG_DFL);
                // EPIPE is seen only if SIGPIPE did not already end the process, hence the reset
                // to the default action. The _Exit below covers a blocked signal.
                std::raise(SIGPIPE);
                std::_Exit(2);
            }
            std::fprintf(stderr, "tarnock: write error: %s\n", std::strerror(err));
            std::_Exit(2);
        }
        bytes += done;
        n -= static_cast<size_t>(done);
    }
}

void Output::flush() {
    if (used_ == 0) return; // also keeps a flush before an error line free of writes
    const size_t n = used_;
    used_ = 0;
    write_through(buffer_, n);
}

void Output::widen_pipe() {
#ifdef F_SETPIPE_SZ
    struct stat st;
    if (::fstat(1, &st) == 0 && S_ISFIFO(st.st_mode))
        (void)::fcntl(1, F_SETPIPE_SZ, 1 << 20); // as large as allowed by default; may fail
#endif
}

// Bytes that do not fit in what is left of the buffer.
void Output::write_long(std::string_view bytes) {
    // Earlier bytes must leave first to keep the output in order.
    flush();
    if (bytes.size() >= kSize) {
        write_through(bytes.data(), bytes.size());
        return;
    }
    std::memcpy(buffer_, bytes.data(), bytes.size());
    used_ = bytes.size();
}

void Buffer::grow(size_t n) {
    // At least doubles, and leaves room for n more bytes or 4096, whichever is larger. From empty,
    // n = 10 gives 4096; with 4090 of those used, the next call gives max(8192, 8186) = 8192.
    const size_t capacity = std::max(2 * capacity_, size_ + std::max<size_t>(n, 4096));
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

// Digits are filled in from the back: 407 ends with k = 21 and writes three bytes. The do loop
// makes 0 print as "0", and 24 places hold the 20 digits of the largest 64-bit value.
void Output::number(size_t n) {
    char digits[24];
    size_t k = sizeof digits;
    do {
        digits[--k] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    write(std::string_view(digits + k, sizeof digits - k));
}

// Runs of ASCII are written whole, and only bytes from 0x80 up are converted: 61 E9 62 goes out as
// 61, then C3 A9, then 62.
void Output::text_utf8(std::string_view bytes) {
    size_t plain = 0;
    std::string wide;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) continue;
        write(bytes.substr(plain, i - plain));
        wide.clear();
        cp1252_to_utf8(b, wide);
        write(wide);
        plain = i + 1;
    }
    write(bytes.substr(plain));
}

namespace {
thread_local std::string *diverted = nullptr;
} // namespace

// The string is borrowed, so it must outlive the diversion; null sends this thread's messages to
// stderr again.
void divert_messages(std::string *to) { diverted = to; }

void message(std::string_view lines) {
    if (lines.empty()) return;
    if (diverted != nullptr) {
        diverted->append(lines);
        return;
    }
    // Output produced before the message reaches its destination first.
    out().flush();
    std::fwrite(lines.data(), 1, lines.size(), stderr);
}

void error_line(std::string_view text) {
    std::string line = "tarnock: ";
    line += text;
    line += '\n';
    message(line);
}

void usage_error(std::string_view text) {
    std::string lines = "tarnock: ";
    lines += text;
    lines += "\nRun with --help for more information.\n";
    message(lines);
}

namespace {

// Windows-1252 bytes 0x80-0x9F as Unicode.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes at most three bytes, enough for the table above and for single bytes: 0x20AC becomes E2
// 82 AC.
void utf8(unsigned cp, std::string &to) {
    if (cp < 0x80) {
        to += static_cast<char>(cp);
    } else if (cp < 0x800) {
        to += static_cast<char>(0xC0 | (cp >> 6));
        to += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        to += static_cast<char>(0xE0 | (cp >> 12));
        to += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        to += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The length of the UTF-8 sequence at bytes[i], or 0 when none is there.
size_t utf8_sequence(std::string_view bytes, size_t i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > bytes.size()) return 0;
    unsigned cp = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(bytes[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    // E0 80 80 would decode to 0, which has a shorter form, and ED A0 80 to the surrogate 0xD800;
    // both give 0.
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void json_escape(unsigned char b, std::string &to) {
    if (b == '"' || b == '\\') {
        to += '\\';
        to += static_cast<char>(b);
    } else {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", b);
        to += esc;
    }
}

} // namespace

void cp1252_to_utf8(unsigned char b, std::string &to) {
    // Outside 0x80-0x9F a byte's value is already its code point, so E9 becomes C3 A9, while 80
    // goes through the table.
    utf8(b < 0xA0 && b >= 0x80 ? kCp1252High[b - 0x80] : b, to);
}

void append_source_text(std::string_view bytes, bool utf8, std::string &to) {
    if (!utf8) {
        to.append(bytes);
        return;
    }
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            to += c;
        else
            cp1252_to_utf8(b, to);
    }
}

// Gives an empty string as soon as a character lies above U+00FF or a sequence is malformed, so a
// caller cannot tell that from empty input.
std::string latin1_from_utf8(std::string_view text) {
    std::string bytes;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            bytes += text[i++];
            continue;
        }
        // Two-byte sequences C2 80 to C3 BF are U+0080-U+00FF.
        if (utf8_sequence(text, i) != 2 || b > 0xC3) return {};
        // C3 A9 gives 0xC0 | 0x29 = E9.
        bytes +=
            static_cast<char>((b & 0x03) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
        i += 2;
    }
    return bytes;
}

void json_text(std::string_view bytes, std::string &to) {
    to += '"';
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '"' || b == '\\' || b < 0x20 || b == 0x7F)
            json_escape(b, to);
        else if (b < 0x80)
            to += ch;
        else
            cp1252_to_utf8(b, to);
    }
    to += '"';
}

// The name is scanned in full before anything is appended, so the fallback to Windows-1252 covers
// the whole name, never a part. The bytes E9 63 form no sequence and come out as C3 A9 63.
void json_name(std::string_view name, std::string &to) {
    for (size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        const size_t n = b < 0x80 ? 1 : utf8_sequence(name, i);
        if (n == 0) {
            json_text(name, to);
            return;
        }
        i += n;
    }
    to += '"';
    for (char ch : name) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '"' || b == '\\' || b < 0x20 || b == 0x7F)
            json_escape(b, to);
        else
            to += ch;
    }
    to += '"';
}

} // namespace tarnock::cli
