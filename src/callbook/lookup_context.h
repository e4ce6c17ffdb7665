#pragma once

#include "callbook/callbook_files.h"
#include "platform/platform.h"
#include "settings/server_settings.h"
#include "settings/texts_file.h"

namespace cbk {

struct LookupTrace;

/// What a look-up reads: the system, the run's settings, the texts file and the run's callbook
/// files.
struct LookupContext {
    platform::Platform& platform;
    const ServerSettings& settings;
    TextsFile& texts;
    CallbookFiles& files;
    /// An observer of the look-up's steps (lookup_trace.h); the server passes none.
    LookupTrace* trace = nullptr;
};

}  // namespace cbk
