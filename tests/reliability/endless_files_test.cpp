#include <gtest/gtest.h>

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

// Each file a run reads through being a device that never ends (zero bytes): the run reads it
// only as far as its bound and goes on as the zero bytes give. Zero bytes hold no usable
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
        std::filesystem::remove(installation.path(test.file));
        std::filesystem::create_symlink("/dev/zero", installation.path(test.file));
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
