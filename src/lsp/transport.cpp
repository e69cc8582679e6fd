/*
 * Turns a byte stream into JSON-RPC messages and back. Framer::next pulls bytes through one
 * buffer, which fill() reloads only once it is used up, takes the header line by line and then
 * copies the body out; parse_message sorts that body into a request, a notification, a response or
 * one of two kinds of error. A refused body leaves its length in skip_, and the following next()
 * throws those bytes away before it looks for a header. Writer goes the other way, putting a
 * header before the serialised message and writing both under a mutex.
 */
#include "transport.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

#include "tarnock/bytes.hpp"

namespace tarnock::lsp {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool same_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(static_cast<uint8_t>(a[i])) != ascii_lower(static_cast<uint8_t>(b[i])))
            return false;
    return true;
}

// A decimal number, saturating at SIZE_MAX; false when it is not one.
bool decimal(std::string_view s, size_t &out) {
    // Without this an empty value, as in "Content-Length:", would pass as 0.
    if (s.empty()) return false;
    size_t n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        const size_t d = static_cast<size_t>(c - '0');
        // Tested before multiplying, so that n * 10 + d cannot wrap; once n is SIZE_MAX, further
        // digits leave it there. A length too long for size_t thus ends up over kMaxBody and not
        // as some small number.
        n = n > (SIZE_MAX - d) / 10 ? SIZE_MAX : n * 10 + d;
    }
    out = n;
    return true;
}

bool valid_id(const json &id) { return id.is_string() || id.is_number_integer(); }

} // namespace

long FdSource::read(char *into, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, into, size);
        // A signal that interrupts the read is not the end of the input, which is what fill()
        // would take the -1 for.
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

long MemorySource::read(char *into, size_t size) {
    const size_t n = std::min(size, rest_.size());
    std::copy_n(rest_.data(), n, into);
    rest_.remove_prefix(n);
    return static_cast<long>(n);
}

bool Framer::fill() {
    if (at_ < have_) return true;
    const long n = source_.read(buffer_.get(), kBuffer);
    at_ = 0;
    // An error counts as the end of the input; cast as it is, -1 would become a huge size.
    have_ = n > 0 ? static_cast<size_t>(n) : 0;
    return have_ > 0;
}

bool Framer::header_line(std::string &line, bool &overlong) {
    line.clear();
    overlong = false;
    bool any = false;
    for (;;) {
        // Input that ends inside a line still yields the part that was read; false comes only when
        // there was nothing.
        if (!fill()) return any;
        any = true;
        const char *begin = buffer_.get() + at_;
        const char *end = buffer_.get() + have_;
        const char *lf = static_cast<const char *>(std::memchr(begin, '\n', end - begin));
        const char *stop = lf ? lf : end;
        // Bytes past kMaxHeader are dropped, but at_ still moves over them, so the line is
        // followed to its LF in bounded memory.
        const size_t room = kMaxHeader - std::min(kMaxHeader, line.size());
        const size_t n = static_cast<size_t>(stop - begin);
        if (n > room) overlong = true;
        line.append(begin, std::min(n, room));
        at_ += n;
        if (lf) {
            ++at_;
            // The CR is looked for in the gathered line, since it and the LF can come from
            // different loads of the buffer. In an overlong line the last byte kept is not the
            // line's end, so it stays.
            if (!line.empty() && line.back() == '\r' && !overlong) line.pop_back();
            return true;
        }
    }
}

bool Framer::skip(size_t n) {
    while (n > 0) {
        if (!fill()) return false;
        const size_t k = std::min(n, have_ - at_);
        at_ += k;
        n -= k;
    }
    return true;
}

