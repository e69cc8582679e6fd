#include "input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output.hpp"
#include "simd/bytes.hpp"
#include "tarnock/bytes.hpp"
#include "tarnock/vb/files.hpp"

namespace tarnock::cli {

namespace {

constexpr size_t kBinaryProbe = 8192;

} // namespace

LineReader::LineReader() : buffer_(new char[kCapacity]) {}

LineReader::~LineReader() {
    if (own_fd_) ::close(fd_);
}

bool LineReader::open(const std::string &name) {
    if (name == "-") {
        fd_ = 0;
    } else {
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        own_fd_ = true;
        struct stat st;
        if (::fstat(fd_, &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                error_ = std::strerror(EISDIR);
                return false;
            }
            if (S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
        }
    }
    while (end_ < kBinaryProbe && !eof_)
        if (!fill()) return false;
    binary_ = std::memchr(buffer_.get(), 0, std::min(end_, kBinaryProbe)) != nullptr;
    bom_ = end_ >= 3 && std::memcmp(buffer_.get(), "\xEF\xBB\xBF", 3) == 0;
    begin_ = bom_ ? 3 : 0;
    return true;
}

// Reads more bytes after those not yet handed out, moving them to the front.
bool LineReader::fill() {
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        lines_end_ -= std::min(lines_end_, begin_);
        begin_ = 0;
    }
    for (;;) {
        const size_t room = kCapacity - end_;
        const ssize_t n = ::read(fd_, buffer_.get() + end_, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        read_ += static_cast<uint64_t>(n);
        // A regular file read short of the room, to the size it had when
        // opened, is read to its end: the read of nothing that would say so
        // is spared. A file that grew, or gave less than its size, reads on.
        if (n == 0 || (static_cast<size_t>(n) < room && read_ == size_)) eof_ = true;
        // The last line end among the bytes just read, if any.
        const auto *read = reinterpret_cast<const uint8_t *>(buffer_.get() + end_);
        if (const size_t last = simd::last_plus_one(read, static_cast<size_t>(n), '\n'))
            lines_end_ = end_ + last;
        end_ += static_cast<size_t>(n);
        return true;
    }
}

bool LineReader::next_from_here(Line &line) {
    for (;;) {
        const char *base = buffer_.get();
        const void *lf = std::memchr(base + begin_, '\n', end_ - begin_);
        if (lf != nullptr || (eof_ && begin_ < end_)) {
            const size_t stop =
                lf ? static_cast<size_t>(static_cast<const char *>(lf) - base) : end_;
            std::string_view text(base + begin_, stop - begin_);
            line.end = lf ? std::string_view("\n") : std::string_view();
            if (lf && !text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                line.end = "\r\n";
            }
            line.first_piece = !in_piece_;
            if (line.first_piece) ++number_;
            line.number = number_;
            line.too_long = in_piece_ || text.size() > kMaxLength;
            line.last_piece = true;
            line.text = text;
            in_piece_ = false;
            begin_ = lf ? stop + 1 : end_;
            return true;
        }
        if (eof_) return false;
        if (begin_ == 0 && end_ == kCapacity) {
            // A line longer than the buffer: hand out what is here as a
            // piece, keeping a CR back in case an LF follows it.
            size_t n = end_;
            if (base[n - 1] == '\r') --n;
            line.first_piece = !in_piece_;
            if (line.first_piece) ++number_;
            line.number = number_;
            line.too_long = true;
            line.last_piece = false;
            line.text = std::string_view(base, n);
            line.end = {};
            in_piece_ = true;
            begin_ = n;
            return true;
        }
        if (!fill()) return false;
    }
}

std::string_view LineReader::whole_lines() const {
    if (in_piece_ || lines_end_ <= begin_) return {};
    return {buffer_.get() + begin_, lines_end_ - begin_};
}

void expand_paths(const std::vector<std::string> &paths, std::vector<std::string> &out) {
    if (paths.empty()) out.push_back("-");
    out.insert(out.end(), paths.begin(), paths.end());
}

bool read_as_binary(const LineReader &reader, const std::string &name, bool text) {
    return !text && (reader.binary() || vb::binary_file(name));
}

} // namespace tarnock::cli
