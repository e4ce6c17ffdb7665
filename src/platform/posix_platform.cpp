#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/ascii.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace cbk::platform {

namespace {

// Loops because write may take only part of the data: when 4 of 10 bytes went out, the next call
// starts at data + 4 and asks for 6. After a failure the bytes already written are returned
// instead of -1.
std::int64_t retryingWrite(int descriptor, const char* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t written = ::write(descriptor, data + done, count - done);
        // A signal came before any byte was taken, so the same range is tried again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return done == 0 ? -1 : std::int64_t(done);
        done += std::size_t(written);
    }
    return std::int64_t(done);
}

// A new import file or lock file: the BBS's user and its group, who run the server, and no
// one else (the umask may take more away). Anyone who can open the import file could hold
// its lock.
constexpr mode_t newImportFileMode = 0660;

FileStatus statusFrom(const struct stat& status) {
    return {std::uint64_t(status.st_dev), std::uint64_t(status.st_ino),
            std::uint64_t(status.st_nlink), std::int64_t(status.st_mtime)};
}

EntryKind kindOf(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return EntryKind::file;
    if (S_ISDIR(status.st_mode)) return EntryKind::directory;
    return EntryKind::other;
}

// The entry of the open directory that equals `name` ignoring ASCII case: the one named exactly
// so when `exactWins` and it is there, else the first in byte order. Reads the directory with
// getdents64 into a stack buffer: opendir would allocate.
bool findInDirectory(int directory, std::string_view name, bool exactWins, SystemPath& found) {
    alignas(8) char entries[8192];
    bool any = false;
    bool exact = false;
    while (!exact) {
        const long got = ::syscall(SYS_getdents64, directory, entries, sizeof entries);
        if (got <= 0) break;
        for (long at = 0; at < got && !exact;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            const std::string_view entryName(entry->d_name);
            at += entry->d_reclen;
            if (!equalIgnoringAsciiCase(entryName, name)) continue;
            exact = exactWins && entryName == name;
            if (exact || !any || entryName < found.view()) found.assign(entryName);
            any = true;
        }
    }
    return any;
}

class PosixPlatform final : public Platform {
  public:
    int openForReading(const char* path) override { return openReadOnly(AT_FDCWD, path); }

    int openFolder(const char* path) override {
        const int descriptor = ::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        return descriptor < 0 ? failed(-1) : descriptor;
    }

    int openForReadingIn(int folder, const char* path) override {
        return openReadOnly(folder, path);
    }

    // Readable too, for the file's tail. Not a controlling terminal, should it be one.
    int openForAppending(const char* path) override {
        constexpr int flags = O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int descriptor = ::open(path, flags);
        if (descriptor < 0 && errno == ENOENT) {
            // Only where nothing is there: O_EXCL never follows a link, so a link that leads
            // nowhere gets no file made at its target.
            descriptor = ::open(path, flags | O_CREAT | O_EXCL, newImportFileMode);
            // Another run made it just now, or a link leads nowhere (ENOENT again).
            if (descriptor < 0 && errno == EEXIST) descriptor = ::open(path, flags);
        }
        if (descriptor < 0) return failed(-1);
        // Linux ignores the flag for a regular file, but POSIX leaves it open what it means
        // there.
        ::fcntl(descriptor, F_SETFL, O_APPEND);
        return descriptor;
    }

    EntryKind descriptorKind(int descriptor) override {
        struct stat status;
        if (::fstat(descriptor, &status) != 0) return failed(EntryKind::missing);
        return kindOf(status);
    }

    // pread leaves the descriptor's own offset alone. A short read is returned as it is; a caller
    // that needs all the bytes has to loop.
    std::int64_t readAt(int descriptor, Offset offset, void* buffer, std::size_t count) override {
        if (offset < 0) {
            lastError_ = EINVAL;
            return -1;
        }
        for (;;) {
            const ssize_t got = ::pread(descriptor, buffer, count, offset);
            if (got < 0 && errno == EINTR) continue;
            return got < 0 ? failed(-1) : got;
        }
    }

    // A partial count can be returned, so a caller must compare the result with `count`; testing
    // for -1 alone misses a write that stopped midway.
    std::int64_t write(int descriptor, const void* data, std::size_t count) override {
        const std::int64_t written =
            retryingWrite(descriptor, static_cast<const char*>(data), count);
        // A short write stopped at a failed call.
        if (written < std::int64_t(count)) lastError_ = errno;
        return written;
    }