Frame Framer::next(std::string &body) {
    body.clear();
    if (skip_ > 0) {
        const size_t n = std::exchange(skip_, 0);
        if (!skip(n)) return Frame::truncated;
    }
    std::string line;
    size_t total = 0, length = 0;
    bool started = false, too_big = false, bad = false, have_length = false;
    for (;;) {
        bool overlong = false;
        if (!header_line(line, overlong)) return started ? Frame::truncated : Frame::end;
        if (line.empty() && !overlong) {
            if (!started) continue; // blank lines between messages
            break;
        }
        started = true;
        total += line.size() + 2;
        if (overlong || total > kMaxHeader) too_big = true;
        // A cut line is not parsed, but the header is read on to its blank line: a Content-Length
        // in another line still tells how much body to skip.
        if (overlong) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            bad = true;
            continue;
        }
        const std::string_view name = trimmed(std::string_view(line).substr(0, colon));
        const std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
        if (!same_folded(name, "Content-Length")) continue;
        size_t n;
        // A repeated length is accepted when it agrees; 10 and then 12 spoil the header.
        if (!decimal(value, n) || (have_length && n != length)) {
            bad = true;
            continue;
        }
        length = n;
        have_length = true;
    }
    // With no usable length the body's end is unknown, so skip_ stays 0 and the next call reads on
    // right after the blank line.
    if (!have_length || bad) return too_big ? Frame::header_too_big : Frame::bad_header;
    if (too_big || length > kMaxBody) {
        skip_ = length;
        return too_big ? Frame::header_too_big : Frame::body_too_big;
    }
    body.resize(length);
    size_t got = 0;
    while (got < length) {
        if (!fill()) {
            body.clear();
            return Frame::truncated;
        }
        const size_t k = std::min(length - got, have_ - at_);
        std::copy_n(buffer_.get() + at_, k, body.data() + got);
        at_ += k;
        got += k;
    }
    return Frame::message;
}

Message parse_message(std::string_view body) {
    Message m;
    // The last argument turns exceptions off: malformed text gives a discarded value instead.
    json value = json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded()) {
        m.kind = MessageKind::parse_error;
        m.error = "the message is not JSON";
        return m;
    }
    m.kind = MessageKind::invalid_request;
    if (!value.is_object()) {
        m.error = "the message is not a JSON object";
        return m;
    }
    const auto id = value.find("id");
    // Taken before the other checks, so that an invalid request still carries its id when that id
    // is usable.
    if (id != value.end() && valid_id(*id)) m.id = *id;
    const auto version = value.find("jsonrpc");
    if (version == value.end() || *version != "2.0") {
        m.error = "the message is not JSON-RPC 2.0";
        return m;
    }
    const auto method = value.find("method");
    if (method == value.end()) {
        // The id has to be present but may be null, in which case m.id stays null.
        if (id != value.end() && (value.contains("result") || value.contains("error"))) {
            m.kind = MessageKind::response;
            m.value = std::move(value);
        } else {
            m.error = "the message has no method";
        }
        return m;
    }
    if (!method->is_string()) {
        m.error = "the method is not a string";
        return m;
    }
    if (id != value.end() && !valid_id(*id)) {
        m.error = "the id is neither a number nor a string";
        return m;
    }
    // A null params is taken as none: Emacs's jsonrpc sends `"params": null`
    // for shutdown and exit.
    const auto params = value.find("params");
    if (params != value.end() && !params->is_null() && !params->is_object() &&
        !params->is_array()) {
        m.error = "the params are neither an object nor an array";
        return m;
    }
    m.method = method->get<std::string>();
    if (params != value.end() && !params->is_null()) m.params = std::move(*params);
    m.kind = id == value.end() ? MessageKind::notification : MessageKind::request;
    return m;
}

void Writer::send(const json &message) {
    // With the replace handler, a string that is not valid UTF-8 gets replacement characters; the
    // default handler would throw.
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    frame += body;
    // Held for the whole frame, so that frames from two threads cannot mix. An override of
    // write_all runs under this lock and must not call send() or failed() on the same Writer.
    std::lock_guard lock(mutex_);
    // A failed write may have left part of a frame behind, and a reader would take the next frame
    // for the rest of it.
    if (failed_) return;
    if (!write_all(frame)) failed_ = true;
}

bool Writer::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

bool Writer::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace tarnock::lsp
