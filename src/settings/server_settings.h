#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text_buffer.h"
#include "settings/installation_files.h"

// What a run is configured with, and the user who asks.

namespace cbk {

/// The lines of the settings file that name the texts files, one a language: counted line 5
/// (language 0) and those after it, each from its first non-blank byte to its end, comment and
/// newline included. Kept from the run's one read of the settings file; only the storage the
/// lines take is written.
struct TextsFileLines {
    static constexpr int firstCountedLine = 5;
    /// The language byte is taken as a signed number: languages 0 to 127 can be named.
    static constexpr int mostLines = 128;
    /// Lines are read in pieces of at most 255 bytes.
    static constexpr std::size_t longestLine = 255;

    // Provided, so that even a value-initialised record leaves the storage untouched.
    TextsFileLines() {}

    int count = 0;
    std::uint16_t ends[mostLines];  // where line n ends in `text`
    char text[mostLines * longestLine];

    std::string_view line(int n) const {
        const std::size_t start = n == 0 ? 0 : ends[n - 1];
        return {text + start, std::size_t(ends[n] - start)};
    }
    void add(std::string_view line) {
        if (count == mostLines) return;
        const std::size_t start = count == 0 ? 0 : ends[count - 1];
        const std::size_t taken = line.size() < longestLine ? line.size() : longestLine;
        for (std::size_t i = 0; i < taken; ++i)
            text[start + i] = line[i];
        ends[count++] = std::uint16_t(start + taken);
    }
};

/// A run's configuration, as the settings file and the BBS's files give it at start-up. Every
/// text starts empty and every number at 0.
struct ServerSettings {
    PathField hostConfigPath;
    PathField helpFilePath;
    PathField cdRoot;
    std::int16_t maxLookups = 0;
    /// Usable line 4 as read and cleaned, which `maxLookups` is taken from.
    TextBuffer<81> maxLookupsLine;
    PathField settingsPath;
    /// The settings file's lines (from 1, as text lines) that gave the four values above, in
    /// the order read; 0 for a value the file lacks. For the tools that name them.
    std::size_t settingsValueLines[4] = {};
    TextsFileLines textsFileLines;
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

}  // namespace cbk
