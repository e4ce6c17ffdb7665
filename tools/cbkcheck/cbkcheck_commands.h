#pragma once

#include <span>
#include <string_view>

#include "platform/platform.h"

// cbkcheck's commands: the check, the shown reply and the explained look-up.

namespace cbkcheck {

/// `cbkcheck reply`: runs the server's own run on `requestFile` with the import file's append
/// sent to standard output and the run's console line to standard error. The run's status.
int runReply(cbk::platform::Platform& system, std::string_view program,
             std::string_view requestFile);

/// `cbkcheck explain`: each callsign's look-up step by step, then its answer.
int runExplain(cbk::platform::Platform& system, std::string_view program,
               std::span<const std::string_view> callsigns);

/// The whole command line (without the program's name); `defaultProgram` is the server's path
/// when --program is not given. The exit status: 2 for a usage error.
int runCommandLine(cbk::platform::Platform& system, std::span<const std::string_view> words,
                   std::string_view defaultProgram);

}  // namespace cbkcheck
