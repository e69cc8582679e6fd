// Input of the line commands: files read in large blocks and handed out line
// by line, in bounded memory whatever the size of a file or of a line.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnock/bytes.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnock::cli {

// One physical line, or one piece of a line too long for the buffer.
struct Line {
    std::string_view text; // without the line end
    std::string_view end;  // "\r\n", "\n", or "" on a last line without one
    size_t number = 0;     // 1-based
    bool too_long = false; // over 65535 bytes; `text` may then be one piece
    bool first_piece = true;
    bool last_piece = true;
};

class LineReader {
  public:
    LineReader();
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // Opens a file ("-" is standard input) and reads its first block. On
    // failure, false and the reason in error().
    bool open(const std::string &name);
    // A NUL byte among the first 8 KB.
    bool binary() const { return binary_; }
    // The UTF-8 byte-order mark the file begins with, if any; not text.
    std::string_view bom() const { return bom_ ? std::string_view("\xEF\xBB\xBF") : ""; }
    // The next line; false at the end of the file or on a read error.
    bool next(Line &line) {
        // Most lines stand whole in the buffer, and are handed out here.
        if (!in_piece_) {
            const char *const from = buffer_.get() + begin_;
            const char *const lf = line_end(from, buffer_.get() + end_);
            if (lf != nullptr) {
                const bool cr = lf != from && lf[-1] == '\r';
                line.text = std::string_view(from, static_cast<size_t>(lf - from) - (cr ? 1 : 0));
                line.end = cr ? std::string_view("\r\n") : std::string_view("\n");
                line.number = ++number_;
                line.too_long = line.text.size() > kMaxLength;
                line.first_piece = true;
                line.last_piece = true;
                begin_ = static_cast<size_t>(lf + 1 - buffer_.get());
                return true;
            }
        }
        return next_from_here(line);
    }
    // The whole lines read and not yet handed out, each with its line end:
    // what next() would hand out before it reads again. Empty in the middle
    // of a line too long for the buffer.
    std::string_view whole_lines() const;
    // Passes over the first `bytes` of whole_lines(), which end at a line
    // end and hold `lines` line ends, as if next() had handed them out.
    void pass_over(size_t bytes, size_t lines) {
        begin_ += bytes;
        number_ += lines;
    }
    // Why the last open() or next() failed; empty when it did not.
    const std::string &error() const { return error_; }

  private:
    // The first "\n" from `from` to `end`, or null: most lines are short,
    // and a call to memchr() a line costs more than the search.
    static const char *line_end(const char *from, const char *end) {
#if defined(__SSE2__)
        const __m128i lf = _mm_set1_epi8('\n');
        for (; end - from >= 16; from += 16) {
            const auto m = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from)), lf)));
            if (m != 0) return from + std::countr_zero(m);
        }
#endif
        return static_cast<const char *>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
    }
    static constexpr size_t kCapacity = 1 << 20;
    bool fill();
    bool next_from_here(Line &line); // next() where no whole line is in the buffer
    int fd_ = -1;
    bool own_fd_ = false;
    std::unique_ptr<char[]> buffer_;
    size_t begin_ = 0, end_ = 0;
    size_t lines_end_ = 0; // just past the last line end in the buffer
    size_t number_ = 0;
    bool eof_ = false;
    // A regular file's size when opened (else never met), and the bytes read.
    uint64_t size_ = UINT64_MAX, read_ = 0;
    bool in_piece_ = false; // the last line handed out was a piece
    bool binary_ = false;
    bool bom_ = false;
    std::string error_;
};

// Options every line command shares.
struct ReadOptions {
    bool physical = false; // one physical line at a time, no continuations
    bool text = false;     // read binary files as text
};

// The binary-file policy of every command: a file is binary when its name is
// of a binary kind (vb::binary_file) or a NUL stands among its first 8 KB,
// unless `text` (-a, --text) has it read as text.
bool read_as_binary(const LineReader &reader, const std::string &name, bool text);

// The file names that PATHS stand for: no PATH is standard input
// (vb::SourceCollector walks directories and reads projects).
void expand_paths(const std::vector<std::string> &paths, std::vector<std::string> &out);

} // namespace tarnock::cli
