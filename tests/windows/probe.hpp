// A copy of the running test program in --probe mode, its standard output on
// a pipe: the Windows tests' way to run a second process that loads the DLL.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tarnock::test {

inline std::string self_path() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, n);
}

// A copy of this program in --probe mode, its standard output on a pipe.
class Probe {
  public:
    explicit Probe(const std::string &arguments) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&read_, &write, &inherit, 0)) return;
        SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::string command = "\"" + self_path() + "\" --probe " + arguments;
        PROCESS_INFORMATION info{};
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &startup, &info)) {
            process_ = info.hProcess;
            CloseHandle(info.hThread);
        }
        CloseHandle(write);
    }
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;
    ~Probe() {
        if (process_) {
            if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 9);
            CloseHandle(process_);
        }
        if (read_) CloseHandle(read_);
    }

    bool started() const { return process_ != nullptr; }

    // Ends the process at once: no DLL of it is told that it unloads.
    bool kill() {
        return TerminateProcess(process_, 9) &&
               WaitForSingleObject(process_, 60000) == WAIT_OBJECT_0;
    }

    // One line of output, without its end; "" at the end of the output.
    std::string line() {
        std::string out;
        for (;;) {
            if (next_ == buffer_.size()) {
                DWORD n = 0;
                buffer_.resize(65536);
                if (!ReadFile(read_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &n,
                              nullptr))
                    n = 0;
                buffer_.resize(n);
                next_ = 0;
                if (n == 0) return out;
            }
            char c = buffer_[next_++];
            if (c == '\n') return out;
            if (c != '\r') out += c;
        }
    }

    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (std::string l = line(); !l.empty(); l = line())
            out.push_back(l);
        return out;
    }

    DWORD exit_code() {
        if (WaitForSingleObject(process_, 60000) != WAIT_OBJECT_0) return 0xDEAD;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

  private:
    HANDLE process_ = nullptr;
    HANDLE read_ = nullptr;
    std::string buffer_;
    size_t next_ = 0;
};

} // namespace tarnock::test
