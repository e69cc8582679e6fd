// Output of the tarnock command: one buffered writer on standard output whose
// every write is checked.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnock::cli {

class Output {
  public:
    // Bytes as they stand. The common case, a few bytes that fit, is a copy
    // into the buffer made where the call stands.
    void write(std::string_view bytes) {
        if (bytes.empty()) return;
        if (bytes.size() > kSize - used_) return write_long(bytes);
        std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    void put(char c) {
        if (used_ == kSize) flush();
        buffer_[used_++] = c;
    }
    void number(size_t n);
    // Source text: as it stands, or with bytes 0x80-0xFF read as Windows-1252
    // and written as UTF-8 when utf8() is on.
    void text(std::string_view bytes) {
        if (utf8_)
            text_utf8(bytes);
        else
            write(bytes);
    }
    void set_utf8(bool on) { utf8_ = on; }
    bool utf8() const { return utf8_; }
    // Appends what is written to `to` instead of writing it to standard
    // output (null: standard output again); flush() first.
    void divert(std::string *to) { into_ = to; }

    // Writes out what is buffered. A failed write ends the program: a broken
    // pipe quietly, as SIGPIPE would; any other error with
    // "tarnock: write error: REASON" and exit status 2.
    void flush();
    // When standard output is a pipe, asks for room for 1 MB in it, so that
    // a large output is written in fewer turns with its reader.
    void widen_pipe();

  private:
    static constexpr size_t kSize = 64 * 1024;
    void write_through(const char *bytes, size_t n);
    void write_long(std::string_view bytes);
    void text_utf8(std::string_view bytes);
    char buffer_[kSize]{};
    size_t used_ = 0;
    bool utf8_ = false;
    std::string *into_ = nullptr;
};

// Bytes made apart from standard output, to be written later in their place;
// written to through a pointer, so that a line is made with no call per
// piece.
class Buffer {
  public:
    // Where at least `n` more bytes can be written; commit() says where they
    // end.
    char *room(size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    void commit(const char *end) { size_ = static_cast<size_t>(end - data_.get()); }
    void append(std::string_view bytes);
    std::string_view view() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }

