/*
 * Runs the server's own entry point on one request file through a ReplyPlatform laid over the
 * given system, and returns the server's exit status.
 */
#include <string>

#include "cbkcheck/cbkcheck_commands.h"
#include "cbkcheck/check_platforms.h"
#include "server/server_run.h"

namespace cbkcheck {

int runReply(cbk::platform::Platform& system, std::string_view program,
             std::string_view requestFile) {
    ReplyPlatform platform(system);
    // A string_view need not end in a zero byte; these copies do, and outlive the call.
    const std::string programWord(program);
    const std::string requestWord(requestFile);
    const char* const arguments[] = {programWord.c_str(), requestWord.c_str()};
    const int status = cbk::runServer(platform, 2, arguments);
    if (status != 0) {
        system.writeDiagnostic("cbkcheck: a run ends here with exit status " +
                               std::to_string(status) + ": it appends no reply\n");
    }
    return status;
}

}  // namespace cbkcheck
