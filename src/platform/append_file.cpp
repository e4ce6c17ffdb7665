#include "platform/append_file.h"

#include <cerrno>
#include <cstring>

#include "common/message_tail.h"
#include "platform/import_lock.h"
#include "platform/path_resolution.h"

namespace cbk::platform {

namespace {

// The tail is read from the end in pieces of this size: the first one holds the end of the
// last message but for a message longer than it.
constexpr std::size_t tailPiece = 4096;
// How far back an unfinished message's start is looked for: a write cut short leaves no more
// than one append (its closing and translated text), and a message longer than that was not
// left by one.
constexpr Offset tailBound = Offset(AppendFile::closingRoom + 2 * AppendFile::maxText + tailPiece);

// Copies `text` to `to` with each newline as CR LF; gives the bytes copied.
std::size_t translateNewlines(char* to, std::string_view text) {
    std::size_t size = 0;
    while (!text.empty()) {
        const auto* newline = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
        const std::size_t run = newline ? std::size_t(newline - text.data()) : text.size();
        std::memcpy(to + size, text.data(), run);
        size += run;
        if (!newline) break;
        to[size++] = '\r';
        to[size++] = '\n';
        text.remove_prefix(run + 1);
    }
    return size;
}

// The last message of the file's `length` bytes. False when a read fails.
bool readLastMessage(Platform& platform, int descriptor, Offset length, LastMessage& last) {
    MessageTailScan scan;
    char piece[tailPiece];
    const Offset bound = length > tailBound ? length - tailBound : 0;
    Offset end = length;
    while (end > bound) {
        const Offset from = end - bound > Offset(tailPiece) ? end - Offset(tailPiece) : bound;
        const std::size_t count = std::size_t(end - from);
        const std::int64_t got = platform.readAt(descriptor, from, piece, count);
        if (got < 0) return false;
        // A file cut shorter while it is read is judged by what came before.
        if (got != std::int64_t(count)) break;
        if (!scan.takeBefore({piece, count})) break;
        end = from;
    }
    last = scan.lastMessage(end == 0);
    return true;
}

// The cut header line, the last of the file's `length` bytes, without a CR at its end. A
// failed read leaves it unnamed.
void readCutHeader(Platform& platform, int descriptor, Offset length, const LastMessage& last,
                   ClosedMessage& closed) {
    char line[decltype(closed.cutHeader)::capacity];
    const std::size_t count = last.headerLength < sizeof line ? last.headerLength : sizeof line;
    const std::int64_t got =
        platform.readAt(descriptor, length - Offset(last.headerLength), line, count);
    if (got <= 0) return;
    std::string_view header(line, std::size_t(got));
    if (header.ends_with('\r')) header.remove_suffix(1);
    closed.headerCut = true;
    closed.cutHeader.assign(header);
}

}  // namespace

bool openAppendFile(AppendFile& file, Platform& platform, std::string_view configuredPath) {
    file.platform = &platform;
    file.descriptor = -1;
    file.notRegularFile = false;
    file.danglingLink = false;
    SystemPath& resolved = file.path;
    if (!resolveForCreating(platform, configuredPath, resolved)) return false;
    formLockFilePath(resolved.view(), file.lockPath);
    const int descriptor = platform.openForAppending(resolved.c_str());
    if (descriptor < 0) {
        // Its folder is there: a missing file where an entry is, is a link that leads nowhere.
        const int error = platform.lastError();
        file.danglingLink = error == ENOENT && platform.namesEntry(resolved.c_str());
        return false;
    }
    const EntryKind kind = platform.descriptorKind(descriptor);
    if (kind != EntryKind::file) {
        file.notRegularFile = kind != EntryKind::missing;
        platform.close(descriptor);
        return false;
    }
    file.descriptor = descriptor;
    return true;
}

void closeAppendFile(AppendFile& file) {
    if (isOpen(file)) file.platform->close(file.descriptor);
    file.descriptor = -1;
}

bool appendWhole(AppendFile& file, std::string_view text) {
    file.error = 0;
    file.closed = {};
    file.lockFailed = false;
    if (text.size() > AppendFile::maxText) return false;
    // The text goes behind room for a closing, so that both leave in one write.
    char* const translated = file.translated + AppendFile::closingRoom;
    const std::size_t size = translateNewlines(translated, text);
    Platform& platform = *file.platform;
    if (!takeImportLocks(file)) return false;
    const Offset lengthBefore = platform.fileLength(file.descriptor);
    LastMessage last;
    if (lengthBefore < 0 || !readLastMessage(platform, file.descriptor, lengthBefore, last)) {
        file.error = platform.lastError();
        releaseImportLocks(file);
        return false;
    }
    char* const start = translated - last.closing.size();
    if (!last.closing.empty()) std::memcpy(start, last.closing.data(), last.closing.size());
    const std::size_t total = last.closing.size() + size;
    const std::int64_t written = platform.write(file.descriptor, start, total);
    const bool whole = written == std::int64_t(total);
    if (!whole) {
        file.error = platform.lastError();
        platform.truncate(file.descriptor, lengthBefore);
    } else if (last.unfinished) {
        file.closed.any = true;
        file.closed.offset = lengthBefore - Offset(last.length);
        file.closed.length = Offset(last.length);
        file.closed.startKnown = last.startKnown;
        if (last.headerCut)
            readCutHeader(platform, file.descriptor, lengthBefore, last, file.closed);
    }
    releaseImportLocks(file);
    return whole;
}

}  // namespace cbk::platform
