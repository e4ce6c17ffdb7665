#pragma once

#include "platform/platform.h"
#include "settings/server_settings.h"
#include "settings/texts_file.h"

namespace cbk {

/// What a look-up reads besides its books: the system, the run's settings and the texts file.
struct LookupContext {
    platform::Platform& platform;
    const ServerSettings& settings;
    TextsFile& texts;
};

/// A callsign as the look-up takes it: at most six characters.
using CallsignText = TextBuffer<7>;

}  // namespace cbk
