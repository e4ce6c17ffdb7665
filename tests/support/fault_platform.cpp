/*
 * Passes file operations on to the real system while recording them and failing the chosen ones. A
 * counted operation asks `counts` first; if that returns true, the operation reports failure, and
 * `lastError` gives the matching made-up error. Descriptors from successful opens are mapped to
 * their paths, which is how later reads, writes and locks are recorded by path. Probes, folder
 * listings, pauses and console output are noted separately and do not move the count.
 */
#include "support/fault_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cbk::testing {

namespace {

// There is no default label, so a compiler can warn when a new kind has no case. Reads and lengths
// leave the switch and get EIO.
int errorOf(FaultPlatform::CallKind kind) {
    switch (kind) {
        case FaultPlatform::CallKind::open:
        case FaultPlatform::CallKind::remove:
            return EACCES;
        case FaultPlatform::CallKind::write:
            return ENOSPC;
        case FaultPlatform::CallKind::lock:
            return ENOLCK;
        case FaultPlatform::CallKind::truncate:
            return EINVAL;
        case FaultPlatform::CallKind::read:
        case FaultPlatform::CallKind::length:
            break;
    }
    return EIO;
}

}  // namespace

bool FaultPlatform::counts(CallKind kind, std::string path, platform::Offset offset,
                           std::size_t count) {
    // The made-up error holds until the next counted call: from then on the system's own.
    injectedError_ = 0;
    // Recorded before the outcome is known, so failed calls are in the list too. The path is
    // copied here because it may be moved into `failed_` below.
    calls_.push_back({kind, path, offset, count});
    const bool always =
        std::find(failingKinds_.begin(), failingKinds_.end(), kind) != failingKinds_.end();
    // Kinds that always fail skip the tally. Otherwise a chosen kind moves it alone: with the
    // second write to fail, the calls open, write, read, write bring `counted_` to 0, 1, 1 and 2,
    // and the last one fails. The tally is kept apart from `calls_`, which `forgetCalls` empties.
    if (!always) {
        if (failKind_ && *failKind_ != kind) return false;
        if (++counted_ != failAt_) return false;
    }
    failed_ = Call{kind, std::move(path), offset, count};
    injectedError_ = errorOf(kind);
    return true;
}

std::string FaultPlatform::reasonOf(CallKind kind) {
    return std::strerror(errorOf(kind));
}

std::size_t FaultPlatform::callsOf(CallKind kind) const {
    return std::size_t(std::count_if(calls_.begin(), calls_.end(),
                                     [kind](const Call& call) { return call.kind == kind; }));
}

std::size_t FaultPlatform::callsOf(CallKind kind, std::string_view path) const {
    return std::size_t(std::count_if(calls_.begin(), calls_.end(), [kind, path](const Call& call) {
        return call.kind == kind && call.path == path;
    }));
}

std::vector<platform::Offset> FaultPlatform::readOffsets() const {
    std::vector<platform::Offset> offsets;
    for (const Call& call : calls_) {
        if (call.kind == CallKind::read) offsets.push_back(call.offset);
    }
    return offsets;
}

// Goes through the same records as `readOffsets`, so the two results match place by place.
std::vector<std::size_t> FaultPlatform::readCounts() const {
    std::vector<std::size_t> counts;
    for (const Call& call : calls_) {
        if (call.kind == CallKind::read) counts.push_back(call.count);
    }
    return counts;
}

// Gives empty text for a descriptor that is not open here.
std::string FaultPlatform::pathOf(int descriptor) const {
    const auto found = open_.find(descriptor);
    return found == open_.end() ? std::string() : found->second;
}

// Notes a successful open and hands the descriptor back, so callers can return the result
// directly. A failed open leaves no trace here, though `calls_` has it.
int FaultPlatform::opened(int descriptor, const char* path) {
    if (descriptor >= 0) {
        open_[descriptor] = path;
        opened_.emplace_back(path);
        mostOpen_ = std::max(mostOpen_, open_.size());
    }
    return descriptor;
}

int FaultPlatform::openForReading(const char* path) {
    if (counts(CallKind::open, path)) return -1;
    return opened(inner_.openForReading(path), path);
}

// An absolute path stands by itself, as it does for openat. Otherwise folder "/a/b" and path "c"
// give "/a/b/c", an empty path gives the folder's own, and an unknown folder leaves "c" as it is.
std::string FaultPlatform::pathIn(int folder, std::string_view path) const {
    if (!path.empty() && path.front() == '/') return std::string(path);
    std::string joined = pathOf(folder);
    if (path.empty()) return joined;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    return joined.append(path);
}

int FaultPlatform::openFolder(const char* path) {
    if (counts(CallKind::open, path)) return -1;
    return opened(inner_.openFolder(path), path);
}

