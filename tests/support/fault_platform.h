#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/forwarding_platform.h"

namespace cbk::testing {

/// The real system with one chosen call made to fail, for running the program's entry
/// in-process under faults. Every open (for reading or appending), read, write, length and
/// lock is counted and recorded with the path of its file; the Nth of them, counted over all
/// kinds or within one kind, fails. There is no seek: reads carry their offset, so a failed
/// read stands for a failed seek as well. It also keeps the console and diagnostic output,
/// pins the year, the current directory and PATH, and tracks the descriptors left open.
class FaultPlatform final : public ForwardingPlatform {
  public:
    enum class CallKind { open, read, write, length, lock };

    /// How a failing write fails: without writing, or after writing its first half (so that
    /// the caller has to undo it), or by writing only the first half and saying so.
    enum class WriteFailure { nothing, halfThenError, shortWrite };

    struct Call {
        CallKind kind;
        std::string path;
    };

    explicit FaultPlatform(std::string workingDirectory, std::string searchPath = "",
                           Platform& base = platform::systemPlatform())
        : ForwardingPlatform(base),
          workingDirectory_(std::move(workingDirectory)),
          searchPath_(std::move(searchPath)) {}

    /// Fails the `n`-th counted call (from 1); 0 fails none.
    void failCall(int n) { failAt_ = n; }
    /// Fails the `n`-th call of `kind` (from 1).
    void failCallOf(CallKind kind, int n) {
        failKind_ = kind;
        failAt_ = n;
    }
    WriteFailure writeFailure = WriteFailure::halfThenError;

    const std::vector<Call>& calls() const { return calls_; }
    /// The call that was made to fail, if it came.
    const std::optional<Call>& failedCall() const { return failed_; }
    std::size_t openDescriptors() const { return open_.size(); }
    std::size_t mostOpenAtOnce() const { return mostOpen_; }
    int closesOfUnopened() const { return closesOfUnopened_; }

    int consoleWrites = 0;

    int openForReading(const char* path) override;
    int openForAppending(const char* path) override;
    std::int64_t readAt(int descriptor, platform::Offset offset, void* buffer,
                        std::size_t count) override;
    std::int64_t write(int descriptor, const void* data, std::size_t count) override;
    platform::Offset fileLength(int descriptor) override;
    bool lockExclusive(int descriptor) override;
    void close(int descriptor) override;

    bool currentDirectory(platform::SystemPath& directory) override;
    std::string_view searchPath() override { return searchPath_; }
    int currentYear() override { return 2026; }
    void writeConsole(std::string_view text) override;
    /// The failed call's error, as the system gives it for such a failure: EACCES for an open,
    /// EIO for a read or a length, ENOSPC for a write, ENOLCK for a lock.
    int lastError() override { return injectedError_ ? injectedError_ : base().lastError(); }

    /// The system's text for the error the failing call of `kind` gives.
    static std::string reasonOf(CallKind kind);

  private:
    /// Records the call; true when it is the one to fail.
    bool counts(CallKind kind, std::string path);
    std::string pathOf(int descriptor) const;
    int opened(int descriptor, const char* path);

    std::string workingDirectory_;
    std::string searchPath_;
    std::optional<CallKind> failKind_;
    int failAt_ = 0;
    int counted_ = 0;
    std::vector<Call> calls_;
    std::optional<Call> failed_;
    std::map<int, std::string> open_;
    std::size_t mostOpen_ = 0;
    int closesOfUnopened_ = 0;
    int injectedError_ = 0;
};

}  // namespace cbk::testing
