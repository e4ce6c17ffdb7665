#pragma once

#include "callbook/callbook_files.h"
#include "common/run_end.h"
#include "platform/platform.h"
#include "settings/server_settings.h"

namespace cbk {

struct LookupTrace;

/// What a look-up reads: the system, the run's settings and the run's callbook files, and the
/// run's end, which a look-up that fails fills.
struct LookupContext {
    platform::Platform& platform;
    const ServerSettings& settings;
    CallbookFiles& files;
    RunEnd& runEnd;
    /// An observer of the look-up's steps (lookup_trace.h); the server passes none.
    LookupTrace* trace = nullptr;
};

}  // namespace cbk
