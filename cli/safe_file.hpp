// A file the tool writes, made safely: a new temporary file beside the target
// (created with O_EXCL under a random name, so nothing planted under a name
// is followed or reused), written, given the target's mode, and renamed over
// the target when complete. A symbolic link at the target is replaced, not
// followed. Until then the temporary file is removed on every error and on
// SIGINT, SIGTERM and SIGHUP; the target stays as it was.
//
// A FIFO or a character device (given directly, or through a symbolic link
// of the user's own or of root, such as /dev/stdout) is written through as
// it is: nothing can be renamed over it.
#pragma once

#include <string>
#include <string_view>

namespace tarnock::cli {

class SafeFile {
  public:
    SafeFile() = default;
    SafeFile(const SafeFile &) = delete;
    SafeFile &operator=(const SafeFile &) = delete;
    // Removes the temporary file if commit() did not put it in place.
    ~SafeFile();

    // Starts writing `target`; 0 or the error number.
    int open(const std::string &target);
    // Buffered; the first error is kept and later writes are dropped.
    void write(std::string_view bytes);
    // Writes out the rest, closes, and renames the temporary file over the
    // target; 0 or the error number (the first one met since open()).
    int commit();

  private:
    int flush();
    void discard();

    std::string target_, temporary_; // temporary_ empty when written through
    std::string buffer_;
    int fd_ = -1;
    int error_ = 0;
};

} // namespace tarnock::cli
