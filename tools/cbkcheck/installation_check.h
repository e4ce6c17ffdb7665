#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cbkcheck/fbb_conf_check.h"
#include "cbkcheck/report.h"
#include "platform/platform.h"

// The check of a whole installation.

namespace cbkcheck {

/// The user whose access the check's opens stand for: the one it runs as.
struct CheckedUser {
    std::string name;    // as findings name it; empty: "the user running cbkcheck"
    std::string access;  // the summary's line on whom access was checked for and why
    std::optional<Finding> ownerWarning;  // the import file's owner is another user
};

/// Checks the installation that the server at `program` uses when started from the current
/// folder, with the server's own readers and look-up, and the BBS's declaration of the server
/// (its server list, or `declaration`'s fbb.conf), and fills `report`.
void checkInstallation(cbk::platform::Platform& system, std::string_view program, Report& report,
                       const CheckedUser& user = {}, const BbsDeclaration& declaration = {});

/// `cbkcheck [--quiet]`: the check, printed; 0 without problems, 1 with.
int runCheck(cbk::platform::Platform& system, std::string_view program, bool quiet,
             const CheckedUser& user = {}, const BbsDeclaration& declaration = {});

}  // namespace cbkcheck
