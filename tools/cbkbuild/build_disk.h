#pragma once

// The calls a build makes to the disk. Everything cbkbuild writes, and every folder it makes,
// copies, links or removes, goes through this one interface, so that a test can fail any one
// of the calls or act between two of them (`disk` is the system's unless a test puts its own
// in place). Each call returns as the system call it stands for does: -1 with errno set on
// failure. Folders are worked on by descriptor: a name is always taken relative to an open
// folder, so that a folder renamed or replaced by a link meanwhile never steers a build.

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace cbkbuild {

class BuildDisk {
  public:
    virtual ~BuildDisk() = default;

    virtual int openAt(int folder, const char* name, int flags, mode_t mode) = 0;
    virtual int close(int descriptor) = 0;
    virtual ssize_t read(int descriptor, void* bytes, std::size_t size) = 0;
    virtual ssize_t readAt(int descriptor, void* bytes, std::size_t size, off_t offset) = 0;
    virtual ssize_t write(int descriptor, const void* bytes, std::size_t size) = 0;
    virtual off_t seek(int descriptor, off_t offset, int whence) = 0;
    virtual int sync(int descriptor) = 0;
    virtual int statOf(int descriptor, struct stat& status) = 0;
    virtual int statAt(int folder, const char* name, struct stat& status, int flags) = 0;
    virtual int makeFolderAt(int folder, const char* name, mode_t mode) = 0;
    virtual int changeMode(int descriptor, mode_t mode) = 0;
    virtual int changeOwner(int descriptor, uid_t owner, gid_t group) = 0;
    virtual int linkAt(int fromFolder, const char* from, int toFolder, const char* to) = 0;
    virtual int symlinkAt(const char* text, int folder, const char* name) = 0;
    virtual ssize_t readLinkAt(int folder, const char* name, char* text, std::size_t size) = 0;
    virtual int renameAt(int fromFolder, const char* from, int toFolder, const char* to) = 0;
    virtual int removeAt(int folder, const char* name, int flags) = 0;
    /// flock(2).
    virtual int lock(int descriptor, int operation) = 0;
    /// The names in the open folder (without "." and ".."), or nothing with errno set.
    virtual std::optional<std::vector<std::string>> namesIn(int folder) = 0;

    /// The clock of a build's waits, and a pause on it.
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void pause(std::chrono::milliseconds length) = 0;
};

/// The system's disk.
BuildDisk& systemDisk();
/// The disk the builds use.
BuildDisk& disk();
/// Puts `replacement` in place of the system's disk; nullptr puts the system's back.
void useDisk(BuildDisk* replacement);

}  // namespace cbkbuild
