#pragma once

#include <span>
#include <string_view>

// cbkbuild's commands, each from its words to its exit status.

namespace cbkbuild {

/// Each command takes the words after its name and returns the exit status. Errors go to
/// standard error, the summary to standard output.
using Arguments = std::span<const std::string_view>;

int runUsersCommand(Arguments arguments);
int runWhitePagesCommand(Arguments arguments);
int runDxCommand(Arguments arguments);
int runUsCommand(Arguments arguments);

}  // namespace cbkbuild
