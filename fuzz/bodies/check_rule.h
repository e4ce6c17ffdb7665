#pragma once

#include <string>

#include "cbkcheck/report.h"
#include "support/memory_platform.h"

namespace cbk::fuzz {

/// What the server run on the standard request says of the installation in `system`.
struct RunOutcome {
    int exitStatus = 0;
    std::string console;
    std::string diagnostics;

    /// The run failed or spoke: a sysop's check must have told of it.
    bool spoke() const { return exitStatus != 0 || !console.empty() || !diagnostics.empty(); }
};

/// Runs the server on the installation in `system` with the standard request (its other files
/// are changed by the run: check first).
RunOutcome runOnStandardRequest(testing::MemoryPlatform& system);

/// The check's rule: it says "ok" only where the server, run on a healthy request, ends with
/// status 0 and writes no console or diagnostic line. Checks the installation in `system`
/// (only reading it), then runs the server on it; a broken rule goes to fail().
void checkRuleHolds(testing::MemoryPlatform& system);

/// The same, with the check's report made already.
void checkRuleHolds(testing::MemoryPlatform& system, const cbkcheck::Report& report);

}  // namespace cbk::fuzz
