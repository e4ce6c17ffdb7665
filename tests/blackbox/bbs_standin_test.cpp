#include "blackbox/bbs_standin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/message_tail.h"
#include "reliability/reliability_support.h"
#include "support/installation.h"

// The server as the BBS runs it: one message a temporary file, the program declared in the
// host configuration started by its full path as the BBS's unprivileged user, the import file
// read in and deleted after every run.

namespace cbk::testing {
namespace {

namespace fs = std::filesystem;

const fs::path sampleRequests = fs::path(CBKSRV_SOURCE_DIR) / "examples/requests";

// The sender a request's header names: the word after "<".
std::string senderOf(const std::string& request) {
    const std::size_t start = request.find("< ") + 2;
    return request.substr(start, request.find_first_of(" \r\n", start) - start);
}

bool isEmptyFolder(const std::string& path) {
    return fs::is_directory(path) && fs::is_empty(path);
}

// An installation as a BBS has it: the server installed as a program file in the temporary
// folder, and the host configuration in the documented form declaring it by that path.
class BbsInstallation : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path program = installation_.path("cbksrv");
        fs::remove(program);
        fs::copy_file(CBKSRV_BINARY, program);
        ASSERT_EQ(program.string().find('.'), std::string::npos);
        installation_.write("bbs/system/server.cfg",
                            documentedHostConfig(installation_, program.string()));
        reliability::writeBooks(installation_);
    }

    // One message handed over: answered by exactly one message to its sender, from the BBS,
    // written by the server's user, with the temporary file gone.
    void expectAnsweredOnce(BbsStandIn& bbs, const std::string& message) {
        const std::string sender = senderOf(message);
        SCOPED_TRACE("message from " + sender);
        const Delivery delivery = bbs.deliver(message);
        EXPECT_EQ(delivery.exitStatus, 0);
        EXPECT_EQ(delivery.console, "");
        EXPECT_EQ(delivery.diagnostics, "");
        EXPECT_FALSE(delivery.lockFileFound) << "the server left its lock file behind";
        ASSERT_TRUE(delivery.importFileFound);
        EXPECT_EQ(delivery.importOwner, bbs.serverUser());
        EXPECT_EQ(delivery.importFault, "");
        ASSERT_EQ(delivery.imported.size(), 1u);
        EXPECT_EQ(delivery.imported[0].addressee, sender);
        EXPECT_EQ(delivery.imported[0].from, "N0BBS");
        EXPECT_FALSE(delivery.requestFileLeft) << "the server left its request file behind";
    }

    void expectNothingLeft(const BbsStandIn& bbs) const {
        EXPECT_TRUE(isEmptyFolder(bbs.temporaryFolder())) << "temporary files left behind";
        EXPECT_TRUE(isEmptyFolder(fs::path(bbs.importFile()).parent_path()))
            << "files left in the import folder";
    }

    Installation installation_;
};

TEST_F(BbsInstallation, TheStandInStartsTheDeclaredProgram) {
    const BbsStandIn bbs(installation_);
    EXPECT_EQ(bbs.program(), installation_.path("cbksrv"));
    EXPECT_EQ(bbs.importFile(), installation_.importFile());
}

TEST_F(BbsInstallation, EverySampleRequestIsAnsweredOnceAndLeavesNothing) {
    std::vector<fs::path> requests;
    for (const fs::directory_entry& entry : fs::directory_iterator(sampleRequests))
        requests.push_back(entry.path());
    std::sort(requests.begin(), requests.end());
    ASSERT_FALSE(requests.empty());
    BbsStandIn bbs(installation_);
    for (const fs::path& request : requests) {
        SCOPED_TRACE(request.filename().string());
        expectAnsweredOnce(bbs, readFile(request));
    }
    expectNothingLeft(bbs);
}

// Two hundred users, each sending one message, handed over one after the other as the BBS does:
// messages with and without callsigns, with a route in the title or in "R:" lines, with CR LF
// line ends, and without their "/EX".
TEST_F(BbsInstallation, TwoHundredMessagesInTurnAreEachAnsweredOnceAndLeaveNothing) {
    constexpr int messageCount = 200;
    const char* const asked[] = {
        "K1ABC", "G4ABC W1AW",        "K1CHN", "I1ABC VE3ABC", "N2XYZ W9ZZZ",
        "Help",  "VE3CHN G4OLD K1OLD"};
    std::vector<UserEntry> users;
    std::vector<std::string> messages;
    for (int n = 0; n < messageCount; ++n) {
        const std::string sender =
            "K" + std::to_string(n % 10) + std::string(1, char('A' + n / 10)) + "Q";
        users.push_back({sender, std::uint8_t(n % 2), "User" + std::to_string(n)});
        std::string title = asked[n % std::size(asked)];
        std::string body = "73\n";
        if (n % 5 == 1) title += " @ W3BBS.#EPA.PA.USA.NOAM";
        if (n % 5 == 2) body = "R:261222/1604Z @:N0BBS.#MN.USA.NOAM\n" + body;
        std::string message = "SP CBKSRV < " + sender + "\n" + title + "\n" + body;
        if (n % 9 != 4) message += "/EX\n";
        if (n % 4 == 3) message = crlf(message);
        messages.push_back(message);
    }
    installation_.writeUsers(users);
    BbsStandIn bbs(installation_);
    for (const std::string& message : messages)
        expectAnsweredOnce(bbs, message);
    expectNothingLeft(bbs);
}

