#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text_buffer.h"

namespace cbk {

/// The most characters a path may have where it is opened. A longer path is refused as a file
/// that cannot be opened, never cut into another path.
constexpr std::size_t maxPathLength = 79;

/// A path value as read: room for the longest value its reader can deliver, so that an
/// over-long path is still known whole when it is refused and named.
using PathField = TextBuffer<256>;

/// A path joined from a prefix and a file part.
using JoinedPath = TextBuffer<512>;

inline bool fitsPathLimit(const JoinedPath& path) {
    return !path.cut && path.length <= maxPathLength;
}
inline bool fitsPathLimit(const PathField& path) {
    return !path.cut && path.length <= maxPathLength;
}

/// A run's configuration, as the settings file and the BBS's files give it at start-up. Every
/// text starts empty and every number at 0.
struct ServerSettings {
    PathField hostConfigPath;
    PathField helpFilePath;
    PathField cdRoot;
    std::int16_t maxLookups = 0;
    PathField settingsPath;
    PathField settingsOpenedBy;  // the path the settings file was opened by, once it was
    TextBuffer<81> hostTextC;
    TextBuffer<81> hostTextV;
    TextBuffer<81> bbsCall;
    PathField systemDir;
    PathField mailInPath;
};

/// The asking user, from the BBS's user record: the sender of the request file's first
/// message. Their language chooses the texts file; the macros insert their name and callsign.
struct AskingUser {
    TextBuffer<13> firstName;
    TextBuffer<7> callsign;
    std::uint8_t language = 0;
};

/// `prefix` followed directly by `part`, with no separator added.
inline void joinPath(JoinedPath& joined, std::string_view prefix, std::string_view part) {
    joined.assign(prefix);
    joined.append(part);
}

}  // namespace cbk
