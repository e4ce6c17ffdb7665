#pragma once

#include <string_view>

#include "platform/platform.h"

// The server's own options: --help and --version.

namespace cbk {

/// What `cbksrv --help` prints.
constexpr std::string_view serverUsage =
    "Usage: cbksrv REQUESTFILE\n"
    "       cbksrv --help | --version\n"
    "The callsign look-up server of an FBB BBS. The BBS starts it by its full path with\n"
    "REQUESTFILE, a file of messages addressed to CBKSRV; it appends one reply to each\n"
    "message's sender to the BBS's import file. The manual page is cbksrv(8).\n";

/// `cbksrv --help` writes `serverUsage` and `cbksrv --version` "cbksrv " and `version` on
/// standard output, when the current folder holds nothing of that name: a request file that
/// is called so is answered as any other. True when the argument was one of them and has been
/// answered (the program then ends with status 0). Any other command line costs only the
/// comparison, so that a run's start-up stays as it is.
[[nodiscard]] bool answerProgramOption(platform::Platform& platform, int argumentCount,
                                       const char* const* arguments, std::string_view version);

}  // namespace cbk
