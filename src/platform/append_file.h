#pragma once

#include <cstddef>
#include <string_view>

#include "platform/platform.h"

namespace cbk::platform {

/// A file opened for appending text: each newline is written as carriage return and line feed.
struct AppendFile {
    /// The most text one append takes; its translation may double it.
    static constexpr std::size_t maxText = 65536;

    Platform* platform = nullptr;
    int descriptor = -1;
    /// The open refused the path: it names something else than a regular file.
    bool notRegularFile = false;
    /// The system's error number of the call that made the last append fail, kept apart from
    /// lastError(): the cut-back after a failed write may fail too, for a reason of its own.
    /// 0 when no call failed.
    int error = 0;
    char translated[2 * maxText];
};

inline bool isOpen(const AppendFile& file) {
    return file.descriptor >= 0;
}

/// Opens a configured path for appending; its folders are resolved as path_resolution.h says,
/// and a missing file is created under its name as written. Only a regular file is kept open:
/// a FIFO or a device would hold the run or swallow the replies (`notRegularFile`).
bool openAppendFile(AppendFile& file, Platform& platform, std::string_view configuredPath);
void closeAppendFile(AppendFile& file);

/// Appends `text` (at most maxText characters) with one write under an exclusive lock, so
/// that runs at once never interleave. A failed or short write is undone: the file is cut back
/// to the length it had. Returns false when the text is not in the file, with `error` set.
bool appendWhole(AppendFile& file, std::string_view text);

}  // namespace cbk::platform
