#include <gtest/gtest.h>

#include "reliability/reliability_support.h"
#include "support/fault_platform.h"
#include "support/installation.h"

namespace cbk::testing::reliability {
namespace {

using CallKind = FaultPlatform::CallKind;

// A failed read of a text file ends its data there, as its end would, and names the file on
// standard error with the system's reason. What the run does with the data read before it is
// as without the line.
struct FailedReadCase {
    const char* name;
    std::string (Installation::*file)() const;
    std::string request;
    std::string line;  // after "cbksrv: " and before the file's path
};

std::string textsFile(const Installation& installation) {
    return installation.path("texts/english.txt");
}

class FailedReads : public ::testing::Test {
  protected:
    FailedReads() { writeBooks(installation); }

    // The number of the first read of `path` in a run that fails nothing, counted over all
    // calls as FaultPlatform counts them; 0 when there is none.
    int firstReadOf(const std::string& path) {
        FaultPlatform clean(installation.folder().path().string());
        runInProcess(installation, clean);
        int n = 0;
        for (const FaultPlatform::Call& call : clean.calls()) {
            ++n;
            if (call.kind == CallKind::read && call.path == path) return n;
        }
        return 0;
    }

    InProcessRun runFailingCall(int n) {
        FaultPlatform platform(installation.folder().path().string());
        platform.failCall(n);
        InProcessRun run = runInProcess(installation, platform);
        run.diagnostics = platform.diagnostics;
        run.console = platform.console;
        return run;
    }

    Installation installation;
};

TEST_F(FailedReads, EachTextFileIsNamedWithTheReason) {
    const FailedReadCase cases[] = {
        {"settings file", &Installation::settingsFile, "SP CBKSRV < K1ABC\nK1ABC\n/EX\n",
         "cannot read the settings file "},
        {"host configuration", &Installation::hostConfigFile, "SP CBKSRV < K1ABC\nK1ABC\n/EX\n",
         "cannot read the host configuration "},
        {"texts file", nullptr, "SP CBKSRV < K1ABC\nK1ABC\n/EX\n", "cannot read the texts file "},
        {"help file", &Installation::helpFile, "SP CBKSRV < K1ABC\nHelp\n/EX\n",
         "cannot read the help file "},
        {"request file", &Installation::requestFile, "SP CBKSRV < K1ABC\nK1ABC\n/EX\n",
         "cannot read the request file "},
    };
    for (const FailedReadCase& test : cases) {
        SCOPED_TRACE(test.name);
        installation.writeRequest(test.request);
        const std::string path = test.file ? (installation.*test.file)() : textsFile(installation);
        const int n = firstReadOf(path);
        ASSERT_GT(n, 0);
        const InProcessRun run = runFailingCall(n);
        // The settings file is found through the program's path in upper case.
        const std::string named =
            test.file == &Installation::settingsFile ? installation.path("cbksrv.CFG") : path;
        const std::string line = "cbksrv: " + test.line + named + ": Input/output error\n";
        EXPECT_EQ(run.diagnostics.substr(0, line.size()), line);
        EXPECT_EQ(run.exitStatus, 0);
    }
}

TEST_F(FailedReads, ARequestFileThatFailsInTheMiddleOfAMessageAnswersWhatWasRead) {
    // The first read takes the header, the title and the first body lines; the second fails.
    std::string body;
    while (body.size() < 6000)
        body += "A line of the message that names no callsign at all.\n";
    installation.writeRequest("SP CBKSRV < K1ABC\nK1ABX\n" + body + "G4ABD\n/EX\n");
    const InProcessRun clean = runInProcess(installation);
    FaultPlatform counting(installation.folder().path().string());
    runInProcess(installation, counting);
    int n = 0, reads = 0;
    for (const FaultPlatform::Call& call : counting.calls()) {
        ++n;
        // The file is opened and read once: the first read takes the header, the title and the
        // first body lines, and the walk reads on with the second.
        if (call.kind == CallKind::read && call.path == installation.requestFile() && ++reads == 2)
            break;
    }
    ASSERT_EQ(reads, 2);
    const InProcessRun run = runFailingCall(n);
    // A second run would answer the rest: the file is kept.
    EXPECT_EQ(run.diagnostics, "cbksrv: cannot read the request file " +
                                   installation.requestFile() + ": Input/output error\n" +
                                   keptRequestLine(installation.requestFile(), 1));
    EXPECT_TRUE(installation.folder().exists("request.txt"));
    const std::vector<std::string> replies = appendedReplies(run.import);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].find("K1ABX "), std::string::npos) << replies[0];
    EXPECT_EQ(replies[0].find("G4ABD"), std::string::npos) << "read after the failure";
    EXPECT_NE(appendedReplies(clean.import)[0].find("G4ABD"), std::string::npos);
}

}  // namespace
}  // namespace cbk::testing::reliability
