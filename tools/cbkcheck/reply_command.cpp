/*
 * Runs the server on one request file through a ReplyPlatform, handing it an argument list like
 * that of a main function and returning the server's own result.
 */
#include <string>

#include "cbkcheck/cbkcheck_commands.h"
#include "cbkcheck/check_platforms.h"
#include "server/server_run.h"

namespace cbkcheck {

int runReply(cbk::platform::Platform& system, std::string_view program,
             std::string_view requestFile) {
    ReplyPlatform platform(system);
    // The copies supply the terminating zero that a string_view does not promise, and must outlive
    // the call that reads them.
    const std::string programWord(program);
    const std::string requestWord(requestFile);
    const char* const arguments[] = {programWord.c_str(), requestWord.c_str()};
    return cbk::runServer(platform, 2, arguments);
}

}  // namespace cbkcheck
