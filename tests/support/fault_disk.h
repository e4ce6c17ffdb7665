#pragma once

// The system's disk for cbkbuild, watched: every call but a close is counted and named; the
// Nth fails, and a hook may act just before the Nth (another user renaming a folder between
// two of a build's steps). Its clock stands still but for the pauses a build takes, which move
// it at once, so that no test waits out a build's bound.

#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cbkbuild/build_disk.h"

namespace cbk::testing {

class FaultDisk final : public cbkbuild::BuildDisk {
  public:
    /// Puts itself in place of the system's disk until its end.
    FaultDisk();
    ~FaultDisk() override;
    FaultDisk(const FaultDisk&) = delete;
    FaultDisk& operator=(const FaultDisk&) = delete;

    /// Fails the `n`-th counted call (from 1) with `error`; 0 fails none.
    void failCall(int n, int error = EIO) {
        failAt_ = n;
        failError_ = error;
    }
    /// Runs `hook` just before the `n`-th counted call.
    void hookAt(int n, std::function<void()> hook) {
        hookAt_ = n;
        hook_ = std::move(hook);
    }
    /// Runs `hook` just before the first counted call whose name begins with `prefix`.
    void hookAtFirst(std::string prefix, std::function<void()> hook) {
        hookPrefix_ = std::move(prefix);
        prefixHook_ = std::move(hook);
    }
    /// The counted calls so far, each by its name ("openAt tree/CALLBK").
    std::vector<std::string> calls() const;
    int callCount() const;
    /// The name of the call that was made to fail, when it came.
    std::string failedCall() const;
    /// How far the clock moved.
    std::chrono::milliseconds paused() const { return paused_; }

    int openAt(int folder, const char* name, int flags, mode_t mode) override;
    int close(int descriptor) override;
    ssize_t read(int descriptor, void* bytes, std::size_t size) override;
    ssize_t readAt(int descriptor, void* bytes, std::size_t size, off_t offset) override;
    ssize_t write(int descriptor, const void* bytes, std::size_t size) override;
    off_t seek(int descriptor, off_t offset, int whence) override;
    int sync(int descriptor) override;
    int statOf(int descriptor, struct stat& status) override;
    int statAt(int folder, const char* name, struct stat& status, int flags) override;
    int makeFolderAt(int folder, const char* name, mode_t mode) override;
    int changeMode(int descriptor, mode_t mode) override;
    int changeOwner(int descriptor, uid_t owner, gid_t group) override;
    int linkAt(int fromFolder, const char* from, int toFolder, const char* to) override;
    int symlinkAt(const char* text, int folder, const char* name) override;
    ssize_t readLinkAt(int folder, const char* name, char* text, std::size_t size) override;
    int renameAt(int fromFolder, const char* from, int toFolder, const char* to) override;
    int removeAt(int folder, const char* name, int flags) override;
    int lock(int descriptor, int operation) override;
    std::optional<std::vector<std::string>> namesIn(int folder) override;
    std::chrono::steady_clock::time_point now() override;
    void pause(std::chrono::milliseconds length) override;

  private:
    /// Counts the call; false (errno set) when it is the one to fail.
    bool proceed(std::string call);

    cbkbuild::BuildDisk& system_;
    mutable std::mutex mutex_;  // a sort spills its runs on a thread of its own
    std::vector<std::string> calls_;
    int failAt_ = 0;
    int failError_ = EIO;
    int hookAt_ = 0;
    std::function<void()> hook_;
    std::string hookPrefix_;
    std::function<void()> prefixHook_;
    std::string failed_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::milliseconds paused_{0};
};

}  // namespace cbk::testing
