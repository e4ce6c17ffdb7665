#include "settings/host_config.h"

#include "common/ascii.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace cbk {

namespace {

// Lines are read in pieces of at most 254 bytes.
constexpr std::size_t hostPieceSize = 255;

// The counted lines (from 0) that the server takes values from.
enum HostConfigLine {
    bbsCallLine = 0,
    hostTextCLine = 3,
    systemDirLine = 4,
    hostTextVLine = 10,
    mailInPathLine = 13,
};

template <std::size_t Size>
void takeLeadingCallsign(TextBuffer<Size>& field, std::string_view line) {
    const std::string_view value = cutComment(line);
    std::size_t end = 0;
    while (end < value.size() && isAsciiAlnum(value[end]))
        ++end;
    field.assign(value.substr(0, end));
    for (std::size_t i = 0; i < field.length; ++i)
        field.text[i] = toAsciiUpper(field.text[i]);
}

template <std::size_t Size>
void takeFirstWord(TextBuffer<Size>& field, std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && isWhiteSpace(line[start]))
        ++start;
    std::size_t end = start;
    while (end < line.size() && line[end] != '\0' && !isWhiteSpace(line[end]))
        ++end;
    if (end > start) field.assign(line.substr(start, end - start));
}

}  // namespace

void takeHostConfigLine(ServerSettings& settings, int countedLine, std::string_view line) {
    switch (countedLine) {
        case bbsCallLine:
            takeLeadingCallsign(settings.bbsCall, line);
            break;
        case hostTextCLine:
            settings.hostTextC.assign(cutComment(line));
            break;
        case systemDirLine:
            settings.systemDir.assign(cutComment(line));
            break;
        case hostTextVLine:
            settings.hostTextV.assign(cutComment(line));
            break;
        case mailInPathLine:
            takeFirstWord(settings.mailInPath, line);
            break;
        default:
            break;
    }
}

void loadHostConfig(platform::Platform& platform, ServerSettings& settings) {
    platform::TextFile file;
    if (!fitsPathLimit(settings.hostConfigPath) ||
        !openTextFile(file, platform, settings.hostConfigPath.view())) {
        platform::endRunWithConsoleText(platform, {"Cannot open ", settings.hostConfigPath.view()});
    }
    char piece[hostPieceSize];
    std::size_t count = 0;
    int countedLine = 0;
    while ((count = readPiece(file, piece, sizeof piece)) > 0) {
        if (piece[0] == '#') continue;
        takeHostConfigLine(settings, countedLine, std::string_view(piece, count));
        if (countedLine <= mailInPathLine) ++countedLine;  // later lines change nothing
    }
    reportFailedRead(file, {"cannot read the host configuration ", settings.hostConfigPath.view()});
    closeTextFile(file);
}

}  // namespace cbk
