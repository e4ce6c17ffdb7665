#pragma once

#include <cstddef>
#include <string_view>

#include "common/message_tail.h"
#include "common/text_buffer.h"
#include "platform/platform.h"

// The import file opened for appending messages in the BBS's form.

namespace cbk::platform {

/// What an append ended before its text: the file's last message, left unfinished (by a run
/// killed in its write, say).
struct ClosedMessage {
    bool any = false;
    /// Where it begins and its bytes up to where the append began.
    Offset offset = 0;
    Offset length = 0;
    /// False when it begins further back than the append looks: `offset` is then as far back
    /// as it looked.
    bool startKnown = true;
    /// Its header line was cut before its line end: the line as far as it goes (its first
    /// bytes when it is longer than this holds), for the sysop to see whom it may reach.
    bool headerCut = false;
    TextBuffer<81> cutHeader;
};

/// A file of messages in the BBS's import form, opened for appending text: each newline is
/// written as carriage return and line feed.
struct AppendFile {
    /// The most text one append takes; its translation may double it.
    static constexpr std::size_t maxText = 65536;
    /// The most an unfinished message's closing takes (common/message_tail.h).
    static constexpr std::size_t closingRoom = longestClosing;

    Platform* platform = nullptr;
    int descriptor = -1;
    /// The file's path as resolved, for opening it again, and the BBS's lock file beside it.
    SystemPath path;
    SystemPath lockPath;
    /// The open refused the path: it names something else than a regular file.
    bool notRegularFile = false;
    /// The open refused the path: it is a symbolic link that leads nowhere, and no file is
    /// made through it.
    bool danglingLink = false;
    /// The last append could not take the locks in time, or at all: nothing was written, and
    /// `lockFailure` says why.
    bool lockFailed = false;
    TextBuffer<2 * SystemPath::capacity + 128> lockFailure;
    /// This append made the lock file, and removes it when it is done.
    bool holdsLockFile = false;
    /// The lock file could not be removed after the last append (`lockFileError` says why):
    /// the BBS waits for it, and the next run removes it.
    bool lockFileLeft = false;
    int lockFileError = 0;
    /// The system's error number of the call that made the last append fail, kept apart from
    /// lastError(): the cut-back after a failed write may fail too, for a reason of its own.
    /// 0 when no call failed.
    int error = 0;
    /// What the last append closed before its text.
    ClosedMessage closed;
    char translated[closingRoom + 2 * maxText];
};

inline bool isOpen(const AppendFile& file) {
    return file.descriptor >= 0;
}

/// Opens a configured path for appending; its folders are resolved as path_resolution.h says,
/// and a missing file is created under its name as written, only where nothing is there (a
/// link that leads nowhere is refused: `danglingLink`). Only a regular file is kept open: a
/// FIFO or a device would hold the run or swallow the replies (`notRegularFile`).
bool openAppendFile(AppendFile& file, Platform& platform, std::string_view configuredPath);
void closeAppendFile(AppendFile& file);

/// Appends `text` (at most maxText characters) with one write under the locks of
/// platform/import_lock.h (an exclusive flock, so that runs at once never interleave, and the
/// BBS's lock file), taken afresh for each append and released after it. When the file was
/// removed or replaced while the locks were awaited, it is opened again at its path (made
/// when missing, as at the open) and the text goes there; `lockFailed` when the locks cannot
/// be had. When the file's last message is unfinished
/// (common/message_tail.h), the same write ends it first, so that the text begins a message
/// of its own; `closed` tells. A failed or short write is undone: the file is cut back to the
/// length it had. Returns false when the text is not in the file, with `error` set; nothing is
/// written when the file's length or tail cannot be read.
bool appendWhole(AppendFile& file, std::string_view text);

}  // namespace cbk::platform
