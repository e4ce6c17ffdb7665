#include "platform/import_lock.h"

#include <cerrno>
#include <charconv>

#include "common/ascii.h"
#include "platform/append_file.h"
#include "platform/console.h"

namespace cbk::platform {

namespace {

constexpr std::int64_t lockWaitMilliseconds = lockWaitSeconds * 1000;
// The wait's pauses grow from the first to the longest: most locks are held for a moment.
constexpr int firstPause = 10;
constexpr int longestPause = 250;
// A lock file found gone or removed is tried again at once this often before a pause.
constexpr int mostTriesAtOnce = 3;
// A lock file holds a program name and a process id; more is not read.
constexpr std::size_t lockFileReadSize = 64;

bool isAsciiUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool isAsciiLower(char c) {
    return c >= 'a' && c <= 'z';
}

void appendNumber(TextBuffer<2 * SystemPath::capacity + 128>& text, std::int64_t value) {
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(std::string_view(digits, std::size_t(end - digits)));
}

bool failLocking(AppendFile& file, std::initializer_list<std::string_view> pieces, int error = 0) {
    file.lockFailed = true;
    file.error = error;
    file.lockFailure.clear();
    for (const std::string_view piece : pieces)
        file.lockFailure.append(piece);
    if (error != 0) {
        file.lockFailure.append(": ");
        file.lockFailure.append(systemReason(error));
    }
    return false;
}

bool failWaiting(AppendFile& file, std::string_view what) {
    failLocking(file, {what, " for "});
    appendNumber(file.lockFailure, lockWaitSeconds);
    file.lockFailure.append(" seconds");
    return false;
}

bool failWaitingForLockFile(AppendFile& file) {
    failLocking(file, {"its lock file ", file.lockPath.view(), " stood for "});
    appendNumber(file.lockFailure, lockWaitSeconds);
    file.lockFailure.append(" seconds");
    return false;
}

// The steady clock's deadline of one append's wait, and its growing pauses.
struct Wait {
    Platform& platform;
    std::int64_t deadline;
    int nextPause = firstPause;

