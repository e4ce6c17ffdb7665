#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "reliability/reliability_support.h"
#include "reliability/server_process.h"
#include "support/installation.h"

namespace cbk::testing::reliability {
namespace {

using namespace std::chrono_literals;

// What stands where the import file should be.
struct ImportFileKind {
    const char* name;
    void (*putInPlace)(const std::string& importPath);
};

const ImportFileKind notRegularFiles[] = {
    {"a FIFO that no one reads",
     [](const std::string& importPath) { ASSERT_EQ(::mkfifo(importPath.c_str(), 0644), 0); }},
    {"a device",
     [](const std::string& importPath) {
         std::filesystem::create_symlink("/dev/null", importPath);
     }},
};

// A FIFO would hold the run in its open for ever, and a device would take the replies where
// the BBS never reads them: the run ends at once, as when the import file cannot be opened.
TEST(ImportFileKind, AnythingButARegularFileEndsTheRunWithStatusOne) {
    for (const ImportFileKind& kind : notRegularFiles) {
        SCOPED_TRACE(kind.name);
        Installation installation;
        installation.writeRequest("SP CBKSRV < K1ABC\nK1ABC\n/EX\n");
        kind.putInPlace(installation.importFile());
        const std::string errors = installation.path("errors");
        // Far more than a run takes: the limit only keeps a run that hangs from holding the test.
        const int status =
            waitForServer(startServer(installation, installation.requestFile(), errors), 60s);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(readFile(errors), "cbksrv: cannot open the import file " +
                                        installation.importFile() + ": it is not a regular file\n" +
                                        keptRequestLine(installation.requestFile(), 0));
    }
}

// What a killed run leaves at the import file's end, and how the next run's line names it.
struct LeftUnfinished {
    const char* name;
    std::string tail;
    std::string closing;
    std::string length;       // as the line gives it
    std::string header = "";  // the cut header line, as the line names it
};

const LeftUnfinished leftUnfinished[] = {
    {"a reply cut in its header", "#\r\nSP K1ABC @ R0M71", "\r\n(reply cut short)\r\n/EX\r\n",
     "19 bytes", "SP K1ABC @ R0M71"},
    {"a reply cut after its first byte", "#", "\r\n", "1 byte"},
    {"a reply cut after its header", "#\r\nSP K1ABC < N0BBS\r\n", "(reply cut short)\r\n/EX\r\n",
     "21 bytes"},
    {"a reply cut in its title", "#\r\nSP K1ABC < N0BBS\r\nTi", "\r\n(reply cut short)\r\n/EX\r\n",
     "23 bytes"},
    {"a reply cut after a body line", "#\r\nSP K1ABC < N0BBS\r\nTitle\r\nText\r\n", "/EX\r\n",
     "34 bytes"},
    {"a reply cut before its last line end", "#\r\nSP K1ABC < N0BBS\r\n/EX", "\r\n", "24 bytes"},
    {"a message longer than any reply", std::string(200000, 'x'), "\r\n/EX\r\n", "more than "},
};

// The BBS imports the file as soon as a run ends, so a reply cut short by a kill cannot be
// taken back: the next run ends it as a short message of its own, before its own reply, so
// that its reply never becomes the rest of another's message. It says so on standard error
// and goes on as ever.
TEST(UnfinishedImport, TheNextRunClosesTheMessageBeforeItsReplyAndSaysWhere) {
    const std::string request = "SP CBKSRV < K1ABC\nHelp\n/EX\n";
    Installation alone;
    alone.writeRequest(request);
    ASSERT_EQ(alone.run().exitStatus, 0);
    const std::string reply = alone.importBytes();

    for (const LeftUnfinished& left : leftUnfinished) {
        SCOPED_TRACE(left.name);
        Installation installation;
        installation.writeRequest(request);
        const std::string before = std::string(earlierImport) + left.tail;
        installation.write("bbs/mail/mail.in", before);
        const RunResult result = installation.run();
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.console, "");
        EXPECT_EQ(installation.importBytes(), before + left.closing + reply);
        const std::string line = "cbksrv: closed an unfinished message in the import file " +
                                 installation.importFile() + ": " + left.length;
        if (left.length == "more than ") {
            // Looked for no further back than the longest append: the line says it began before.
            EXPECT_TRUE(result.diagnostics.starts_with(line)) << result.diagnostics;
            EXPECT_TRUE(result.diagnostics.ends_with(" bytes before offset " +
                                                     std::to_string(before.size()) + "\n"))
                << result.diagnostics;
            EXPECT_EQ(outputLines(result.diagnostics), 1);
        } else {
            const std::string header =
                left.header.empty() ? ""
                                    : "; its header line was cut short: \"" + left.header + "\"";
            EXPECT_EQ(result.diagnostics,
                      line + " at offset " + std::to_string(earlierImport.size()) + header + "\n");
        }
    }
}

// A missing import file is made readable and writable by the BBS's user and group only, as
// the umask leaves it: anyone who could open it could hold its lock.
TEST(NewImportFile, IsMadeForItsOwnerAndGroupOnly) {
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(027)}) {
        SCOPED_TRACE(mask);
        Installation installation;
        installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\n");
        std::filesystem::remove(installation.importFile());
        const mode_t before = ::umask(mask);
        const RunResult result = installation.run();
        ::umask(before);
        EXPECT_EQ(result.exitStatus, 0);
        struct stat status;
        ASSERT_EQ(::stat(installation.importFile().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0660 & ~mask);
    }
}

