#pragma once

#include <cstddef>
#include <string_view>

#include "common/run_end.h"
#include "common/string_helpers.h"
#include "platform/platform.h"
#include "platform/text_file.h"
#include "settings/server_settings.h"

// The server's settings file, read once.

namespace cbk {

/// A settings line is read in pieces of at most 80 bytes: a line of up to 79 characters is
/// read whole with its newline, a longer one runs on into the next value.
constexpr std::size_t settingPieceSize = 81;
constexpr std::size_t longestSettingsLine = settingPieceSize - 2;

/// `maxLookups` when the settings file has fewer than four usable lines.
constexpr std::int16_t defaultMaxLookups = 10;

/// A settings file holds a few short lines. A run reads no more of it than this, so that a
/// file that never ends (a device, say) ends there; the data is taken as ended.
constexpr platform::Offset settingsFileReadLimit = platform::Offset(1) << 20;

/// The program path up to its first "." (wherever it lies), then ".CFG".
void formSettingsPath(std::string_view programPath, platform::SystemPath& settingsPath);

/// The run of ASCII letters and digits directly in front of the path's first "." and all that
/// follows: E:\BBS\MY-SRV.CFG gives SRV.CFG.
std::string_view fileNamePart(std::string_view path);

/// Cuts a text into the pieces that fgets delivers with a buffer of `Size` bytes: up to and
/// including a newline, at most `Size - 1` characters, zero bytes included.
template <std::size_t Size>
struct PieceCutter {
    char piece[Size];
    std::size_t count = 0;

    /// Takes the next character; true when it completes a piece.
    bool take(char c) {
        piece[count++] = c;
        return c == '\n' || count == Size - 1;
    }
    std::string_view taken() const { return {piece, count}; }
};

/// Reads the open settings file through once, as a run does, and hands its lines on in the
/// two countings a run uses over the one read:
/// - `value(text, line)` for each usable line in pieces of at most 80 bytes (a piece not empty
///   once cleaned), with the number of the text line it ends in, until it returns false;
/// - `choice(text)` for each counted line in pieces of at most 255 bytes (a piece that holds
///   more than blanks before a comment or its end), the text from its first non-blank byte,
///   until it returns false.
/// Reading stops when both are done or the data ends, at the latest after
/// `settingsFileReadLimit` bytes.
template <typename Value, typename Choice>
void walkSettingsFile(platform::TextFile& file, Value value, Choice choice);

/// Finds and reads the settings file beside the program (or, failing that, through the
/// current directory and PATH) and fills `settingsPath`, `hostConfigPath`, `cdRoot`,
/// `helpFilePath`, `maxLookups`, the lines of its values and the lines that name the texts
/// files. A failed read, or a file longer than a run reads, is told on standard error. False,
/// with `end` filled, when no settings file can be opened.
[[nodiscard]] bool loadSettings(platform::Platform& platform, ServerSettings& settings,
                                std::string_view commandName, RunEnd& end);

// The lines that name the texts files are counted in pieces of 255 bytes: the TextsFileLines'
// length.
constexpr std::size_t choicePieceSize = TextsFileLines::longestLine + 1;

/// Where a choice line's text begins, after its leading blanks; false when it holds only a
/// comment or nothing.
bool isChoiceLineCounted(std::string_view piece, std::size_t& textStart);

template <typename Value, typename Choice>
void walkSettingsFile(platform::TextFile& file, Value value, Choice choice) {
    PieceCutter<settingPieceSize> valuePiece;
    PieceCutter<choicePieceSize> choicePiece;
    bool valuesDone = false;
    bool choicesDone = false;
    std::size_t newlines = 0;
    const auto takeValue = [&] {
        const std::string_view text = cleanLine(valuePiece.taken());
        const std::size_t lastChar = valuePiece.piece[valuePiece.count - 1] == '\n' ? 1 : 0;
        if (!text.empty()) valuesDone = !value(text, newlines + 1 - lastChar);
        valuePiece.count = 0;
    };
    const auto takeChoice = [&] {
        const std::string_view whole = choicePiece.taken();
        const std::string_view text = whole.substr(0, PathField::lengthBeforeZero(whole));
        std::size_t textStart = 0;
        if (isChoiceLineCounted(text, textStart)) choicesDone = !choice(text.substr(textStart));
        choicePiece.count = 0;
    };
    limitReading(file, settingsFileReadLimit);
    char block[platform::TextFile::readAheadSize];
    std::int64_t got = 0;
    while (!(valuesDone && choicesDone) && (got = readCharacters(file, block, sizeof block)) > 0) {
        for (std::int64_t i = 0; i < got && !(valuesDone && choicesDone); ++i) {
            const char c = block[i];
            if (c == '\n') ++newlines;
            if (!valuesDone && valuePiece.take(c)) takeValue();
            if (!choicesDone && choicePiece.take(c)) takeChoice();
        }
    }
    // The data's end delivers what is left as a last piece.
    if (!valuesDone && valuePiece.count > 0) takeValue();
    if (!choicesDone && choicePiece.count > 0) takeChoice();
}

}  // namespace cbk
