#pragma once

#include <cstddef>
#include <string_view>

#include "common/text_buffer.h"
#include "platform/append_file.h"
#include "platform/platform.h"
#include "platform/raw_file.h"
#include "platform/text_file.h"

// The rule every configured path is opened by, and the installation's files that the settings
// name. The books and the White Pages have theirs beside the code that reads them
// (callbook/callbook_files.h, whitepages/wp_files.h), opened by the same rule.

namespace cbk {

struct ServerSettings;

/// The most characters a path may have where it is opened. A longer path is refused as a file
/// that cannot be opened, never cut into another path.
constexpr std::size_t maxPathLength = 79;
inline constexpr std::string_view pathTooLongReason = "the path is longer than 79 characters";
/// Why an import file that names a FIFO, a device or a socket is not opened (and any file
/// that is no regular one is not read).
inline constexpr std::string_view notRegularFileReason = platform::notRegularFileText;
/// Why an import file that is a symbolic link to a missing file is not made.
inline constexpr std::string_view danglingLinkReason =
    "it is a symbolic link that leads to no file, and no file is made through a link";

/// A path value as read: room for the longest value its reader can deliver, so that an
/// over-long path is still known whole when it is refused and named.
using PathField = TextBuffer<256>;

/// A path joined from a prefix and a file part.
using JoinedPath = TextBuffer<512>;

template <std::size_t Size>
bool fitsPathLimit(const TextBuffer<Size>& path) {
    return !path.cut && path.length <= maxPathLength;
}

/// `prefix` followed directly by `part`, with no separator added.
inline void joinPath(JoinedPath& joined, std::string_view prefix, std::string_view part) {
    joined.assign(prefix);
    joined.append(part);
}

/// How the open of a configured path went; when it failed, why: the system's words, or the
/// path limit's when no call was made.
struct OpenResult {
    bool opened = false;
    std::string_view reason;

    explicit operator bool() const { return opened; }
};

/// Opens a configured path (resolved as platform/path_resolution.h says) when it keeps to the
/// limit.
template <std::size_t Size>
OpenResult openText(platform::TextFile& file, platform::Platform& platform,
                    const TextBuffer<Size>& path);
template <std::size_t Size>
OpenResult openRaw(platform::RawFile& file, platform::Platform& platform,
                   const TextBuffer<Size>& path);
OpenResult openTextWithinLimit(platform::TextFile& file, platform::Platform& platform,
                               std::string_view path, bool fits);
OpenResult openRawWithinLimit(platform::RawFile& file, platform::Platform& platform,
                              std::string_view path, bool fits);

template <std::size_t Size>
OpenResult openText(platform::TextFile& file, platform::Platform& platform,
                    const TextBuffer<Size>& path) {
    return openTextWithinLimit(file, platform, path.view(), fitsPathLimit(path));
}
template <std::size_t Size>
OpenResult openRaw(platform::RawFile& file, platform::Platform& platform,
                   const TextBuffer<Size>& path) {
    return openRawWithinLimit(file, platform, path.view(), fitsPathLimit(path));
}

/// The BBS's server configuration, at `hostConfigPath`.
OpenResult openHostConfig(platform::TextFile& file, platform::Platform& platform,
                          const ServerSettings& settings);

/// The BBS's user file: `systemDir` followed directly by "INF.SYS".
void formUserFilePath(const ServerSettings& settings, JoinedPath& path);
OpenResult openUserFile(platform::RawFile& file, platform::Platform& platform,
                        const ServerSettings& settings);

/// The help file, at `helpFilePath`.
OpenResult openHelpFile(platform::TextFile& file, platform::Platform& platform,
                        const ServerSettings& settings);

/// The BBS's import file, at `mailInPath`, opened for appending: its folders must exist, a
/// missing file is created under its name as written, and anything but a regular file is
/// refused.
OpenResult openImportFile(platform::AppendFile& file, platform::Platform& platform,
                          const ServerSettings& settings);

}  // namespace cbk
