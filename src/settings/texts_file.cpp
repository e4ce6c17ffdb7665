#include "settings/texts_file.h"

#include "common/string_helpers.h"
#include "platform/console.h"

namespace cbk {

namespace {

// The texts file is read in pieces of at most 255 bytes.
constexpr std::size_t pieceSize = 256;

// After a walk that stopped: true when a read failed, which is then reported once a run. The
// read limit, when it ended the walk, is reported once a run as well.
bool reportFailedTextsRead(TextsFile& texts) {
    if (texts.file.stoppedAtLimit && !texts.stoppedAtLimitReported) {
        texts.stoppedAtLimitReported = reportStoppedAtLimit(
            texts.file, {"stopped reading the texts file ", texts.path.view()});
    }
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

// One piece of the texts file as the walk meets it: a comment, or single-line text
// `textNumber`, which lies in text block `blockNumber` and may be its first line.
struct TextsPiece {
    std::string_view text;
    platform::Offset at = 0;
    bool comment = false;
    int textNumber = 0;
    int blockNumber = 0;
    bool beginsBlock = false;
};

// The format of the texts file, in one place: every piece that is no comment is a single-line
// text, and a run of them a block. Walks the file from its start and calls `visit` for each
// piece until it returns false. False when a read failed on the way.
template <typename Visit>
bool walkTexts(TextsFile& texts, Visit visit) {
    seekText(texts.file, 0);
    char piece[pieceSize];
    TextsPiece at;
    bool inRun = false;
    for (;;) {
        at.at = texts.file.position;
        const std::size_t count = readPiece(texts.file, piece, sizeof piece);
        if (count == 0) break;
        at.text = std::string_view(piece, count);
        at.comment = isTextsComment(piece);
        at.beginsBlock = !at.comment && !inRun;
        if (at.comment) {
            inRun = false;
        } else {
            ++at.textNumber;
            if (at.beginsBlock) ++at.blockNumber;
            inRun = true;
        }
        if (!visit(at)) return !reportFailedTextsRead(texts);
    }
    return !reportFailedTextsRead(texts);
}

void placeTexts(TextsFile& texts) {
    TextsPlaces& places = texts.places;
    TextsPiece last;
    const bool walked = walkTexts(texts, [&places, &last](const TextsPiece& piece) {
        last = piece;
        if (piece.comment) return true;
        if (piece.textNumber <= TextsPlaces::mostTexts) places.text[piece.textNumber] = piece.at;
        if (piece.beginsBlock && piece.blockNumber <= TextsPlaces::mostBlocks)
            places.block[piece.blockNumber] = piece.at;
        // Once both tables are full, the rest of the file places nothing.
        return piece.textNumber <= TextsPlaces::mostTexts ||
               piece.blockNumber <= TextsPlaces::mostBlocks;
    });
    // When a read fails on the way the places stay unknown, and each text is looked for by a
    // walk of its own.
    if (!walked) return;
    places.texts = last.textNumber;
    places.blocks = last.blockNumber;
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

void expandText(TextsFile& texts, ReplyText& buffer, std::string_view piece) {
    expandMacros(*texts.settings, *texts.user, buffer, cutComment(piece));
    buffer.append(' ');
}

}  // namespace

TextsChoice chooseTextsFile(const ServerSettings& settings, const AskingUser& user,
                            std::string_view& line) {
    const TextsFileLines& lines = settings.textsFileLines;
    const auto language = static_cast<std::int8_t>(user.language);
    if (language >= 0 && language < lines.count) {
        line = lines.line(language);
        return TextsChoice::languageLine;
    }
    if (lines.count == 0) return TextsChoice::noneNamed;
    line = lines.line(0);
    return TextsChoice::defaultLine;
}

bool openTextsFile(platform::Platform& platform, const ServerSettings& settings,
                   const AskingUser& user, TextsFile& texts, RunEnd& end) {
    texts.settings = &settings;
    texts.user = &user;
    std::string_view line;
    if (chooseTextsFile(settings, user, line) == TextsChoice::noneNamed)
        return consoleEnd(end, {"No texts file is named in ", settings.settingsPath.view(), "\n"});
    texts.places = TextsPlaces{};
    PathField& path = texts.path;
    path.assign(cleanLine(line));
    if (!openText(texts.file, platform, path))
        return consoleEnd(end, {"Cannot open ", path.view()});
    limitReading(texts.file, textsFileReadLimit);
    return true;
}

void appendText(TextsFile& texts, ReplyText& buffer, int number) {
    if (number <= 0) return;
    bool present = false;
    if (seekToPlace(texts, false, number, present)) {
        char piece[pieceSize];
        if (!present) return;
        if (readPiece(texts.file, piece, sizeof piece) == 0) {
            reportFailedTextsRead(texts);
            return;
        }
        expandText(texts, buffer, piece);
        return;
    }
    walkTexts(texts, [&](const TextsPiece& piece) {
        if (piece.comment || piece.textNumber < number) return true;
        expandText(texts, buffer, piece.text);
        return false;
    });
}

void appendTextBlock(TextsFile& texts, ReplyText& buffer, int number) {
    if (number <= 0) return;
    bool present = false;
    if (seekToPlace(texts, true, number, present)) {
        char piece[pieceSize];
        while (present && readPiece(texts.file, piece, sizeof piece) > 0) {
            if (isTextsComment(piece)) return;
            expandMacros(*texts.settings, *texts.user, buffer, piece);
        }
        if (present) reportFailedTextsRead(texts);
        return;
    }
    walkTexts(texts, [&](const TextsPiece& piece) {
        if (piece.blockNumber < number) return true;
        if (piece.comment || piece.blockNumber > number) return false;
        expandMacros(*texts.settings, *texts.user, buffer, piece.text);
        return true;
    });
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
                appendOutsideText(buffer, user.firstName.view());
                break;
            case 'O':
                buffer.append(settings.bbsCall.view());
                break;
            case 'U':
                appendOutsideText(buffer, user.callsign.view());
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
