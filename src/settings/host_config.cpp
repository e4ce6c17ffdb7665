/*
 * Turns the BBS's server configuration into settings, where a value's meaning comes from its
 * counted line number alone. `loadHostConfig` opens the file and walks it, handing each counted
 * piece to `takeHostConfigLine`, which stores it by number. `serverDeclaration` stands apart from
 * that path and parses a single line without touching the settings.
 */
#include "settings/host_config.h"

#include "common/ascii.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace cbk {

namespace {

// A line that starts with no letter or digit empties the field; "db0abc-7" gives "DB0ABC".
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

// Unlike the callsign, a blank line leaves the field's earlier value in place, and no comment is
// cut first.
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

// A line over 254 bytes arrives as several pieces, each counted, which shifts the numbers of the
// lines after it.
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

// The name must start at the first character. "CBKSRV /usr/lib/cbksrv/cbksrv" gives `nameEnd` 6,
// `start` 7 and `end` 29. Both results are views into `line`, so copy them before its buffer is
// reused for the next piece.
std::optional<ServerDeclaration> serverDeclaration(std::string_view line) {
    std::size_t nameEnd = 0;
    while (nameEnd < line.size() && isAsciiAlnum(line[nameEnd]))
        ++nameEnd;
    if (nameEnd == 0 || nameEnd > serverNameMaxLength) return std::nullopt;
    if (nameEnd == line.size() || !isWhiteSpace(line[nameEnd])) return std::nullopt;
    std::size_t start = nameEnd;
    while (start < line.size() && isWhiteSpace(line[start]))
        ++start;
    std::size_t end = start;
    while (end < line.size() && line[end] != '\0' && !isWhiteSpace(line[end]))
        ++end;
    if (end == start) return std::nullopt;
    return ServerDeclaration{line.substr(0, nameEnd), line.substr(start, end - start)};
}

bool loadHostConfig(platform::Platform& platform, ServerSettings& settings, RunEnd& end) {
    platform::TextFile file;
    if (!openHostConfig(file, platform, settings))
        return consoleEnd(end, {"Cannot open ", settings.hostConfigPath.view()});
    walkHostConfig(file, [&settings](int countedLine, std::string_view piece) {
        takeHostConfigLine(settings, countedLine, piece);
    });
    // A failed or stopped read still returns true: the values taken up to then stay in `settings`.
    // Both reports need `file`, so they come before the close.
    reportFailedRead(file, {"cannot read the host configuration ", settings.hostConfigPath.view()});
    reportStoppedAtLimit(
        file, {"stopped reading the host configuration ", settings.hostConfigPath.view()});
    closeTextFile(file);
    return true;
}

}  // namespace cbk