    Offset fileLength(int descriptor) override {
        struct stat status;
        if (::fstat(descriptor, &status) != 0) return failed(-1);
        return status.st_size;
    }

    // Waits until the lock is free, and goes on waiting after a signal. The lock belongs to the
    // open file description, so a second open of the same file competes with it even within this
    // process.
    bool lockExclusive(int descriptor) override {
        for (;;) {
            if (::flock(descriptor, LOCK_EX) == 0) return true;
            if (errno != EINTR) return failed(false);
        }
    }

    bool unlock(int descriptor) override {
        // The right side runs only when the call failed, so errno is stored only then.
        return ::flock(descriptor, LOCK_UN) == 0 || failed(false);
    }

    bool removeFile(const char* path) override { return ::unlink(path) == 0 || failed(false); }
    bool truncate(int descriptor, Offset length) override {
        return ::ftruncate(descriptor, length) == 0 || failed(false);
    }

    void close(int descriptor) override { ::close(descriptor); }

    EntryKind entryKind(const char* path) override {
        struct stat status;
        if (::stat(path, &status) != 0) return failed(EntryKind::missing);
        return kindOf(status);
    }

    bool isExecutableFile(const char* path) override {
        // The kind is checked as well because directories usually carry the execute bit, which
        // means search permission there.
        return entryKind(path) == EntryKind::file && ::access(path, X_OK) == 0;
    }

    bool isWritable(const char* path) override {
        return ::access(path, W_OK) == 0 || failed(false);
    }

    bool ownershipOf(const char* path, Ownership& owner) override {
        struct stat status;
        if (::stat(path, &status) != 0) return failed(false);
        owner = {status.st_uid, status.st_gid, unsigned(status.st_mode & 07777)};
        return true;
    }

    bool followLinks(const char* path, SystemPath& followed) override {
        char real[PATH_MAX];
        if (::realpath(path, real) == nullptr) return failed(false);
        followed.assign(real);
        return true;
    }

    bool findEntryIgnoringCase(const char* directory, std::string_view name,
                               SystemPath& found) override {
        return findAt(AT_FDCWD, directory, name, false, found);
    }

    bool findEntryIgnoringCaseIn(int folder, const char* directory, std::string_view name,
                                 SystemPath& found) override {
        return findAt(folder, *directory == '\0' ? "." : directory, name, true, found);
    }

    bool currentDirectory(SystemPath& directory) override {
        // The extra byte is for the closing zero; getcwd fails on a longer path rather than
        // shortening it.
        char buffer[SystemPath::capacity + 1];
        if (::getcwd(buffer, sizeof buffer) == nullptr) return failed(false);
        directory.assign(buffer);
        return true;
    }

    std::string_view searchPath() override {
        const char* path = std::getenv("PATH");
        // The view points into the environment itself, so it must not be kept across a change of
        // PATH.
        return path ? std::string_view(path) : std::string_view();
    }

    // The local date needs the time zone's rules, read from a file at the first use; most days
    // of a year need none of them.
    int currentYear() override {
        const std::time_t now = std::time(nullptr);
        // 0 means that the shortcut has no answer and the local date must be worked out.
        if (const int year = yearFarFromNewYear(now); year != 0) return year;
        std::tm local;
        if (localtime_r(&now, &local) == nullptr) return 1970;
        // tm_year counts from 1900: 126 is 2026.
        return local.tm_year + 1900;
    }

    void writeConsole(std::string_view text) override {
        retryingWrite(STDOUT_FILENO, text.data(), text.size());
    }

    void writeDiagnostic(std::string_view text) override {
        // The result is dropped and lastError_ stays as it was, so writing a report doesn't
        // disturb the reason being reported.
        retryingWrite(STDERR_FILENO, text.data(), text.size());
    }

    int lastError() override { return lastError_; }