// The joined path is only for the records; the system still gets the folder and the path as given.
int FaultPlatform::openForReadingIn(int folder, const char* path) {
    const std::string full = pathIn(folder, path);
    if (counts(CallKind::open, full)) return -1;
    return opened(inner_.openForReadingIn(folder, path), full.c_str());
}

int FaultPlatform::openForAppending(const char* path) {
    if (counts(CallKind::open, path)) return -1;
    return opened(inner_.openForAppending(path), path);
}

std::int64_t FaultPlatform::readAt(int descriptor, platform::Offset offset, void* buffer,
                                   std::size_t count) {
    if (counts(CallKind::read, pathOf(descriptor), offset, count)) return -1;
    return inner_.readAt(descriptor, offset, buffer, count);
}

std::int64_t FaultPlatform::write(int descriptor, const void* data, std::size_t count) {
    // Noted before the failure is decided, so even a write that is made to fail counts as an
    // attempt without the lock.
    if (!lockHeld) everWroteUnlocked = true;
    if (!counts(CallKind::write, pathOf(descriptor), 0, count))
        return inner_.write(descriptor, data, count);
    if (writeFailure == WriteFailure::nothing) return -1;
    // The half is rounded down: of 9 bytes, 4 go to the file. They stay there in both cases; only
    // the short write tells the caller so.
    const std::int64_t half = inner_.write(descriptor, data, count / 2);
    return writeFailure == WriteFailure::shortWrite ? half : -1;
}

platform::Offset FaultPlatform::fileLength(int descriptor) {
    if (counts(CallKind::length, pathOf(descriptor))) return -1;
    return inner_.fileLength(descriptor);
}

// A made-up failure leaves `lockHeld` as it was, while a real attempt sets it to its result. The
// flag is one for the whole platform, not one for each descriptor.
bool FaultPlatform::lockExclusive(int descriptor) {
    if (counts(CallKind::lock, pathOf(descriptor))) return false;
    lockHeld = inner_.lockExclusive(descriptor);
    return lockHeld;
}

bool FaultPlatform::tryLockExclusive(int descriptor) {
    if (counts(CallKind::lock, pathOf(descriptor))) return false;
    lockHeld = inner_.tryLockExclusive(descriptor);
    return lockHeld;
}

// Gives no descriptor, so the file is counted as an open but does not enter the list of opened
// files.
bool FaultPlatform::createWithContent(const char* path, std::string_view content) {
    if (counts(CallKind::open, path)) return false;
    return inner_.createWithContent(path, content);
}

void FaultPlatform::pause(int milliseconds) {
    ++pauses;
    if (instantPauses) {
        // Summed in milliseconds so that short pauses add up: two of 600 ms move `currentTime` by
        // 1 second, where rounding each would give 0.
        pausedMilliseconds += milliseconds;
    } else {
        inner_.pause(milliseconds);
    }
    // Called after the wait, so the hook already sees the later time.
    if (onPause) onPause();
}

// The flag is cleared before the system is asked, whatever it answers.
bool FaultPlatform::unlock(int descriptor) {
    lockHeld = false;
    return inner_.unlock(descriptor);
}

bool FaultPlatform::removeFile(const char* path) {
    if (counts(CallKind::remove, path)) return false;
    return inner_.removeFile(path);
}

bool FaultPlatform::truncate(int descriptor, platform::Offset length) {
    if (counts(CallKind::truncate, pathOf(descriptor))) return false;
    return inner_.truncate(descriptor, length);
}

void FaultPlatform::close(int descriptor) {
    // A descriptor this platform did not open may be another one's: it is left alone.
    if (open_.erase(descriptor) == 0) {
        // The descriptor leaves the map at its first close, so a second close of the same one is
        // counted here as well.
        ++closesOfUnopened_;
        return;
    }
    inner_.close(descriptor);
}

// Recorded apart from `calls_`, so probes do not shift which call fails.
platform::EntryKind FaultPlatform::entryKind(const char* path) {
    probedPaths.emplace_back(path);
    return inner_.entryKind(path);
}

bool FaultPlatform::findEntryIgnoringCase(const char* directory, std::string_view name,
                                          platform::SystemPath& found) {
    listedFolders.emplace_back(directory);
    return inner_.findEntryIgnoringCase(directory, name, found);
}

bool FaultPlatform::findEntryIgnoringCaseIn(int folder, const char* directory,
                                            std::string_view name, platform::SystemPath& found) {
    listedFolders.push_back(pathIn(folder, directory));
    return inner_.findEntryIgnoringCaseIn(folder, directory, name, found);
}

bool FaultPlatform::currentDirectory(platform::SystemPath& directory) {
    if (!currentDirectoryPin) return inner_.currentDirectory(directory);
    directory.assign(*currentDirectoryPin);
    return true;
}

void FaultPlatform::writeConsole(std::string_view text) {
    // Counts the calls as well as keeping the text, so a test can tell one write from the same
    // text in pieces.
    ++consoleWrites;
    console += text;
}

}  // namespace cbk::testing
