// JSON-RPC 2.0 messages with the Language Server Protocol's base protocol:
// a header of "Name: value" lines ended by CRLF, a blank line, then a body of
// Content-Length bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnock::lsp {

using json = nlohmann::json;

// The limits of a message: a body over kMaxBody bytes, or a header over
// kMaxHeader, is refused and its bytes passed over unread.
inline constexpr size_t kMaxBody = size_t{64} << 20;
inline constexpr size_t kMaxHeader = 8192;

// Where the bytes come from: read() as read(2) has it (0 at the end, -1 on
// an error).
class Source {
  public:
    virtual ~Source() = default;
    virtual long read(char *into, size_t size) = 0;
};

class FdSource : public Source {
  public:
    explicit FdSource(int fd) : fd_(fd) {}
    long read(char *into, size_t size) override;

  private:
    int fd_;
};

class MemorySource : public Source {
  public:
    explicit MemorySource(std::string_view bytes) : rest_(bytes) {}
    long read(char *into, size_t size) override;

  private:
    std::string_view rest_;
};

enum class Frame : uint8_t {
    message,        // `body` holds a message's bytes
    end,            // the input ended (or failed) between messages
    bad_header,     // a header without a usable Content-Length; passed over
    header_too_big, // a header over kMaxHeader; its body is passed over next
    body_too_big,   // a Content-Length over kMaxBody; the body is passed over next
    truncated,      // the input ended inside a message
};

// Cuts the input into messages, reading through a buffer of its own.
class Framer {
  public:
    explicit Framer(Source &source) : source_(source), buffer_(new char[kBuffer]) {}
    // The next message, or what was wrong with it. A refused body is told
    // before its bytes are read, so that the answer does not wait for them.
    // After `end` or `truncated` there is nothing more.
    Frame next(std::string &body);

  private:
    static constexpr size_t kBuffer = 65536;
    bool fill();
    // One header line without its CRLF (a lone LF ends it too), at most
    // kMaxHeader bytes kept; false at the end of the input.
    bool header_line(std::string &line, bool &overlong);
    // Passes over n bytes; false when the input ends first.
    bool skip(size_t n);

    Source &source_;
    std::unique_ptr<char[]> buffer_;
    size_t at_ = 0, have_ = 0;
    size_t skip_ = 0; // the bytes of a refused body, passed over first
};

// What a message is, by its JSON.
enum class MessageKind : uint8_t {
    request,
    notification,
    response,
    parse_error,     // not JSON: answer -32700 with a null id
    invalid_request, // JSON, but no JSON-RPC message: answer -32600
};

struct Message {
    MessageKind kind = MessageKind::invalid_request;
    json id; // a request's or response's id (a number or a string); null if none
    std::string method;
    json params;       // null when absent
    json value;        // the whole message (responses)
    std::string error; // why it is not a message
};

Message parse_message(std::string_view body);

// The JSON-RPC error codes the server answers with.
namespace error_code {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
inline constexpr int server_not_initialized = -32002;
inline constexpr int request_failed = -32803;
inline constexpr int request_cancelled = -32800;
} // namespace error_code

// Writes messages, one at a time from any thread. A failed write is kept:
// failed() then tells, and later writes are not tried.
class Writer {
  public:
    explicit Writer(int fd) : fd_(fd) {}
    virtual ~Writer() = default;
    void send(const json &message);
    bool failed() const;

  protected:
    virtual bool write_all(std::string_view bytes);

  private:
    int fd_;
    mutable std::mutex mutex_;
    bool failed_ = false;
};

} // namespace tarnock::lsp
