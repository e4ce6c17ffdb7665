#include "platform/text_file.h"

#include "platform/console.h"

#include <algorithm>
#include <cstring>

#include "platform/path_resolution.h"

namespace cbk::platform {

namespace {

constexpr char carriageReturn = 13;
constexpr char endOfDataMark = 26;

void resetState(TextFile& file, Offset position) {
    file.position = position;
    file.endOfData = false;
    file.failed = false;
    file.stoppedAtLimit = false;
    file.aheadStart = 0;
    file.aheadEnd = 0;
    file.aheadBase = position;
    file.aheadReachesEnd = false;
}

// Of `count` bytes from the position on, those before the read limit.
std::size_t withinLimit(const TextFile& file, std::size_t count) {
    const Offset left = file.readLimit - file.position;
    if (left <= 0) return 0;
    return Offset(count) < left ? count : std::size_t(left);
}

// The data ends at the read limit; one byte read there tells whether the file goes on. When
// that read fails, nothing is known of what follows, and the data read stays whole.
void stopAtLimit(TextFile& file) {
    file.endOfData = true;
    char next = 0;
    const std::int64_t got = file.platform->readAt(file.descriptor, file.position, &next, 1);
    // A byte 26 there would have ended the data all the same.
    file.stoppedAtLimit = got > 0 && next != endOfDataMark;
}

bool fillAhead(TextFile& file) {
    const std::size_t wanted = withinLimit(file, sizeof file.ahead);
    if (wanted == 0) {
        stopAtLimit(file);
        return false;
    }
    const std::int64_t got =
        file.platform->readAt(file.descriptor, file.position, file.ahead, wanted);
    if (got < 0) {
        file.failed = true;
        file.endOfData = true;
        return false;
    }
    if (got == 0) {
        file.endOfData = true;
        return false;
    }
    file.aheadStart = 0;
    file.aheadEnd = std::size_t(got);
    file.aheadBase = file.position;
    // A regular file reads short only at its end.
    file.aheadReachesEnd = std::size_t(got) < wanted;
    return true;
}

// The next raw byte for piece reading, or -1 at the end of the data.
int nextRawByte(TextFile& file) {
    if (file.endOfData) return -1;
    if (file.aheadStart == file.aheadEnd) {
        if (file.aheadReachesEnd) {
            file.endOfData = true;
            return -1;
        }
        if (!fillAhead(file)) return -1;
    }
    const char c = file.ahead[file.aheadStart];
    if (c == endOfDataMark) {
        file.endOfData = true;
        return -1;
    }
    ++file.aheadStart;
    ++file.position;
    return static_cast<unsigned char>(c);
}

// Drops carriage returns from `count` raw bytes and stops at a byte 26; moves the position
// over what was taken. Returns the characters kept.
std::size_t translate(TextFile& file, char* bytes, std::size_t count) {
    // Most reads hold neither byte: nothing to move.
    if (std::memchr(bytes, carriageReturn, count) == nullptr &&
        std::memchr(bytes, endOfDataMark, count) == nullptr) {
        file.position += Offset(count);
        return count;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == endOfDataMark) {
            file.endOfData = true;
            file.position += Offset(i);
            return kept;
        }
        if (bytes[i] != carriageReturn) bytes[kept++] = bytes[i];
    }
    file.position += Offset(count);
    return kept;
}

}  // namespace

bool openTextFile(TextFile& file, Platform& platform, std::string_view configuredPath) {
    file.platform = &platform;
    file.descriptor = openConfiguredForReading(platform, configuredPath);
    file.readLimit = TextFile::noReadLimit;
    resetState(file, 0);
    return isOpen(file);
}

bool openTextFileIn(TextFile& file, Platform& platform, int folder,
                    std::string_view configuredPath) {
    file.platform = &platform;
    file.descriptor = openConfiguredForReadingIn(platform, folder, configuredPath);
    file.readLimit = TextFile::noReadLimit;
    resetState(file, 0);
    return isOpen(file);
}

bool openTextFileAsGiven(TextFile& file, Platform& platform, const char* path) {
    file.platform = &platform;
    file.descriptor = platform.openForReading(path);
    file.readLimit = TextFile::noReadLimit;
    resetState(file, 0);
    return isOpen(file);
}

void closeTextFile(TextFile& file) {
    if (isOpen(file)) file.platform->close(file.descriptor);
    file.descriptor = -1;
}

