#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forwarding_platform.h"
#include "support/platform_calls.h"

namespace cbk::testing {

/// The real system, watched and with chosen calls made to fail, for the tests that need real
/// files: the platform layer's, the settings', the White Pages' and whole runs of the program's
/// entry in-process. Every open (for reading or appending), read, write, length, lock,
/// truncate and remove is counted and recorded with the path of its file; the Nth of them, counted
/// over all kinds or within one kind, fails, or every call of a kind does. There is no seek: reads
/// carry their offset, so a failed read stands for a failed seek as well. It keeps the console and
/// diagnostic output instead of printing it, tracks the descriptors left open and the lock,
/// and can pin the year, the current directory and PATH.
class FaultPlatform final : public platform::ForwardingPlatform {
  public:
    using CallKind = PlatformCallKind;
    using Call = PlatformCall;

    /// How a failing write fails: without writing, or after writing its first half (so that
    /// the caller has to undo it), or by writing only the first half and saying so.
    enum class WriteFailure { nothing, halfThenError, shortWrite };

    /// The current directory and PATH as the system has them.
    FaultPlatform() : ForwardingPlatform(platform::systemPlatform()) {}
    /// Both pinned.
    explicit FaultPlatform(std::string workingDirectory, std::string searchPath = "")
        : ForwardingPlatform(platform::systemPlatform()),
          currentDirectoryPin(std::move(workingDirectory)),
          searchPathPin(std::move(searchPath)) {}

    /// Fails the `n`-th counted call (from 1); 0 fails none.
    void failCall(int n) { failAt_ = n; }
    /// Fails the `n`-th call of `kind` (from 1).
    void failCallOf(CallKind kind, int n) {
        failKind_ = kind;
        failAt_ = n;
    }
    /// Fails every call of `kind` from now on.
    void failEveryCallOf(CallKind kind) { failingKinds_.push_back(kind); }
    /// Fails nothing from now on.
    void stopFailing() {
        failingKinds_.clear();
        failAt_ = 0;
    }
    WriteFailure writeFailure = WriteFailure::halfThenError;

    std::optional<std::string> currentDirectoryPin;
    std::optional<std::string> searchPathPin;
    int year = 2026;

    const std::vector<Call>& calls() const { return calls_; }
    /// The calls of `kind` so far; of those, the calls on the file at `path`.
    std::size_t callsOf(CallKind kind) const;
    std::size_t callsOf(CallKind kind, std::string_view path) const;
    void forgetCalls() { calls_.clear(); }
    /// The call that was made to fail, if it came.
    const std::optional<Call>& failedCall() const { return failed_; }
    /// The paths of the files opened, as the system was given them.
    const std::vector<std::string>& opened() const { return opened_; }
    std::size_t openDescriptors() const { return open_.size(); }
    std::size_t mostOpenAtOnce() const { return mostOpen_; }
    int closesOfUnopened() const { return closesOfUnopened_; }
    /// The offsets of the reads, and the bytes each asked for, in order.
    std::vector<platform::Offset> readOffsets() const;
    std::vector<std::size_t> readCounts() const;
    /// Every path whose kind was asked for, in order.
    std::vector<std::string> probedPaths;
    /// Every folder listed to match a name ignoring case, in order.
    std::vector<std::string> listedFolders;
    bool lockHeld = false;
    bool everWroteUnlocked = false;

    /// When set, a pause takes none of the test's time: it advances the clocks by its length
    /// instead of sleeping. Either way it is counted and calls `onPause`, where a test lets the
    /// world change during a wait.
    bool instantPauses = false;
    std::function<void()> onPause;
    int pauses = 0;
    std::int64_t pausedMilliseconds = 0;

    /// The system's text for the error that a made-up failure of `kind` gives.
    static std::string reasonOf(CallKind kind);

    std::string console;
    std::string diagnostics;
    int consoleWrites = 0;

    int openForReading(const char* path) override;
    /// Counted as opens; a file opened within a folder is recorded by its path there (the
    /// folder's path as given, then the file's).
    int openFolder(const char* path) override;
    int openForReadingIn(int folder, const char* path) override;
    int openForAppending(const char* path) override;
    std::int64_t readAt(int descriptor, platform::Offset offset, void* buffer,
                        std::size_t count) override;
    std::int64_t write(int descriptor, const void* data, std::size_t count) override;
    platform::Offset fileLength(int descriptor) override;
    bool lockExclusive(int descriptor) override;
    bool unlock(int descriptor) override;
    bool truncate(int descriptor, platform::Offset length) override;
    void close(int descriptor) override;

    bool removeFile(const char* path) override;
    platform::EntryKind entryKind(const char* path) override;
    bool findEntryIgnoringCase(const char* directory, std::string_view name,
                               platform::SystemPath& found) override;
    bool findEntryIgnoringCaseIn(int folder, const char* directory, std::string_view name,
                                 platform::SystemPath& found) override;
    bool currentDirectory(platform::SystemPath& directory) override;
    std::string_view searchPath() override {
        return searchPathPin ? std::string_view(*searchPathPin) : inner_.searchPath();
    }
    int currentYear() override { return year; }
    void writeConsole(std::string_view text) override;
    void writeDiagnostic(std::string_view text) override { diagnostics += text; }
    /// A made-up failure's error, as the system gives it for such a failure: EACCES for an
    /// open, EIO for a read or a length, ENOSPC for a write, ENOLCK for a lock, EINVAL for a
    /// truncate (as for a file that cannot be cut, /dev/full say), EACCES for a remove (a
    /// folder the run may not write); it holds until
    /// the next counted call. Otherwise the system's own.
    int lastError() override { return injectedError_ ? injectedError_ : inner_.lastError(); }

    /// Counted as a lock, and fails as one.
    bool tryLockExclusive(int descriptor) override;
    /// Counted as an open, and fails as one.
    bool createWithContent(const char* path, std::string_view content) override;
    std::int64_t currentTime() override { return inner_.currentTime() + pausedMilliseconds / 1000; }
    std::int64_t steadyMilliseconds() override {
        return inner_.steadyMilliseconds() + pausedMilliseconds;
    }
    void pause(int milliseconds) override;

  private:
    /// Records the call; true when it is one to fail.
    bool counts(CallKind kind, std::string path, platform::Offset offset = 0,
                std::size_t count = 0);
    std::string pathOf(int descriptor) const;
    /// `path` within the open folder `folder`, as one path.
    std::string pathIn(int folder, std::string_view path) const;
    int opened(int descriptor, const char* path);

    std::optional<CallKind> failKind_;
    std::vector<CallKind> failingKinds_;
    int failAt_ = 0;
    int counted_ = 0;
    std::vector<Call> calls_;
    std::optional<Call> failed_;
    std::vector<std::string> opened_;
    std::map<int, std::string> open_;
    std::size_t mostOpen_ = 0;
    int closesOfUnopened_ = 0;
    int injectedError_ = 0;
};

}  // namespace cbk::testing
