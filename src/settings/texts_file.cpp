#include "settings/texts_file.h"

#include "common/string_helpers.h"
#include "platform/console.h"

namespace cbk {

namespace {

// Both the texts file and the choice lines of the settings file are read in pieces of at most
// 255 bytes.
constexpr std::size_t pieceSize = 256;
using Piece = char[pieceSize];

constexpr int firstChoiceLine = 5;

// After a text's search has read to the end of the data (or stopped when a read failed).
// True when a read failed.
bool reportFailedTextsRead(TextsFile& texts) {
    if (!texts.file.failed) return false;
    if (!texts.failedReadReported) {
        texts.failedReadReported =
            reportFailedRead(texts.file, {"cannot read the texts file ", texts.path.view()});
    }
    return true;
}

bool isTextsComment(const char* piece) {
    return piece[0] == '#' || piece[0] == ';';
}

// A choice line is passed over when, after its leading blanks, it holds a comment or nothing.
bool isChoiceLineCounted(std::string_view piece, std::size_t& textStart) {
    textStart = 0;
    while (textStart < piece.size() && piece[textStart] == ' ')
        ++textStart;
    if (textStart == piece.size()) return true;
    const char next = piece[textStart];
    return next != '#' && next != ';' && next != '\n';
}

}  // namespace

bool chooseTextsFile(platform::Platform& platform, const ServerSettings& settings,
                     const AskingUser& user, TextBuffer<256>& line, TextsChoice& choice) {
    platform::TextFile file;
    if (!fitsPathLimit(settings.settingsPath)) return false;
    const PathField& openedBy = settings.settingsOpenedBy;
    const bool opened = openedBy.empty() || openedBy.cut
                            ? openTextFile(file, platform, settings.settingsPath.view())
                            : openTextFileAsGiven(file, platform, openedBy.c_str());
    if (!opened) return false;
    const auto language = static_cast<std::int8_t>(user.language);
    choice = TextsChoice::noneNamed;
    Piece piece;
    int counted = 0;
    while (readPiece(file, piece, sizeof piece) > 0) {
        const std::string_view text(piece);
        std::size_t textStart = 0;
        if (!isChoiceLineCounted(text, textStart)) continue;
        ++counted;
        if (counted < firstChoiceLine) continue;
        const int lineLanguage = counted - firstChoiceLine;
        if (counted == firstChoiceLine) {
            line.assign(text.substr(textStart));
            choice = TextsChoice::defaultLine;
        }
        if (lineLanguage == language) {
            line.assign(text.substr(textStart));
            choice = TextsChoice::languageLine;
            break;
        }
    }
    reportFailedRead(file, {"cannot read the settings file ", settings.settingsPath.view()});
    closeTextFile(file);
    return true;
}

void openTextsFile(platform::Platform& platform, const ServerSettings& settings,
                   const AskingUser& user, TextsFile& texts) {
    texts.settings = &settings;
    texts.user = &user;
    TextBuffer<256> line;
    TextsChoice choice = TextsChoice::noneNamed;
    if (!chooseTextsFile(platform, settings, user, line, choice)) {
        platform::endRunWithConsoleText(platform, {"Cannot open ", settings.settingsPath.view()});
    }
    if (choice == TextsChoice::noneNamed) {
        platform::endRunWithConsoleText(
            platform, {"No texts file is named in ", settings.settingsPath.view(), "\n"});
    }
    texts.places = TextsPlaces{};
    PathField& path = texts.path;
    path.assign(cleanLine(line.view()));
    if (!fitsPathLimit(path) || !openTextFile(texts.file, platform, path.view())) {
        platform::endRunWithConsoleText(platform, {"Cannot open ", path.view()});
    }
}

namespace {

// Reads the texts file through once and notes where each single-line text and each block
// begins: every piece that is no comment is a single-line text, and a run of them a block.
// When a read fails on the way the places stay unknown, and each text is looked for as before.
void placeTexts(TextsFile& texts) {
    TextsPlaces& places = texts.places;
    seekText(texts.file, 0);
    Piece piece;
    int textLine = 0;
    int run = 0;
    bool inRun = false;
    for (;;) {
        const platform::Offset at = texts.file.position;
        if (readPiece(texts.file, piece, sizeof piece) == 0) break;
        if (isTextsComment(piece)) {
            inRun = false;
            continue;
        }
        if (++textLine <= TextsPlaces::mostTexts) places.text[textLine] = at;
        if (!inRun) {
            inRun = true;
            if (++run <= TextsPlaces::mostBlocks) places.block[run] = at;
        }
    }
    if (reportFailedTextsRead(texts)) return;
    places.texts = textLine;
    places.blocks = run;
    places.known = true;
}

// True, with the file at the text's place, when the places are known and reach `number`;
// `present` then says whether the file holds it at all.
bool seekToPlace(TextsFile& texts, bool block, int number, bool& present) {
    if (!texts.places.known) placeTexts(texts);
    const TextsPlaces& places = texts.places;
    if (!places.known || number > (block ? TextsPlaces::mostBlocks : TextsPlaces::mostTexts))
        return false;
    present = number <= (block ? places.blocks : places.texts);
    if (present) seekText(texts.file, block ? places.block[number] : places.text[number]);
    return true;
}

}  // namespace

void appendText(TextsFile& texts, ReplyText& buffer, int number) {
    if (number <= 0) return;
    bool present = false;
    if (seekToPlace(texts, false, number, present)) {
        Piece piece;
        if (!present) return;
        if (readPiece(texts.file, piece, sizeof piece) == 0) {
            reportFailedTextsRead(texts);
            return;
        }
        expandMacros(*texts.settings, *texts.user, buffer, cutComment(piece));
        buffer.append(' ');
        return;
    }
    seekText(texts.file, 0);
    Piece piece;
    int textLine = 0;
    while (readPiece(texts.file, piece, sizeof piece) > 0) {
        if (isTextsComment(piece)) continue;
        if (++textLine < number) continue;
        expandMacros(*texts.settings, *texts.user, buffer, cutComment(piece));
        buffer.append(' ');
        return;
    }
    reportFailedTextsRead(texts);
}

void appendTextBlock(TextsFile& texts, ReplyText& buffer, int number) {
    if (number <= 0) return;
    bool present = false;
    if (seekToPlace(texts, true, number, present)) {
        Piece piece;
        while (present && readPiece(texts.file, piece, sizeof piece) > 0) {
            if (isTextsComment(piece)) return;
            expandMacros(*texts.settings, *texts.user, buffer, piece);
        }
        if (present) reportFailedTextsRead(texts);
        return;
    }
    seekText(texts.file, 0);
    Piece piece;
    int run = 0;
    bool inRun = false;
    while (readPiece(texts.file, piece, sizeof piece) > 0) {
        if (isTextsComment(piece)) {
            if (run == number) return;
            inRun = false;
            continue;
        }
        if (!inRun) {
            ++run;
            inRun = true;
        }
        if (run == number) expandMacros(*texts.settings, *texts.user, buffer, piece);
    }
    reportFailedTextsRead(texts);
}

void expandMacros(const ServerSettings& settings, const AskingUser& user, ReplyText& buffer,
                  std::string_view line) {
    for (std::size_t i = 0; i < line.size() && line[i] != '\0'; ++i) {
        if (line[i] != '$') {
            // The characters up to the next macro at once; append stops at a zero byte.
            std::size_t end = i + 1;
            while (end < line.size() && line[end] != '$' && line[end] != '\0')
                ++end;
            buffer.append(line.substr(i, end - i));
            i = end - 1;
            continue;
        }
        if (++i >= line.size() || line[i] == '\0') return;
        switch (line[i]) {
            case '$':
                buffer.append('$');
                break;
            case 'I':
                buffer.append(user.firstName.view());
                break;
            case 'O':
                buffer.append(settings.bbsCall.view());
                break;
            case 'U':
                buffer.append(user.callsign.view());
                break;
            case 'V':
                buffer.append(settings.hostTextV.view());
                break;
            case 'W':
                buffer.append('\n');
                break;
            case 'c':
                buffer.append(settings.hostTextC.view());
                break;
            default:
                break;
        }
    }
}

}  // namespace cbk