void limitReading(TextFile& file, Offset limit) {
    file.readLimit = limit;
    // Nothing read ahead past the limit may be delivered.
    resetState(file, file.position);
}

// Copies the run of bytes read ahead that needs no translation (no carriage return, no byte
// 26), up to and including a newline and at most `room` of them. Returns the bytes copied and
// whether a newline ended them.
std::size_t copyPlainRun(TextFile& file, char* out, std::size_t room, bool& endedLine) {
    endedLine = false;
    if (file.endOfData || file.aheadStart >= file.aheadEnd) return 0;
    const char* at = file.ahead + file.aheadStart;
    std::size_t take = std::min(file.aheadEnd - file.aheadStart, room);
    if (const void* newline = std::memchr(at, '\n', take)) {
        take = std::size_t(static_cast<const char*>(newline) - at) + 1;
        endedLine = true;
    }
    for (const char stop : {carriageReturn, endOfDataMark}) {
        if (const void* found = std::memchr(at, stop, take)) {
            take = std::size_t(static_cast<const char*>(found) - at);
            endedLine = false;
        }
    }
    std::memcpy(out, at, take);
    file.aheadStart += take;
    file.position += Offset(take);
    return take;
}

std::size_t readPiece(TextFile& file, char* out, std::size_t size) {
    if (size == 0) return 0;
    std::size_t stored = 0;
    while (stored + 1 < size) {
        bool endedLine = false;
        const std::size_t copied = copyPlainRun(file, out + stored, size - 1 - stored, endedLine);
        stored += copied;
        if (endedLine) break;
        if (copied > 0) continue;
        const int c = nextRawByte(file);
        if (c < 0) break;
        if (c == carriageReturn) continue;
        out[stored++] = char(c);
        if (c == '\n') break;
    }
    out[stored] = '\0';
    return stored;
}

std::int64_t readCharacters(TextFile& file, char* out, std::size_t count) {
    std::size_t delivered = 0;
    // What was read ahead first: runs without a carriage return or a byte 26 copied whole.
    while (delivered < count && file.aheadStart < file.aheadEnd && !file.endOfData) {
        const char* at = file.ahead + file.aheadStart;
        std::size_t take = std::min(file.aheadEnd - file.aheadStart, count - delivered);
        for (const char stop : {carriageReturn, endOfDataMark}) {
            if (const void* found = std::memchr(at, stop, take))
                take = std::size_t(static_cast<const char*>(found) - at);
        }
        std::memcpy(out + delivered, at, take);
        delivered += take;
        file.aheadStart += take;
        file.position += Offset(take);
        if (delivered == count || file.aheadStart == file.aheadEnd) break;
        // A carriage return is passed over; a byte 26 ends the data.
        if (nextRawByte(file) < 0) break;
    }
    while (delivered < count && !file.endOfData) {
        const std::size_t wanted = withinLimit(file, count - delivered);
        if (wanted == 0) {
            stopAtLimit(file);
            break;
        }
        const std::int64_t got =
            file.platform->readAt(file.descriptor, file.position, out + delivered, wanted);
        if (got < 0) {
            file.failed = true;
            file.endOfData = true;
            return -1;
        }
        delivered += translate(file, out + delivered, std::size_t(got));
        // A regular file reads short only at its end.
        if (std::size_t(got) < wanted) file.endOfData = true;
    }
    return std::int64_t(delivered);
}

void prefetchText(TextFile& file, Offset offset) {
    resetState(file, offset);
    if (!fillAhead(file)) resetState(file, offset);
}

void seekText(TextFile& file, Offset offset) {
    if (file.aheadEnd > 0 && offset >= file.aheadBase &&
        offset <= file.aheadBase + Offset(file.aheadEnd)) {
        file.position = offset;
        file.aheadStart = std::size_t(offset - file.aheadBase);
        file.endOfData = false;
        file.failed = false;
        file.stoppedAtLimit = false;
        return;
    }
    resetState(file, offset);
}

Offset textFileLength(TextFile& file) {
    return file.platform->fileLength(file.descriptor);
}

bool reportFailedRead(TextFile& file, std::initializer_list<std::string_view> names) {
    if (!file.failed) return false;
    reportFailure(*file.platform, names, systemReason(*file.platform));
    return true;
}

bool reportStoppedAtLimit(TextFile& file, std::initializer_list<std::string_view> names) {
    if (!file.stoppedAtLimit) return false;
    reportLongerThan(*file.platform, names, file.readLimit, "bytes");
    return true;
}

}  // namespace cbk::platform
