#pragma once

// Builds under way at once: each in a child process of the test, its output in files, held
// between two of its disk calls until the test lets it go on.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "support/installation.h"

namespace cbk::testing {

/// A child process whose standard output and error go to files of its own.
class Child {
  public:
    /// Runs `body` in the child; its value is the child's exit status.
    Child(const std::filesystem::path& folder, const std::string& name,
          const std::function<int()>& body)
        : out_(folder / (name + "-out")), err_(folder / (name + "-err")) {
        std::fflush(stdout);
        std::fflush(stderr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            if (!std::freopen(out_.c_str(), "w", stdout) ||
                !std::freopen(err_.c_str(), "w", stderr))
                ::_exit(126);
            // Unbuffered, as a program's: the test reads it while the child runs.
            std::setvbuf(stderr, nullptr, _IONBF, 0);
            const int status = body();
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(status);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    /// Its exit status (128 and the signal when one ended it).
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void kill() { ::kill(pid_, SIGKILL); }
    std::string out() const { return readFile(out_); }
    std::string err() const { return readFile(err_); }
    const std::filesystem::path& errFile() const { return err_; }

  private:
    pid_t pid_ = -1;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

/// Whether `file` comes to hold `text` within the bound (a build that never gets there fails
/// the test, not hangs it).
inline bool comesToHold(const std::filesystem::path& file, std::string_view text,
                        std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code error;
        if (std::filesystem::exists(file, error) && readFile(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

/// For a child's hook: says it is held (the file `held` made) and waits until the file `go`
/// is there.
inline void holdUntil(const std::filesystem::path& held, const std::filesystem::path& go) {
    std::FILE* mark = std::fopen(held.c_str(), "w");
    if (mark) std::fclose(mark);
    comesToHold(go, "", std::chrono::seconds(60));
}

}  // namespace cbk::testing