    // False once the deadline has come; else pauses, no later than the deadline.
    bool pauseOrEnd() {
        const std::int64_t left = deadline - platform.steadyMilliseconds();
        if (left <= 0) return false;
        platform.pause(int(left < nextPause ? left : nextPause));
        nextPause = nextPause * 2 < longestPause ? nextPause * 2 : longestPause;
        return true;
    }
};

// Reads the program name and process id a lock file holds ("cbksrv 1234"); nothing for an
// empty one.
void readHolder(Platform& platform, const char* lockPath, LockFileHolder& holder) {
    const int descriptor = platform.openForReading(lockPath);
    if (descriptor < 0) return;
    char bytes[lockFileReadSize];
    const std::int64_t got = platform.readAt(descriptor, 0, bytes, sizeof bytes);
    platform.close(descriptor);
    if (got <= 0) return;
    std::string_view text(bytes, std::size_t(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    const std::size_t blank = text.rfind(' ');
    if (blank == std::string_view::npos) return;
    const std::string_view digits = text.substr(blank + 1);
    int processId = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), processId);
    if (error != std::errc() || end != digits.data() + digits.size() || processId <= 0) return;
    holder.processId = processId;
    holder.program.assign(text.substr(0, blank));
}

enum class LockFileTry { taken, again, busy, failed };

// One try at making the lock file. A stale one, or one of a run gone, is removed and the
// maker may try again at once.
LockFileTry tryLockFile(AppendFile& file) {
    Platform& platform = *file.platform;
    const char* const lockPath = file.lockPath.c_str();
    TextBuffer<64> content;
    content.assign(lockFileProgram);
    content.append(' ');
    char digits[16];
    const char* const end = std::to_chars(digits, digits + sizeof digits, platform.processId()).ptr;
    content.append(std::string_view(digits, std::size_t(end - digits)));
    content.append('\n');
    if (platform.createWithContent(lockPath, content.view())) {
        file.holdsLockFile = true;
        return LockFileTry::taken;
    }
    const int error = platform.lastError();
    if (error != EEXIST) {
        failLocking(file, {"cannot make its lock file ", file.lockPath.view()}, error);
        return LockFileTry::failed;
    }
    const LockFileHolder holder = inspectLockFile(platform, lockPath);
    // Gone since the try: try again.
    if (!holder.present) return LockFileTry::again;
    if (!holder.stale && !holder.runGone) return LockFileTry::busy;
    // The same file that was judged, as far as a look can tell, is removed.
    FileStatus judged;
    FileStatus now;
    if (!platform.statusAt(lockPath, judged)) return LockFileTry::again;
    const LockFileHolder again = inspectLockFile(platform, lockPath);
    if (!platform.statusAt(lockPath, now) || now.inode != judged.inode ||
        now.device != judged.device || !(again.stale || again.runGone)) {
        return LockFileTry::again;
    }
    return platform.removeFile(lockPath) ? LockFileTry::again : LockFileTry::busy;
}

// Whether the open descriptor still is the file at the path: the BBS reads the import file in
// and removes it, and the run would append to a file that no one reads.
bool stillTheFileAtItsPath(AppendFile& file) {
    Platform& platform = *file.platform;
    FileStatus open;
    FileStatus atPath;
    return platform.statusOf(file.descriptor, open) && open.links != 0 &&
           platform.statusAt(file.path.c_str(), atPath) && atPath.device == open.device &&
           atPath.inode == open.inode;
}

bool reopen(AppendFile& file) {
    Platform& platform = *file.platform;
    platform.close(file.descriptor);
    file.descriptor = platform.openForAppending(file.path.c_str());
    if (file.descriptor < 0) {
        return failLocking(file, {"it was removed and cannot be opened again"},
                           platform.lastError());
    }
    if (platform.descriptorKind(file.descriptor) != EntryKind::file) {
        platform.close(file.descriptor);
        file.descriptor = -1;
        return failLocking(file, {"it was replaced by something that is not a regular file"});
    }
    return true;
}

}  // namespace

void formLockFilePath(std::string_view importPath, SystemPath& lockPath) {
    const std::size_t slash = importPath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name = importPath.substr(nameStart);
    // A name that only begins with a dot has no extension.
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    const std::string_view judged = hasExtension ? name.substr(dot + 1) : name;
    bool upper = false;
    bool lower = false;
    for (const char c : judged) {
        upper = upper || isAsciiUpper(c);
        lower = lower || isAsciiLower(c);
    }
    lockPath.assign(importPath.substr(0, hasExtension ? nameStart + dot : importPath.size()));
    lockPath.append(upper && !lower ? ".LCK" : ".lck");
}

LockFileHolder inspectLockFile(Platform& platform, const char* lockPath) {
    LockFileHolder holder;
    FileStatus identity;
    if (!platform.statusAt(lockPath, identity)) {
        // A link that leads nowhere stands there all the same.
        holder.present = platform.namesEntry(lockPath);
        return holder;
    }
    holder.present = true;
    holder.ageSeconds = platform.currentTime() - identity.modified;
    holder.stale = holder.ageSeconds > staleLockFileSeconds;
    if (platform.entryKind(lockPath) == EntryKind::file) readHolder(platform, lockPath, holder);
    holder.runGone = holder.processId != 0 && (holder.processId == platform.processId() ||
                                               !platform.processLives(holder.processId));
    return holder;
}

bool takeImportLocks(AppendFile& file) {
    Platform& platform = *file.platform;
    file.lockFailed = false;
    file.holdsLockFile = false;
    Wait wait{platform, platform.steadyMilliseconds() + lockWaitMilliseconds};
    for (;;) {
        while (!platform.tryLockExclusive(file.descriptor)) {
            const int error = platform.lastError();
            if (error != EWOULDBLOCK) return failLocking(file, {"the lock failed"}, error);
            if (!wait.pauseOrEnd()) return failWaiting(file, "another process held its lock");
        }
        // A lock file that comes and goes between the looks is waited for as one that stands.
        int triesAtOnce = 0;
        for (LockFileTry got; (got = tryLockFile(file)) != LockFileTry::taken;) {
            if (got == LockFileTry::failed) {
                platform.unlock(file.descriptor);
                return false;
            }
            const bool waits = got == LockFileTry::busy || ++triesAtOnce > mostTriesAtOnce ||
                               platform.steadyMilliseconds() >= wait.deadline;
            if (got == LockFileTry::busy || triesAtOnce > mostTriesAtOnce) triesAtOnce = 0;
            if (waits && !wait.pauseOrEnd()) {
                platform.unlock(file.descriptor);
                return failWaitingForLockFile(file);
            }
        }
        if (stillTheFileAtItsPath(file)) return true;
        // The BBS read it in and removed it before its lock file was made: the reply goes to
        // the file at the path now.
        releaseImportLocks(file);
        if (!reopen(file)) return false;
        if (platform.steadyMilliseconds() >= wait.deadline) {
            return failWaiting(file, "it was replaced again and again");
        }
    }
}

void releaseImportLocks(AppendFile& file) {
    Platform& platform = *file.platform;
    file.lockFileLeft = false;
    if (file.holdsLockFile && !platform.removeFile(file.lockPath.c_str())) {
        file.lockFileLeft = true;
        file.lockFileError = platform.lastError();
    }
    file.holdsLockFile = false;
    platform.unlock(file.descriptor);
}

}  // namespace cbk::platform
