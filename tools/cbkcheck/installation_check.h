#pragma once

#include <string_view>

#include "cbkcheck/report.h"
#include "platform/platform.h"

namespace cbkcheck {

/// Checks the installation that the server at `program` uses when started from the current
/// folder, with the server's own readers and look-up, and fills `report`.
void checkInstallation(cbk::platform::Platform& system, std::string_view program, Report& report);

/// `cbkcheck [--quiet]`: the check, printed; 0 without problems, 1 with.
int runCheck(cbk::platform::Platform& system, std::string_view program, bool quiet);

}  // namespace cbkcheck