// The stand-in's own reading of the import file: whole messages in the BBS's form, and each
// way a file can break it told at its line.
TEST(ImportFileSplit, TakesWholeMessagesAndTellsTheFirstFault) {
    const std::string good =
        "#\r\nSP K1ABC @ N0BBS < N0BBS\r\nTitle one\r\nline\r\n\r\n/EX\r\n"
        "#\r\nSP W3XYZ < N0BBS\r\nTitle two\r\n/EX\r\n";
    std::string fault;
    const std::vector<ImportedMessage> messages = splitImportFile(good, fault);
    EXPECT_EQ(fault, "");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].addressee, "K1ABC");
    EXPECT_EQ(messages[0].route, "N0BBS");
    EXPECT_EQ(messages[0].from, "N0BBS");
    EXPECT_EQ(messages[0].title, "Title one");
    EXPECT_EQ(messages[0].body, (std::vector<std::string>{"line", ""}));
    EXPECT_EQ(messages[1].addressee, "W3XYZ");
    EXPECT_EQ(messages[1].route, "");
    EXPECT_TRUE(messages[1].body.empty());

    struct Broken {
        std::string bytes;
        std::size_t wholeMessages;
        std::string fault;
    };
    const std::string one = "#\r\nSP K1ABC < N0BBS\r\nTitle\r\n/EX\r\n";
    const Broken broken[] = {
        {one + "SP W3XYZ < N0BBS\nTitle\r\n/EX\r\n", 1, "line 5: it ends with LF alone, not CR LF"},
        {one + "SP W3XYZ < N0BBS\r\nTitle\r\n/EX", 1, "line 7: it has no line end"},
        {one + "SP W3XYZ < N0BBS\r\nTi\x1atle\r\n/EX\r\n", 1,
         "line 6: it holds a byte 26, which ends the BBS's reading"},
        {one + "SP W3XYZ < N0BBS\r\nTitle\r\nbody\r\n", 1,
         "line 7: the message has no \"/EX\" line"},
        {one + "SP W3XYZ < N0BBS\r\nTitle\r\n/EXIT now\r\n/EX\r\n", 1,
         "line 7: a body line ends the message: \"/EXIT now\""},
        {one + "Title\r\n/EX\r\n", 1, "line 5: no header line: \"Title\""},
        {one + "SP W3XYZ < N0BBS\r\n/EX\r\n", 1, "line 6: the message has no title"},
        {"SP K1ABC <\r\nTitle\r\n/EX\r\n", 0, "line 1: no header line: \"SP K1ABC <\""},
        // A refused message is passed over to its end; the next is read.
        {"SP K1A\r\nTitle\r\n/EX\r\n" + one, 1, "line 1: no header line: \"SP K1A\""},
    };
    for (const Broken& file : broken) {
        SCOPED_TRACE(file.fault);
        EXPECT_EQ(splitImportFile(file.bytes, fault).size(), file.wholeMessages);
        EXPECT_EQ(fault, file.fault);
    }
}

// A reply the BBS has not read in yet, before the torn one.
const std::string earlierReply = "#\r\nSP W1AW < N0BBS\r\nAn earlier reply\r\n/EX\r\n";

// The messages of an import file as the stand-in reads it, and the header lines it refused.
struct ReadImport {
    std::vector<ImportedMessage> messages;
    std::vector<std::string> refused;
    std::string fault;
};

ReadImport readImport(const std::string& bytes) {
    ReadImport read;
    read.messages = splitImportFile(bytes, read.fault, &read.refused);
    return read;
}

void expectSameMessage(const ImportedMessage& got, const ImportedMessage& wanted) {
    EXPECT_EQ(got.addressee, wanted.addressee);
    EXPECT_EQ(got.route, wanted.route);
    EXPECT_EQ(got.from, wanted.from);
    EXPECT_EQ(got.title, wanted.title);
    EXPECT_EQ(got.body, wanted.body);
}