  private:
    void grow(size_t n);
    std::unique_ptr<char[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

// Copies `bytes` to `at`, a short run without a call (in pieces that may
// overlap, never reading past its end); returns the end of the copy.
inline char *put_bytes(char *at, std::string_view bytes) {
    const size_t n = bytes.size();
    const char *from = bytes.data();
    if (n > 64) {
        std::memcpy(at, from, n);
    } else if (n > 16) {
        for (size_t i = 0; i + 16 < n; i += 16)
            std::memcpy(at + i, from + i, 16);
        std::memcpy(at + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(at, from, 8);
        std::memcpy(at + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(at, from, 4);
        std::memcpy(at + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        at[0] = from[0];
        at[n / 2] = from[n / 2];
        at[n - 1] = from[n - 1];
    }
    return at + n;
}

inline void Buffer::append(std::string_view bytes) {
    put_bytes(room(bytes.size()), bytes);
    size_ += bytes.size();
}

// The decimal digits of n written at `at`, two at a time; returns the end of
// them.
[[gnu::always_inline]] inline char *put_number(char *at, uint64_t n) {
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324"
                                     "25262728293031323334353637383940414243444546474849"
                                     "50515253545556575859606162636465666768697071727374"
                                     "75767778798081828384858687888990919293949596979899";
    // The digits counted from the bits: about log10(2) digits a bit, then
    // one less where n is below the power of ten that estimate reaches.
    static constexpr uint64_t kPowers[20] = {1,
                                             10,
                                             100,
                                             1000,
                                             10000,
                                             100000,
                                             1000000,
                                             10000000,
                                             100000000,
                                             1000000000,
                                             10000000000,
                                             100000000000,
                                             1000000000000,
                                             10000000000000,
                                             100000000000000,
                                             1000000000000000,
                                             10000000000000000,
                                             100000000000000000,
                                             1000000000000000000,
                                             10000000000000000000u};
    if (n < 10000) {
        // Most numbers (line numbers, columns): v / 100 by a multiplication
        // exact below 43,699, then one or two pairs.
        const auto v = static_cast<uint32_t>(n);
        const uint32_t hi = v * 5243 >> 19, lo = v - hi * 100;
        if (v >= 1000) {
            std::memcpy(at, kPairs + 2 * hi, 2);
            std::memcpy(at + 2, kPairs + 2 * lo, 2);
            return at + 4;
        }
        if (v >= 100) {
            at[0] = static_cast<char>('0' + hi);
            std::memcpy(at + 1, kPairs + 2 * lo, 2);
            return at + 3;
        }
        if (v >= 10) {
            std::memcpy(at, kPairs + 2 * v, 2);
            return at + 2;
        }
        at[0] = static_cast<char>('0' + v);
        return at + 1;
    }
    const auto estimate = static_cast<size_t>(std::bit_width(n | 1) * 1233) >> 12;
    const size_t digits = estimate + 1 - ((n | 1) < kPowers[estimate] ? 1 : 0);
    char *const end = at + digits;
    char *p = end;
    while (n >= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10) {
        std::memcpy(p - 2, kPairs + 2 * n, 2);
    } else {
        p[-1] = static_cast<char>('0' + n);
    }
    return end;
}

// Copies `bytes` to `at` sixteen at a time, reading up to 15 bytes past
// their end and writing as many past the copy's (the caller has them both);
// returns the end of the copy.
inline char *put_padded(char *at, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); i += 16)
        std::memcpy(at + i, bytes.data() + i, 16);
    return at + bytes.size();
}

// Bytes kept with at least kSlack readable bytes after each run, so that a
// run is copied in 16-byte pieces (short runs, many times over) rather than
// through a call: put() writes up to kSlack bytes past the run's end, which
// the writer makes room for.
class PaddedRuns {
  public:
    static constexpr size_t kSlack = 64;
    // Keeps the bytes of `parts` one after the other as one run; returns its
    // number.
    uint32_t add(std::initializer_list<std::string_view> parts) {
        const size_t at = bytes_.size();
        for (std::string_view part : parts)
            bytes_.append(part);
        runs_.push_back({at, bytes_.size() - at});
        bytes_.append(kSlack, '\0');
        return static_cast<uint32_t>(runs_.size() - 1);
    }
    void clear() {
        bytes_.clear();
        runs_.clear();
    }
    size_t size(uint32_t run) const { return runs_[run].size; }
    // Copies the run to `at` (with room for size(run) + kSlack bytes);
    // returns the end of the copy.
    char *put(char *at, uint32_t run) const {
        const Run r = runs_[run];
        const char *from = bytes_.data() + r.at;
        // Most runs (a file's name and ":") are under 64 bytes: four pieces
        // whatever their length, then the rest of a longer one.
        for (size_t i = 0; i < 64; i += 16)
            std::memcpy(at + i, from + i, 16);
        if (r.size > 64) put_padded(at + 64, std::string_view(from + 64, r.size - 64));
        return at + r.size;
    }

  private:
    struct Run {
        size_t at, size;
    };
    std::string bytes_;
    std::vector<Run> runs_;
};

// The one writer on standard output, and the writer out() gives on each
// thread: that one, or one whose output a worker keeps to be written later.
extern Output standard_output;
extern constinit thread_local Output *thread_output;
inline Output &out() { return *thread_output; }

// One line on stderr, "tarnock: MESSAGE", after what standard output holds so
// far, so that the two come in order.
void error_line(std::string_view message);
// An error in the command line: its "tarnock: MESSAGE" line, then the line
// "Run with --help for more information.", as grep points to its --help.
void usage_error(std::string_view message);
// Whole lines on stderr as they stand, in the same way.
void message(std::string_view lines);
// While set on a thread, the messages of error_line() and message() made on
// it are appended to `to` instead, to be printed later in their place.
void divert_messages(std::string *to);

// Windows-1252 byte b (0x80-0xFF) as UTF-8, appended to `to`; the five bytes
// Windows-1252 leaves undefined are the C1 controls of the same number.
void cp1252_to_utf8(unsigned char b, std::string &to);
// Source bytes appended as out().text() writes them: as they stand, or with
// `utf8` each byte 0x80-0xFF as its Windows-1252 character in UTF-8.
void append_source_text(std::string_view bytes, bool utf8, std::string &to);

// UTF-8 text whose characters are all U+0000-U+00FF as the Windows-1252
// bytes of the same numbers (the Latin-1 letters); empty when it is not.
std::string latin1_from_utf8(std::string_view text);

// A JSON string of Windows-1252 text.
void json_text(std::string_view bytes, std::string &to);
// A JSON string of a file name: as it stands when it is valid UTF-8, else
// read as Windows-1252.
void json_name(std::string_view name, std::string &to);

} // namespace tarnock::cli