// A link that leads nowhere in place of the import file gets no file made at its target (a
// link could point anywhere the BBS's user may write): the run ends as when the import file
// cannot be opened, and keeps the request file.
TEST(NewImportFile, IsNeverMadeThroughALinkThatLeadsNowhere) {
    Installation installation;
    installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\n");
    std::filesystem::remove(installation.importFile());
    const std::string target = installation.path("elsewhere/mail.in");
    std::filesystem::create_directories(installation.path("elsewhere"));
    std::filesystem::create_symlink(target, installation.importFile());
    const RunResult result = installation.run();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.diagnostics,
              "cbksrv: cannot open the import file " + installation.importFile() +
                  ": it is a symbolic link that leads to no file, and no file is made through a "
                  "link\n" +
                  keptRequestLine(installation.requestFile(), 0));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(installation.requestFile()));
    // A link to a file that is there is followed, as ever.
    installation.write("elsewhere/mail.in", "");
    EXPECT_EQ(installation.run().exitStatus, 0);
    EXPECT_TRUE(readFile(target).starts_with("#\r\nSP K1ABC < "));
}

// The BBS's lock file stands while the BBS reads the import file in: a run waits for it and
// appends once it is gone, to the file the BBS left (here a new one, the old one read in and
// removed).
TEST(BbsLockFile, ARunWaitsWhileItStandsAndAppendsOnceItIsGone) {
    Installation installation;
    installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\n");
    installation.write("bbs/mail/mail.in", earlierImport);
    const std::string lockFile = installation.path("bbs/mail/mail.lck");
    installation.write("bbs/mail/mail.lck", "");
    const std::string errors = installation.path("errors");
    const pid_t child = startServer(installation, installation.requestFile(), errors);
    // Long enough for the run to meet the lock file; nothing may be written meanwhile.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(installation.importBytes(), earlierImport);
    std::filesystem::rename(installation.importFile(), installation.path("bbs/mail/taken"));
    std::filesystem::remove(installation.path("bbs/mail/taken"));
    std::filesystem::remove(lockFile);
    EXPECT_EQ(waitForServer(child, 60s), 0);
    EXPECT_EQ(readFile(errors), "");
    EXPECT_TRUE(installation.importBytes().starts_with("#\r\nSP K1ABC < N0BBS\r\n"));
    EXPECT_FALSE(std::filesystem::exists(lockFile));
    EXPECT_FALSE(std::filesystem::exists(installation.requestFile()));
}

// A run that cannot take the locks within the bound ends as a failed append does: status 0,
// the line that says why, and the request file kept. The wait's pauses take no time here.
TEST(BbsLockFile, ARunThatCannotLockInTimeKeepsItsRequestFile) {
    Installation installation;
    installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\nSP CBKSRV < K1ABC\nHelp\n/EX\n");
    const std::string lockFile = installation.path("bbs/mail/mail.lck");
    installation.write("bbs/mail/mail.lck", "");
    FaultPlatform platform(installation.folder().path().string());
    platform.instantPauses = true;
    const InProcessRun run = runInProcess(installation, platform);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.import, earlierImport);
    EXPECT_EQ(platform.diagnostics, "cbksrv: cannot lock the import file " +
                                        installation.importFile() + ": its lock file " + lockFile +
                                        " stood for 60 seconds\n" +
                                        keptRequestLine(installation.requestFile(), 0));
    EXPECT_GE(platform.pausedMilliseconds, 59000);
    EXPECT_TRUE(std::filesystem::exists(installation.requestFile()));
    // The BBS's lock file is the BBS's: it stays.
    EXPECT_TRUE(std::filesystem::exists(lockFile));
}

// A run killed while it held the lock file leaves it with its id: the next run removes it at
// once, instead of the BBS waiting an hour.
TEST(BbsLockFile, TheLockFileOfAKilledRunIsRemovedByTheNext) {
    Installation installation;
    installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\n");
    installation.write("bbs/mail/mail.lck", "cbksrv 999999999\n");
    FaultPlatform platform(installation.folder().path().string());
    platform.instantPauses = true;
    const InProcessRun run = runInProcess(installation, platform);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(platform.pauses, 0);
    EXPECT_EQ(appendedReplies(run.import).size(), 1u);
    EXPECT_EQ(platform.diagnostics, "");
    EXPECT_FALSE(std::filesystem::exists(installation.path("bbs/mail/mail.lck")));
}

}  // namespace
}  // namespace cbk::testing::reliability
