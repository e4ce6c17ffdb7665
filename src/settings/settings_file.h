#pragma once

#include <cstddef>
#include <string_view>

#include "platform/platform.h"
#include "platform/text_file.h"
#include "settings/server_settings.h"

namespace cbk {

/// A settings line is read in pieces of at most 80 bytes: a line of up to 79 characters is
/// read whole with its newline, a longer one runs on into the next value.
constexpr std::size_t settingPieceSize = 81;
constexpr std::size_t longestSettingsLine = settingPieceSize - 2;

/// `maxLookups` when the settings file has fewer than four usable lines.
constexpr std::int16_t defaultMaxLookups = 10;

/// The program path up to its first "." (wherever it lies), then ".CFG".
void formSettingsPath(std::string_view programPath, platform::SystemPath& settingsPath);

/// The run of ASCII letters and digits directly in front of the path's first "." and all that
/// follows: E:\BBS\MY-SRV.CFG gives SRV.CFG.
std::string_view fileNamePart(std::string_view path);

/// Reads the next usable line (not empty once cleaned) into `field`, in pieces of at most 80
/// bytes. False when the file ends first; the field then keeps what it held.
bool readSettingLine(platform::TextFile& file, PathField& field);

/// Finds and reads the settings file beside the program (or, failing that, through the
/// current directory and PATH) and fills `settingsPath`, `hostConfigPath`, `cdRoot`,
/// `helpFilePath` and `maxLookups`. Ends the run when no settings file can be opened.
void loadSettings(platform::Platform& platform, ServerSettings& settings,
                  std::string_view commandName);

}  // namespace cbk
