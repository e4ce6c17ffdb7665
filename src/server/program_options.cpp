/*
 * Answers the two informational options on the console and tells the caller whether the program is
 * finished.
 */
#include "server/program_options.h"

namespace cbk {

bool answerProgramOption(platform::Platform& platform, int argumentCount,
                         const char* const* arguments, std::string_view version) {
    // Two means the program's name and one argument; this check comes first because `arguments[1]`
    // is read next.
    if (argumentCount != 2) return false;
    const std::string_view argument = arguments[1];
    const bool help = argument == "--help";
    if (!help && argument != "--version") return false;
    if (platform.entryKind(arguments[1]) != platform::EntryKind::missing) return false;
    if (help) {
        platform.writeConsole(serverUsage);
    } else {
        platform.writeConsole("cbksrv ");
        platform.writeConsole(version);
        platform.writeConsole("\n");
    }
    return true;
}

}  // namespace cbk