    bool tryLockExclusive(int descriptor) override {
        for (;;) {
            if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno != EINTR) return failed(false);
        }
    }

    // Written as a file without a name, then linked to `path`, which fails where anything is
    // there: a run killed in between leaves nothing. Where the file system cannot, the file
    // is made exclusively and then written.
    bool createWithContent(const char* path, std::string_view content) override {
        SystemPath folder;
        folder.assign(path);
        const std::size_t slash = folder.view().rfind('/');
        if (slash == std::string_view::npos) {
            folder.assign(".");
        } else {
            folder.keep(slash == 0 ? 1 : slash);
        }
        int descriptor =
            ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, newImportFileMode);
        if (descriptor >= 0) {
            const bool written = retryingWrite(descriptor, content.data(), content.size()) ==
                                 std::int64_t(content.size());
            char unnamed[40];
            std::snprintf(unnamed, sizeof unnamed, "/proc/self/fd/%d", descriptor);
            const int linked =
                written ? ::linkat(AT_FDCWD, unnamed, AT_FDCWD, path, AT_SYMLINK_FOLLOW) : -1;
            const int error = errno;
            ::close(descriptor);
            if (linked == 0) return true;
            lastError_ = error;
            if (!written || error != ENOENT) return false;
        }
        descriptor =
            ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, newImportFileMode);
        if (descriptor < 0) return failed(false);
        // A lock file that could not be written is a flag all the same.
        retryingWrite(descriptor, content.data(), content.size());
        ::close(descriptor);
        return true;
    }

    bool statusAt(const char* path, FileStatus& status) override {
        struct stat system;
        if (::stat(path, &system) != 0) return failed(false);
        status = statusFrom(system);
        return true;
    }

    bool statusOf(int descriptor, FileStatus& status) override {
        struct stat system;
        if (::fstat(descriptor, &system) != 0) return failed(false);
        status = statusFrom(system);
        return true;
    }

    bool namesEntry(const char* path) override {
        struct stat status;
        return ::lstat(path, &status) == 0 || failed(false);
    }

    int processId() override { return int(::getpid()); }

    // A process of another user lives too: the signal is refused, not missed.
    bool processLives(int processId) override {
        return processId > 0 && (::kill(pid_t(processId), 0) == 0 || errno == EPERM);
    }

    std::int64_t currentTime() override { return std::int64_t(std::time(nullptr)); }

    std::int64_t steadyMilliseconds() override {
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    void pause(int milliseconds) override {
        timespec wait{milliseconds / 1000, long(milliseconds % 1000) * 1000000};
        while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }

  private:
    // Only a regular file is opened: a FIFO would hold the open (and the reads) until a writer
    // came, a device may act on being opened, and neither ends. The kind is asked first, so that
    // such a file is not opened at all, and again of the descriptor, for an entry replaced in
    // between; the open does not wait either way. Not a controlling terminal, should it be one.
    int openReadOnly(int at, const char* path) {
        struct stat status;
        if (::fstatat(at, path, &status, 0) != 0) return failed(-1);
        if (!S_ISREG(status.st_mode)) return refused(-1);
        const int descriptor = ::openat(at, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) return failed(-1);
        if (::fstat(descriptor, &status) != 0) {
            const int error = errno;
            ::close(descriptor);
            lastError_ = error;
            return -1;
        }
        if (!S_ISREG(status.st_mode)) {
            ::close(descriptor);
            return refused(-1);
        }
        // Linux ignores the flag for a regular file, but POSIX leaves it open what it means
        // there.
        ::fcntl(descriptor, F_SETFL, 0);
        return descriptor;
    }

    template <typename Result>
    Result refused(Result result) {
        lastError_ = notRegularFileError;
        return result;
    }

    bool findAt(int at, const char* directory, std::string_view name, bool exactWins,
                SystemPath& found) {
        const int descriptor =
            ::openat(at, directory, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) return failed(false);
        const bool any = findInDirectory(descriptor, name, exactWins, found);
        ::close(descriptor);
        if (!any) lastError_ = ENOENT;
        return any;
    }

    // Keeps errno of the call that just failed, so that a report made later gives its reason.
    template <typename Result>
    Result failed(Result result) {
        // Must run before any other call that could change errno.
        lastError_ = errno;
        return result;
    }

    int lastError_ = 0;
};

}  // namespace

Platform& systemPlatform() {
    // Built at the first call and shared from then on, the kept error number included.
    static PosixPlatform platform;
    return platform;
}

}  // namespace cbk::platform
