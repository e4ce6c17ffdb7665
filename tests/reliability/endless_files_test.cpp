#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "blackbox/reply_format.h"
#include "reliability/reliability_support.h"
#include "server/reply_writer.h"
#include "settings/host_config.h"
#include "settings/settings_file.h"
#include "settings/texts_file.h"
#include "settings/user_record.h"
#include "support/fault_platform.h"
#include "support/installation.h"

namespace cbk::testing::reliability {
namespace {

const std::string helpRequest = "SP CBKSRV < K1ABC\nHelp\n/EX\n";

std::string bytesBound(platform::Offset bound) {
    return ": it is longer than " + std::to_string(bound) + " bytes\n";
}

// Each file a run reads through being far longer than its bound (zero bytes, sparse, so that
// they take no disk): the run reads it only as far as its bound and goes on as the zero bytes
// give. Zero bytes hold no usable
// settings line, so the host configuration is named by nothing; they give counted lines that
// name no system folder, so the user file is looked for as INF.SYS in the current folder; no
// sender's record, so the asking user is unknown; a title of no text and no introduction; and
// no help text.
struct EndlessCase {
    const char* name;
    const char* file;     // below the installation's folder, as the run opens it
    std::string console;  // with the installation's folder as "@"
    std::string diagnostics;
    std::string reply;  // "\n" line ends; empty: none is written
};

std::string withFolder(std::string text, const std::string& folder) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
        text.replace(at, 1, folder);
    return text;
}

TEST(EndlessFiles, EachFileARunReadsThroughEndsAtItsBound) {
    ReplyHead unknownUser;
    unknownUser.firstName = "";
    unknownUser.userCall = "";
    const EndlessCase cases[] = {
        {"settings file", "cbksrv.CFG", "Cannot open ",
         "cbksrv: stopped reading the settings file @/cbksrv.CFG" +
             bytesBound(settingsFileReadLimit) + keptRequestLine("@/request.txt", 0),
         ""},
        {"host configuration", "bbs/system/server.cfg", "",
         "cbksrv: cannot open the user file INF.SYS: No such file or directory\n" +
             keptRequestLine("@/request.txt", 0),
         ""},
        {"user file", "bbs/system/INF.SYS", "",
         "cbksrv: stopped reading the user file @/bbs/system/INF.SYS: it is longer than " +
             std::to_string(user_record::mostRecords) + " records\n",
         unknownUser.text() + helpText + "/EX\n"},
        {"texts file", "texts/english.txt", "",
         "cbksrv: stopped reading the texts file @/texts/english.txt" +
             bytesBound(textsFileReadLimit),
         "#\nSP K1ABC < N0BBS\n \nQRZ FBB CBKSRV  Version 1.0\n\n\n" + helpText + "/EX\n"},
        {"help file", "help.txt", "",
         "cbksrv: stopped reading the help file @/help.txt" + bytesBound(helpFileReadLimit),
         ReplyHead{}.text() + "/EX\n"},
    };
    for (const EndlessCase& test : cases) {
        SCOPED_TRACE(test.name);
        Installation installation;
        const std::string folder = installation.folder().path().string();
        // The settings file under the name the run opens, so that a link can stand in for it.
        std::filesystem::remove(installation.settingsFile());
        installation.write("cbksrv.CFG", installation.standardSettings());
        installation.write(test.file, "");
        std::filesystem::resize_file(installation.path(test.file), std::uintmax_t(1) << 34);
        installation.writeRequest(helpRequest);
        // The test's time limit guards against a run that never ends; how long a run takes is
        // not measured.
        const RunResult result = installation.run();
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.console, withFolder(test.console, folder));
        EXPECT_EQ(result.diagnostics, withFolder(test.diagnostics, folder));
        EXPECT_EQ(installation.importBytes(), crlf(test.reply));
    }
}

// Each file a run reads being no regular file: a link to a device that never ends (which
// must not be opened at all: an open can act), or a FIFO without a writer (whose open would
// wait for one for ever). The run refuses it as it does a missing file, with the same lines
// but for the reason, "it is not a regular file"; nothing of it is read.
TEST(FilesThatAreNoRegularFiles, AreRefusedAsMissingFilesAre) {
    const char* const files[] = {"cbksrv.CFG",
                                 "bbs/system/server.cfg",
                                 "bbs/system/INF.SYS",
                                 "texts/english.txt",
                                 "help.txt",
                                 "request.txt",
                                 "cd/CALLBK/CALLBKC.DAT",
                                 "cd/CALLBK/callbkc.idx",
                                 "cd/DXBOOKS/UK.CBK",
                                 "bbs/system/wp/WP_SYS.NDX",
                                 "bbs/system/wp/WP.SYS"};
    const std::string request =
        "SP CBKSRV < K1ABC\nK1ABC G4ABC\n/EX\nSP CBKSRV < K1ABC\nHelp\n/EX\n";
    for (const char* file : files) {
        for (const bool device : {true, false}) {
            SCOPED_TRACE(std::string(file) + (device ? " as a link to /dev/zero" : " as a FIFO"));
            Installation installation;
            writeBooks(installation);
            // The settings file under the name the run opens, so that a FIFO can stand in for it.
            std::filesystem::remove(installation.settingsFile());
            installation.write("cbksrv.CFG", installation.standardSettings());
            installation.writeRequest(request);
            const std::string path = installation.path(file);
            const std::string away = path + "-away";
            std::filesystem::rename(path, away);
            const RunResult missing =
                installation.runWith({installation.path("cbksrv"), installation.requestFile()});
            const std::string importMissing = installation.importBytes();
            installation.write("bbs/mail/mail.in", "");
            installation.layOutRequest();
            std::filesystem::remove(path);
            if (device) {
                std::filesystem::create_symlink("/dev/zero", path);
            } else {
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            }
            // The test's time limit guards against a run that waits for ever.
            const RunResult refused = installation.run();
            EXPECT_EQ(refused.exitStatus, missing.exitStatus);
            EXPECT_EQ(refused.console, missing.console);
            std::string expected = missing.diagnostics;
            const std::string absent = ": No such file or directory\n";
            const std::size_t at = expected.find(absent);
            if (at != std::string::npos)
                expected.replace(at, absent.size(), ": it is not a regular file\n");
            EXPECT_EQ(refused.diagnostics, expected);
            EXPECT_EQ(installation.importBytes(), importMissing);
            std::filesystem::remove(path);
            std::filesystem::rename(away, path);
        }
    }
}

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
