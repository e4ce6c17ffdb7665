/*
 * Passes a build's disk calls on to the system calls they stand for and returns their results with
 * errno as the system left it. Callers reach it through disk(), which gives the replacement set by
 * useDisk or else the one system object. Only openAt and lock repeat a call that a signal
 * interrupted; read, write and the rest hand EINTR and short counts back to the caller.
 */
#include "cbkbuild/build_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace cbkbuild {

namespace {

class SystemDisk final : public BuildDisk {
  public:
    int openAt(int folder, const char* name, int flags, mode_t mode) override {
        int descriptor;
        do {
            descriptor = ::openat(folder, name, flags, mode);
        } while (descriptor < 0 && errno == EINTR);
        return descriptor;
    }
    // Asked once even on EINTR: Linux has released the number by then, and a second close could
    // hit a descriptor that another thread has just opened.
    int close(int descriptor) override { return ::close(descriptor); }
    ssize_t read(int descriptor, void* bytes, std::size_t size) override {
        return ::read(descriptor, bytes, size);
    }
    // Leaves the descriptor's own offset alone, so it can be mixed with read and seek.
    ssize_t readAt(int descriptor, void* bytes, std::size_t size, off_t offset) override {
        return ::pread(descriptor, bytes, size, offset);
    }
    ssize_t write(int descriptor, const void* bytes, std::size_t size) override {
        return ::write(descriptor, bytes, size);
    }
    off_t seek(int descriptor, off_t offset, int whence) override {
        return ::lseek(descriptor, offset, whence);
    }
    int sync(int descriptor) override { return ::fsync(descriptor); }
    int statOf(int descriptor, struct stat& status) override {
        return ::fstat(descriptor, &status);
    }
    int statAt(int folder, const char* name, struct stat& status, int flags) override {
        return ::fstatat(folder, name, &status, flags);
    }
    int makeFolderAt(int folder, const char* name, mode_t mode) override {
        return ::mkdirat(folder, name, mode);
    }
    int changeMode(int descriptor, mode_t mode) override { return ::fchmod(descriptor, mode); }
    int changeOwner(int descriptor, uid_t owner, gid_t group) override {
        return ::fchown(descriptor, owner, group);
    }
    // With flags 0, a symbolic link named by `from` is itself linked on Linux, not the file it
    // points to.
    int linkAt(int fromFolder, const char* from, int toFolder, const char* to) override {
        return ::linkat(fromFolder, from, toFolder, to, 0);
    }
    int symlinkAt(const char* text, int folder, const char* name) override {
        return ::symlinkat(text, folder, name);
    }
    // The text has no closing NUL and is cut silently: a result equal to `size` may be only the
    // start of a longer link.
    ssize_t readLinkAt(int folder, const char* name, char* text, std::size_t size) override {
        return ::readlinkat(folder, name, text, size);
    }
    int renameAt(int fromFolder, const char* from, int toFolder, const char* to) override {
        return ::renameat(fromFolder, from, toFolder, to);
    }
    int removeAt(int folder, const char* name, int flags) override {
        return ::unlinkat(folder, name, flags);
    }
    int lock(int descriptor, int operation) override {
        int done;
        // With LOCK_NB a lock held elsewhere fails with EWOULDBLOCK, which ends the loop; only a
        // wait broken by a signal is begun again.
        do {
            done = ::flock(descriptor, operation);
        } while (done != 0 && errno == EINTR);
        return done;
    }
    std::optional<std::vector<std::string>> namesIn(int folder) override {
        // A descriptor of its own: closedir closes the one it is given.
        const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (own < 0) return std::nullopt;
        // On success the listing owns `own`; on failure it does not, so the descriptor is closed
        // by hand, with errno saved because close may change it.
        DIR* listing = ::fdopendir(own);
        if (listing == nullptr) {
            const int error = errno;
            ::close(own);
            errno = error;
            return std::nullopt;
        }
        std::vector<std::string> names;
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared again after each name, since emplace_back may set it while allocating.
        errno = 0;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
            errno = 0;
        }
        const int error = errno;
        ::closedir(listing);
        if (error != 0) {
            errno = error;
            return std::nullopt;
        }
        return names;
    }
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }
    void pause(std::chrono::milliseconds length) override { std::this_thread::sleep_for(length); }
};

// Borrowed, not owned: the caller of useDisk keeps the object alive until it puts another one or
// nullptr in place.
BuildDisk* current = nullptr;

}  // namespace

BuildDisk& systemDisk() {
    static SystemDisk system;
    return system;
}

BuildDisk& disk() {
    return current != nullptr ? *current : systemDisk();
}

void useDisk(BuildDisk* replacement) {
    current = replacement;
}

}  // namespace cbkbuild
