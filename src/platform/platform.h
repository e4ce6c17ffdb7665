#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text_buffer.h"

// The one seam between the server and the operating system.

namespace cbk::platform {

using Offset = std::int64_t;

/// A path as the operating system takes it.
using SystemPath = TextBuffer<4096>;

enum class EntryKind { missing, file, directory, other };

/// The error number lastError() gives for an open for reading refused because the path names
/// no regular file (a FIFO, a device, a socket, a folder); none of the system's numbers.
inline constexpr int notRegularFileError = -2;
/// Its text, as a failure line gives it.
inline constexpr std::string_view notRegularFileText = "it is not a regular file";

/// Which file an entry or a descriptor is, how many names it has, and its time, by which a
/// lock file's age is judged.
struct FileStatus {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    /// The names it has: 0 once it is removed while open.
    std::uint64_t links = 0;
    /// Its last change, in seconds since the epoch.
    std::int64_t modified = 0;
};

/// Whether two statuses are of one file: the same for every name and link that leads to it.
inline bool isSameFile(const FileStatus& first, const FileStatus& second) {
    return first.device == second.device && first.inode == second.inode;
}

/// Who owns a file and its permission bits, as the system numbers them.
struct Ownership {
    unsigned owner = 0;
    unsigned group = 0;
    unsigned mode = 0;
};

/// Every call the server makes to the operating system goes through this interface, so that
/// tests can count the calls, pin the clock and make any single call fail. Descriptors are the
/// system's; -1 means the call failed.
class Platform {
  public:
    virtual ~Platform() = default;

    /// Opens an existing regular file read-only, the path taken exactly as given. The open never
    /// waits, and anything but a regular file is refused (notRegularFileError): its kind is
    /// asked before the open, so that a device is never opened, and again of the descriptor.
    virtual int openForReading(const char* path) = 0;
    /// Opens a folder to open files in (openForReadingIn). Its path, links and all, is followed
    /// once, here: the descriptor keeps the folder it reached, whatever the path names later.
    virtual int openFolder(const char* path) = 0;
    /// Opens an existing file read-only at `path` relative to `folder` (from openFolder), as
    /// openForReading opens a path.
    virtual int openForReadingIn(int folder, const char* path) = 0;
    /// Opens a file for reading and appending. A missing one is created only where the path
    /// names no entry at all (an exclusive create, mode 0660 before the umask), never through
    /// a symbolic link: a link that leads nowhere fails with ENOENT. The open never waits,
    /// whatever the path names (a FIFO without a reader would hold it for ever); the descriptor
    /// then blocks as any file's does.
    virtual int openForAppending(const char* path) = 0;
    /// What the open descriptor is: a regular file, a directory or something else (a FIFO, a
    /// device, a socket); missing when the system cannot tell.
    virtual EntryKind descriptorKind(int descriptor) = 0;
    /// Reads up to `count` bytes at `offset`; returns the bytes read, 0 at the end, -1 on error.
    virtual std::int64_t readAt(int descriptor, Offset offset, void* buffer, std::size_t count) = 0;
    /// Appends `count` bytes; returns the bytes written or -1.
    virtual std::int64_t write(int descriptor, const void* data, std::size_t count) = 0;
    virtual Offset fileLength(int descriptor) = 0;
    /// An exclusive advisory lock on the whole file, and its release.
    virtual bool lockExclusive(int descriptor) = 0;
    virtual bool unlock(int descriptor) = 0;
    virtual bool truncate(int descriptor, Offset length) = 0;
    virtual void close(int descriptor) = 0;

    /// Removes the directory entry at `path` (a link itself, not what it leads to).
    virtual bool removeFile(const char* path) = 0;

    virtual EntryKind entryKind(const char* path) = 0;
    virtual bool isExecutableFile(const char* path) = 0;
    /// Whether this process may create files in the directory (or write the file) at `path`.
    /// Only the tools ask; a platform that cannot tell says yes.
    virtual bool isWritable(const char*) { return true; }
    /// The owner, group and permission bits of the entry at `path`; false when the system
    /// cannot tell. Only the tools ask, to explain a denied access.
    virtual bool ownershipOf(const char*, Ownership&) { return false; }
    /// The absolute path of the file at `path` with every symbolic link on it followed; false
    /// when the system cannot tell. Only the tools ask, to name the file a link leads to.
    virtual bool followLinks(const char*, SystemPath&) { return false; }
    /// The directory's entry that equals `name` ignoring ASCII case, the first in byte order
    /// of the names when several do; false when there is none.
    virtual bool findEntryIgnoringCase(const char* directory, std::string_view name,
                                       SystemPath& found) = 0;
    /// The same within `folder` (from openFolder): `directory` is relative to it ("" for the
    /// folder itself), and an entry named exactly `name` wins over the others.
    virtual bool findEntryIgnoringCaseIn(int folder, const char* directory, std::string_view name,
                                         SystemPath& found) = 0;
    virtual bool currentDirectory(SystemPath& directory) = 0;
    /// The PATH environment variable, or an empty text when it is not set.
    virtual std::string_view searchPath() = 0;

    /// The current year of the local date, in full (2026).
    virtual int currentYear() = 0;

    /// Console output (standard output) and diagnostics (standard error).
    virtual void writeConsole(std::string_view text) = 0;
    virtual void writeDiagnostic(std::string_view text) = 0;

    /// The system's error number (errno) of the last call above that failed; 0 when none has.
    virtual int lastError() = 0;

    // The import file's locks: the BBS's lock file beside it, and a wait for both that is
    // bounded by the clock below.

    /// Takes the exclusive lock of lockExclusive if no one holds it, without waiting: false
    /// when another holds it (EWOULDBLOCK) or the call fails.
    virtual bool tryLockExclusive(int descriptor) = 0;
    /// Makes a file that holds `content` where `path` names no entry (a symbolic link
    /// included), so that no one ever sees it without its content where the system allows:
    /// false with EEXIST when something is there.
    virtual bool createWithContent(const char* path, std::string_view content) = 0;
    /// The file at `path`, links followed, and the file of an open descriptor. The server also
    /// asks before it erases its request file, which must be none of the files the run uses.
    virtual bool statusAt(const char* path, FileStatus& status) = 0;
    virtual bool statusOf(int descriptor, FileStatus& status) = 0;
    /// Whether `path` names an entry at all, a symbolic link that leads nowhere included.
    virtual bool namesEntry(const char* path) = 0;
    /// This process's id, and whether a process of that id lives.
    virtual int processId() = 0;
    virtual bool processLives(int processId) = 0;
    /// The time of day in seconds since the epoch (as file times are), a steady clock in
    /// milliseconds for waits, and a pause.
    virtual std::int64_t currentTime() = 0;
    virtual std::int64_t steadyMilliseconds() = 0;
    virtual void pause(int milliseconds) = 0;
};

/// The implementation that talks to the real system.
Platform& systemPlatform();

}  // namespace cbk::platform
