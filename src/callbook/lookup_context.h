#pragma once

#include "callbook/callbook_files.h"
#include "platform/platform.h"
#include "settings/server_settings.h"
#include "settings/texts_file.h"

namespace cbk {

/// What a look-up reads: the system, the run's settings, the texts file and the run's callbook
/// files.
struct LookupContext {
    platform::Platform& platform;
    const ServerSettings& settings;
    TextsFile& texts;
    CallbookFiles& files;
};

}  // namespace cbk
