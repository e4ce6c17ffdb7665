/*
 * Holds a check's report against what the server really does: a run on the standard request that
 * fails or speaks, though the report counts no problem, goes to fail(). The overload without a
 * report makes one first, because the run changes the files being checked.
 */
#include "fuzz/bodies/check_rule.h"

#include "cbkcheck/installation_check.h"
#include "fuzz/bodies/fuzz_check.h"
#include "fuzz/bodies/standard_installation.h"
#include "server/server_run.h"

namespace cbk::fuzz {

RunOutcome runOnStandardRequest(testing::MemoryPlatform& system) {
    system.put(paths::request, standardFiles().request);
    // Emptied so that the outcome holds this run's output alone.
    system.console.clear();
    system.diagnostics.clear();
    system.consoleWrites = 0;
    const char* const arguments[] = {paths::program.data(), paths::request.data()};
    RunOutcome outcome;
    outcome.exitStatus = runServer(system, 2, arguments);
    outcome.console = system.console;
    outcome.diagnostics = system.diagnostics;
    return outcome;
}

void checkRuleHolds(testing::MemoryPlatform& system, const cbkcheck::Report& report) {
    const RunOutcome run = runOnStandardRequest(system);
    // The rule works one way: a reported problem with a quiet run passes.
    if (!run.spoke() || report.count(cbkcheck::Severity::problem) > 0) return;
    fail("the check found no problem, but the run ended with status " +
         std::to_string(run.exitStatus) + ", console \"" + run.console + "\", diagnostics \"" +
         run.diagnostics + "\"");
}

void checkRuleHolds(testing::MemoryPlatform& system) {
    cbkcheck::Report report;
    cbkcheck::checkInstallation(system, paths::program, report);
    // Tested before the server runs, since its replies are writes too.
    check(system.writes().empty(), "the check wrote to a file");
    checkRuleHolds(system, report);
}

}  // namespace cbk::fuzz