// A run killed in its write can leave a reply cut anywhere; the next run closes it before its
// own reply. Cut anywhere up to the end of its title, with and without a route, the closed
// reply never reaches another address (a header cut before its line end is either refused by
// the reader or names the whole addressee and route), and the next reply is read as a message
// of its own, whole. A cut after the header's line end leaves the cut message with its header,
// the closing's title (or its cut title, then the closing's line as its body) and "/EX".
TEST(TornReplies, AReplyCutInItsHeadOrTitleNeverSwallowsTheNextOrGoesElsewhere) {
    struct Torn {
        const char* name;
        std::string request;
        std::string route;
    };
    const Torn tornCases[] = {
        {"without a route", "SP CBKSRV < K1ABC\nHelp\n/EX\n", ""},
        {"with a route", "SP CBKSRV < K1ABC\nHelp @ W3BBS\n/EX\n", "W3BBS"},
    };
    const std::string nextRequest = "SP CBKSRV < W3XYZ\nHelp\n/EX\n";
    Installation nextAlone;
    nextAlone.writeRequest(nextRequest);
    ASSERT_EQ(nextAlone.run().exitStatus, 0);
    const ReadImport next = readImport(nextAlone.importBytes());
    ASSERT_EQ(next.messages.size(), 1u);
    ASSERT_EQ(next.fault, "");

    for (const Torn& torn : tornCases) {
        SCOPED_TRACE(torn.name);
        Installation alone;
        alone.writeRequest(torn.request);
        ASSERT_EQ(alone.run().exitStatus, 0);
        const std::string reply = alone.importBytes();
        ASSERT_TRUE(reply.starts_with("#\r\nSP K1ABC "));
        const std::size_t headerEnd = reply.find("\r\n", 3) + 2;
        const std::size_t titleEnd = reply.find("\r\n", headerEnd) + 2;
        const std::string title = reply.substr(headerEnd, titleEnd - 2 - headerEnd);

        for (std::size_t cut = 1; cut <= titleEnd; ++cut) {
            SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes: \"" + reply.substr(0, cut) +
                         "\"");
            Installation installation;
            installation.writeRequest(nextRequest);
            installation.write("bbs/mail/mail.in", earlierReply + reply.substr(0, cut));
            const RunResult result = installation.run();
            EXPECT_EQ(result.exitStatus, 0);
            const ReadImport read = readImport(installation.importBytes());
            ASSERT_GE(read.messages.size(), 2u);
            EXPECT_EQ(read.messages.front().addressee, "W1AW");
            expectSameMessage(read.messages.back(), next.messages[0]);
            // The only fault is a refused header.
            EXPECT_EQ(read.fault.empty(), read.refused.empty()) << read.fault;
            EXPECT_TRUE(read.fault.empty() ||
                        read.fault.find("no header line") != std::string::npos)
                << read.fault;

            const std::size_t between = read.messages.size() - 2;
            const bool headerWhole = cut >= headerEnd - 1;
            if (cut <= 3) {
                // Nothing of the reply's header yet: no message was begun.
                EXPECT_EQ(between, 0u);
                EXPECT_TRUE(read.refused.empty());
            } else if (!headerWhole) {
                ASSERT_LE(between, 1u);
                EXPECT_EQ(between + read.refused.size(), 1u);
                if (between == 1) {
                    EXPECT_EQ(read.messages[1].addressee, "K1ABC");
                    EXPECT_EQ(read.messages[1].route, torn.route);
                    EXPECT_EQ(read.messages[1].title, cutReplyLine);
                }
                EXPECT_NE(result.diagnostics.find("; its header line was cut short: \"" +
                                                  reply.substr(3, cut - 3) + "\"\n"),
                          std::string::npos)
                    << result.diagnostics;
            } else {
                ASSERT_EQ(between, 1u);
                EXPECT_TRUE(read.refused.empty());
                const ImportedMessage& cutMessage = read.messages[1];
                EXPECT_EQ(cutMessage.addressee, "K1ABC");
                EXPECT_EQ(cutMessage.route, torn.route);
                EXPECT_EQ(cutMessage.from, "N0BBS");
                if (cut <= headerEnd) {
                    EXPECT_EQ(cutMessage.title, cutReplyLine);
                    EXPECT_TRUE(cutMessage.body.empty());
                } else {
                    EXPECT_EQ(cutMessage.title, title.substr(0, cut - headerEnd));
                    EXPECT_EQ(cutMessage.body, std::vector<std::string>{std::string(cutReplyLine)});
                }
            }
            // One line names the closed message, unless the cut left nothing unfinished.
            EXPECT_EQ(reliability::outputLines(result.diagnostics), cut == 3 ? 0 : 1)
                << result.diagnostics;
        }
    }
}

}  // namespace
}  // namespace cbk::testing
