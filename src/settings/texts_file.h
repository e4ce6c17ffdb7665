#pragma once

#include <string_view>

#include "common/reply_text.h"
#include "platform/text_file.h"
#include "settings/server_settings.h"

namespace cbk {

/// The texts file of the asking user's language, open for the whole run, and the settings
/// and the user whose values its "$" macros insert.
/// Where the texts begin in the texts file: a run reads the file through once, at its first
/// text, and then reads each text from its place. Texts past the table's end are looked for by
/// reading the file through again.
struct TextsPlaces {
    static constexpr int mostTexts = 64;
    static constexpr int mostBlocks = 32;
    bool known = false;
    int texts = 0;   // the single-line texts the file holds
    int blocks = 0;  // and its text blocks
    platform::Offset text[mostTexts + 1];
    platform::Offset block[mostBlocks + 1];
};

struct TextsFile {
    platform::TextFile file;
    const ServerSettings* settings = nullptr;
    const AskingUser* user = nullptr;
    PathField path;
    // The texts file is read again for texts it does not place: a failed read is reported once
    // a run.
    bool failedReadReported = false;
    TextsPlaces places;
};

enum class TextsChoice { languageLine, defaultLine, noneNamed };

/// The settings line that names the texts file for the user's language: the text from its
/// first non-blank byte to its end, comment and newline included. Opens and closes the
/// settings file; false when it cannot be opened.
bool chooseTextsFile(platform::Platform& platform, const ServerSettings& settings,
                     const AskingUser& user, TextBuffer<256>& line, TextsChoice& choice);

/// Chooses and opens the texts file for the rest of the run; ends the run when it cannot.
void openTextsFile(platform::Platform& platform, const ServerSettings& settings,
                   const AskingUser& user, TextsFile& texts);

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
