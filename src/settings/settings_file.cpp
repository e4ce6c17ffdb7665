/*
 * Finds the settings file, reads it once and fills the settings that later steps build on, among
 * them the path of the host configuration. `loadSettings` tries the path formed from the program's
 * own, then a search by bare file name. `readSettings` takes both kinds of lines from one walk,
 * each kind with its own count and its own end.
 */
#include "settings/settings_file.h"

#include "common/ascii.h"
#include "platform/console.h"
#include "platform/program_path.h"

namespace cbk {

namespace {

// `settingsPath` is set before the open, so it holds the last candidate tried even when that
// fails.
bool openSettingsFile(platform::Platform& platform, platform::TextFile& file,
                      ServerSettings& settings, std::string_view candidate) {
    settings.settingsPath.assign(candidate);
    return bool(openText(file, platform, settings.settingsPath));
}

// The four values, the lines they come from, and the lines that name the texts files, in the
// file's one read.
void readSettings(platform::TextFile& file, ServerSettings& settings) {
    // The order is that of the lines in the file: `cdRoot` comes before `helpFilePath`.
    PathField* const values[] = {&settings.hostConfigPath, &settings.cdRoot,
                                 &settings.helpFilePath};
    TextBuffer<81>& maxLookupsLine = settings.maxLookupsLine;
    std::size_t valuesRead = 0;
    int counted = 0;
    TextsFileLines& texts = settings.textsFileLines;
    walkSettingsFile(
        file,
        [&](std::string_view text, std::size_t line) {
            if (valuesRead < 3) {
                values[valuesRead]->assign(text);
            } else {
                maxLookupsLine.assign(text);
            }
            // False after the fourth value ends this counting, which keeps the index within the
            // four entries of `settingsValueLines`.
            settings.settingsValueLines[valuesRead++] = line;
            return valuesRead < 4;
        },
        [&](std::string_view text) {
            if (++counted >= TextsFileLines::firstCountedLine) texts.add(text);
            return texts.count < TextsFileLines::mostLines;
        });
    settings.maxLookups = valuesRead == 4
                              ? static_cast<std::int16_t>(parseDecimal(maxLookupsLine.view()))
                              : defaultMaxLookups;
}

}  // namespace

// The first "." may lie in a folder's name: "/opt/cbk.d/srv" gives "/opt/cbk.CFG". Without a "."
// the whole path is kept.
void formSettingsPath(std::string_view programPath, platform::SystemPath& settingsPath) {
    settingsPath.assign(programPath.substr(0, programPath.find('.')));
    settingsPath.append(".CFG");
}

std::string_view fileNamePart(std::string_view path) {
    std::size_t dot = path.find('.');
    if (dot == std::string_view::npos) dot = path.size();
    std::size_t start = dot;
    while (start > 0 && isAsciiAlnum(path[start - 1]))
        --start;
    return path.substr(start);
}

bool isChoiceLineCounted(std::string_view piece, std::size_t& textStart) {
    textStart = 0;
    // Only spaces are skipped; a tab is already text.
    while (textStart < piece.size() && piece[textStart] == ' ')
        ++textStart;
    if (textStart == piece.size()) return true;
    const char next = piece[textStart];
    return next != '#' && next != ';' && next != '\n';
}

bool loadSettings(platform::Platform& platform, ServerSettings& settings,
                  std::string_view commandName, RunEnd& end) {
    platform::SystemPath programPath;
    if (!platform::programPath(platform, commandName, programPath)) programPath.assign(commandName);
    platform::SystemPath tried;
    formSettingsPath(programPath.view(), tried);

    platform::TextFile file;
    // A cut path would name another file, so it is not tried.
    bool opened = !tried.cut && openSettingsFile(platform, file, settings, tried.view());
    if (!opened) {
        const std::string_view name = fileNamePart(tried.view());
        platform::SystemPath found;
        if (platform::findInCurrentDirectoryOrPath(platform, name, found)) {
            tried.assign(found.view());
            opened = openSettingsFile(platform, file, settings, tried.view());
        } else {
            // Nothing was found, so the message below names the bare file name that was searched
            // for.
            tried.assign(name);
        }
    }
    if (!opened) return consoleEnd(end, {tried.view(), " Config file cannot be opened.\n\n"});
    readSettings(file, settings);
    // A failed read still returns true: the values read so far stay, and with fewer than four
    // `maxLookups` is 10.
    reportFailedRead(file, {"cannot read the settings file ", tried.view()});
    reportStoppedAtLimit(file, {"stopped reading the settings file ", tried.view()});
    closeTextFile(file);
    return true;
}

}  // namespace cbk
