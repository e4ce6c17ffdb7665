#include <gtest/gtest.h>

#include <filesystem>

#include "blackbox/reply_format.h"
#include "support/installation.h"

namespace cbk::testing {
namespace {

// What a run leaves of its request file: the BBS leaves the file to its server, which erases
// it once everything in it has its reply; a run that ended early keeps it for the sysop.
struct RequestFileCase {
    const char* name;
    std::string request;
    void (*breakIt)(Installation&);
    int exitStatus;
    int answered;  // -1: the file is erased
};

void nothingBroken(Installation&) {}

const RequestFileCase requestFileCases[] = {
    {"one message answered", "SP CBKSRV < K1ABC\nHelp\n/EX\n", nothingBroken, 0, -1},
    {"two messages, the last without /EX",
     "SP CBKSRV < K1ABC\nHelp\n/EX\nSP CBKSRV < DL1XYZ\nHelp\n", nothingBroken, 0, -1},
    {"nothing to answer", "Not a header\nHelp\n", nothingBroken, 0, -1},
    {"an empty file", "", nothingBroken, 0, -1},
    {"a refused sender ends the walk", "SP CBKSRV < K1ABC\nHelp\n/EX\nSP CBKSRV < K1/ABC\nHelp\n",
     nothingBroken, 0, -1},
    {"the import file cannot be opened", "SP CBKSRV < K1ABC\nHelp\n/EX\n",
     [](Installation& i) { std::filesystem::remove_all(i.path("bbs/mail")); }, 1, 0},
    {"a start-up file is missing", "SP CBKSRV < K1ABC\nHelp\n/EX\n",
     [](Installation& i) { std::filesystem::remove(i.path("texts/english.txt")); }, 0, 0},
    {"a missing callbook ends the run in the second message",
     "SP CBKSRV < K1ABC\nHelp\n/EX\nSP CBKSRV < K1ABC\nG4ABC\n/EX\nSP CBKSRV < K1ABC\nHelp\n/EX\n",
     [](Installation& i) {
         i.writeEmptyBooks();
         std::filesystem::remove(i.path("cd/DXBOOKS/UK.CBK"));
     },
     0, 2},
};

TEST(RequestFile, IsErasedWhenAnsweredAndKeptWhenTheRunEndsEarly) {
    for (const RequestFileCase& test : requestFileCases) {
        SCOPED_TRACE(test.name);
        Installation installation;
        installation.writeRequest(test.request);
        test.breakIt(installation);
        const RunResult result = installation.run();
        EXPECT_EQ(result.exitStatus, test.exitStatus);
        const bool kept = test.answered >= 0;
        EXPECT_EQ(installation.folder().exists("request.txt"), kept);
        if (kept) {
            EXPECT_EQ(readFile(installation.requestFile()), test.request);
            EXPECT_TRUE(result.diagnostics.ends_with(
                keptRequestLine(installation.requestFile(), test.answered)))
                << result.diagnostics;
        } else {
            EXPECT_EQ(result.diagnostics.find("kept"), std::string::npos) << result.diagnostics;
        }
    }
}

// The file is erased by the name it was given: a link is removed, not the file it leads to.
TEST(RequestFile, GivenThroughALinkTheLinkIsErased) {
    Installation installation;
    installation.write("spool/message", "SP CBKSRV < K1ABC\nHelp\n/EX\n");
    std::filesystem::create_symlink(installation.path("spool/message"),
                                    installation.path("request.txt"));
    const RunResult result = installation.run();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.diagnostics, "");
    EXPECT_FALSE(std::filesystem::is_symlink(installation.path("request.txt")));
    EXPECT_TRUE(installation.folder().exists("spool/message"));
    EXPECT_EQ(installation.importBytes(), crlf(ReplyHead{}.text() + helpText + "/EX\n"));
}

}  // namespace
}  // namespace cbk::testing
