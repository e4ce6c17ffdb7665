#include <gtest/gtest.h>

#include <string>

#include "blackbox/reply_format.h"
#include "reliability/reliability_support.h"
#include "server/reply_writer.h"
#include "support/fault_platform.h"
#include "support/installation.h"

namespace cbk::testing::reliability {
namespace {

const std::string helpRequest = "SP CBKSRV < K1ABC\nHelp\n/EX\n";

// A help file larger than a reply holds is cut as a reply is, and read no further than the
// cut: the reads stop within one read ahead of it, long before the help file's read limit.
TEST(LargeHelpFile, IsReadOnlyUpToTheReplysCut) {
    Installation installation;
    std::string help;
    for (int line = 0; help.size() <= std::size_t(helpFileReadLimit); ++line)
        help += "Help line " + std::to_string(line) + ": send callsigns in the title.\n";
    installation.write("help.txt", help);
    installation.writeRequest(helpRequest);
    FaultPlatform platform(installation.folder().path().string());
    const InProcessRun run = runInProcess(installation, platform);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(platform.console + platform.diagnostics, "");

    // The reply holds as much as its bound leaves beside the closing, then the closing on a
    // line of its own.
    constexpr std::size_t replyBound = platform::AppendFile::maxText;
    std::string reply =
        (ReplyHead{}.text() + help).substr(0, replyBound - ReplyMessage::closingRoom);
    if (reply.back() != '\n') reply += '\n';
    reply += ReplyMessage::closing;
    EXPECT_EQ(run.import, std::string(earlierImport) + crlf(reply));

    std::size_t asked = 0;
    for (const FaultPlatform::Call& call : platform.calls()) {
        if (call.kind == FaultPlatform::CallKind::read && call.path == installation.helpFile())
            asked += call.count;
    }
    EXPECT_GT(asked, replyBound - ReplyMessage::closingRoom - ReplyHead{}.text().size());
    EXPECT_LE(asked, replyBound + platform::TextFile::readAheadSize);
}

}  // namespace
}  // namespace cbk::testing::reliability
