#pragma once

#include <string_view>

#include "common/reply_text.h"
#include "common/run_end.h"
#include "platform/text_file.h"
#include "settings/server_settings.h"

// The texts file: its texts placed in one walk and read from their places.

namespace cbk {

/// Where the texts begin in the texts file: a run walks the file once, at its first text, up
/// to its end or until both tables are full, and then reads each text from its place. A text
/// past the table's end, or every text when a read failed during the walk, is looked for by
/// walking the file again from its start: a reply uses single-line texts 1 to 19 and blocks up
/// to 11, so a run reads the file once.
struct TextsPlaces {
    static constexpr int mostTexts = 64;
    static constexpr int mostBlocks = 32;
    bool known = false;
    int texts = 0;   // the single-line texts the walk met: all the file holds, or more than
    int blocks = 0;  // the table's; and its text blocks
    platform::Offset text[mostTexts + 1];
    platform::Offset block[mostBlocks + 1];
};

/// A texts file holds some dozens of short lines. A run reads no more of it than this, so
/// that a file that never ends (a device, say) ends there; the data is taken as ended.
constexpr platform::Offset textsFileReadLimit = platform::Offset(1) << 20;

/// The texts file of the asking user's language, open for the whole run, and the settings
/// and the user whose values its "$" macros insert.
struct TextsFile {
    platform::TextFile file;
    const ServerSettings* settings = nullptr;
    const AskingUser* user = nullptr;
    PathField path;
    // A failed read, and a file longer than a run reads, are each reported once a run,
    // however often the file is walked again.
    bool failedReadReported = false;
    bool stoppedAtLimitReported = false;
    TextsPlaces places;
};

enum class TextsChoice { languageLine, defaultLine, noneNamed };

/// The settings line that names the texts file for the user's language, of the lines the
/// settings file's read kept: the text from its first non-blank byte to its end, comment and
/// newline included.
TextsChoice chooseTextsFile(const ServerSettings& settings, const AskingUser& user,
                            std::string_view& line);

/// Chooses and opens the texts file for the rest of the run, to be read as far as
/// `textsFileReadLimit`. False, with `end` filled, when no line names one or it cannot be
/// opened.
[[nodiscard]] bool openTextsFile(platform::Platform& platform, const ServerSettings& settings,
                                 const AskingUser& user, TextsFile& texts, RunEnd& end);

/// Appends single-line text `number`, macros expanded, and one blank; nothing when the file
/// holds no such text.
void appendText(TextsFile& texts, ReplyText& buffer, int number);

/// Appends text block `number`, every line expanded with its newline kept; nothing when the
/// file holds no such block.
void appendTextBlock(TextsFile& texts, ReplyText& buffer, int number);

/// Appends `line` with its "$" macros replaced.
void expandMacros(const ServerSettings& settings, const AskingUser& user, ReplyText& buffer,
                  std::string_view line);

}  // namespace cbk
