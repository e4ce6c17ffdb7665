#pragma once

#include <string_view>

#include "platform/platform.h"
#include "settings/server_settings.h"

namespace cbk {

/// Takes `bbsCall`, `hostTextC`, `systemDir`, `hostTextV` and `mailInPath` from the BBS's
/// server configuration file at `hostConfigPath`. Ends the run when the file cannot be opened.
void loadHostConfig(platform::Platform& platform, ServerSettings& settings);

/// The value of one counted line of the host configuration file into `settings`.
void takeHostConfigLine(ServerSettings& settings, int countedLine, std::string_view line);

}  // namespace cbk
