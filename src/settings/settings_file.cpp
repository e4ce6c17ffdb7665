#include "settings/settings_file.h"

#include "common/ascii.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "platform/program_path.h"

namespace cbk {

namespace {

bool openSettingsFile(platform::Platform& platform, platform::TextFile& file,
                      ServerSettings& settings, std::string_view candidate) {
    settings.settingsPath.assign(candidate);
    platform::SystemPath opened;
    if (!fitsPathLimit(settings.settingsPath) ||
        !openTextFile(file, platform, settings.settingsPath.view(), &opened)) {
        return false;
    }
    // It is read again for the texts file's choice: opened then by the path found now.
    settings.settingsOpenedBy.assign(opened.view());
    return true;
}

void readValues(platform::TextFile& file, ServerSettings& settings) {
    readSettingLine(file, settings.hostConfigPath);
    readSettingLine(file, settings.cdRoot);
    readSettingLine(file, settings.helpFilePath);
    PathField maxLookupsLine;
    settings.maxLookups = readSettingLine(file, maxLookupsLine)
                              ? static_cast<std::int16_t>(parseDecimal(maxLookupsLine.view()))
                              : defaultMaxLookups;
}

}  // namespace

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

bool readSettingLine(platform::TextFile& file, PathField& field) {
    char piece[settingPieceSize];
    std::size_t count = 0;
    while ((count = readPiece(file, piece, sizeof piece)) > 0) {
        const std::string_view value = cleanLine(std::string_view(piece, count));
        if (!value.empty()) {
            field.assign(value);
            return true;
        }
    }
    return false;
}

void loadSettings(platform::Platform& platform, ServerSettings& settings,
                  std::string_view commandName) {
    platform::SystemPath programPath;
    if (!platform::programPath(platform, commandName, programPath)) programPath.assign(commandName);
    platform::SystemPath tried;
    formSettingsPath(programPath.view(), tried);

    platform::TextFile file;
    bool opened = !tried.cut && openSettingsFile(platform, file, settings, tried.view());
    if (!opened) {
        const std::string_view name = fileNamePart(tried.view());
        platform::SystemPath found;
        if (platform::findInCurrentDirectoryOrPath(platform, name, found)) {
            tried.assign(found.view());
            opened = openSettingsFile(platform, file, settings, tried.view());
        } else {
            tried.assign(name);
        }
    }
    if (!opened) {
        platform::endRunWithConsoleText(platform,
                                        {tried.view(), " Config file cannot be opened.\n\n"});
    }
    readValues(file, settings);
    reportFailedRead(file, {"cannot read the settings file ", tried.view()});
    closeTextFile(file);
}

}  // namespace cbk
