#include <gtest/gtest.h>

#include <fstream>

#include "blackbox/reply_format.h"
#include "reliability/reliability_support.h"
#include "support/installation.h"

namespace cbk::testing::reliability {
namespace {

constexpr std::size_t hundredMegabytes = std::size_t(100) << 20;

// Writes `head`, then `block` repeated until the file holds `size` bytes, then `tail`.
void writeLargeRequest(const std::string& path, const std::string& head, const std::string& block,
                       std::size_t size, const std::string& tail) {
    std::string chunk;
    while (chunk.size() < (std::size_t(1) << 20))
        chunk += block;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    for (std::size_t written = head.size(); written < size; written += chunk.size())
        out.write(chunk.data(), std::streamsize(std::min(chunk.size(), size - written)));
    out << tail;
}

class LargeRequest : public ::testing::Test {
  protected:
    LargeRequest() {
        writeBooks(installation);
        const Answers asked = askOneByOne(installation, {"K1ABC", "G4ABC", "I1ABC"});
        k1abc = asked.answers.at(0);
        g4abc = asked.answers.at(1);
        i1abc = asked.answers.at(2);
        std::filesystem::remove(installation.importFile());
    }

    Installation installation;
    std::string k1abc;
    std::string g4abc;
    std::string i1abc;
};

// A message whose body runs to 100 MB is read piece by piece in fixed buffers: the list of
// callsigns fills up (the title's and those of the first six lines fit in its 79 characters,
// the seventh's do not) and the reply answers the first ten, as for a short message.
TEST_F(LargeRequest, ARequestFileOf100MegabytesIsAnsweredOnce) {
    std::string head = "SP CBKSRV < K1ABC\nK1ABC\n";
    for (int line = 0; line < 8; ++line)
        head += "G4ABC I1ABC please\n";
    writeLargeRequest(installation.requestFile(), head, "-- 73 de K1ABC, see you on the air\n",
                      hundredMegabytes, "/EX\n");
    const RunResult result = installation.run();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console + result.diagnostics, "");
    std::string answers = k1abc;
    for (int i = 0; i < 4; ++i)
        answers += g4abc + i1abc;
    answers += g4abc;
    EXPECT_EQ(installation.importBytes(), crlf(ReplyHead{}.text()) + answers + "/EX\r\n");
}

// One line of 100 MB without a newline: read as pieces of 79 characters, each a body line of
// its own. The first piece's thirteen callsigns fill the list, the next piece (beginning
// inside a callsign) adds nothing; the message, ending with the file, is answered with the
// first ten.
TEST_F(LargeRequest, OneLineOf100MegabytesIsTakenAsPiecesOf79Characters) {
    std::string head = "SP CBKSRV < K1ABC\nHelp\n";
    for (int token = 0; token < 20; ++token)
        head += "K1ABC ";
    writeLargeRequest(installation.requestFile(), head, "-", hundredMegabytes, "");
    const RunResult result = installation.run();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console + result.diagnostics, "");
    std::string answers;
    for (int i = 0; i < 10; ++i)
        answers += k1abc;
    EXPECT_EQ(installation.importBytes(), crlf(ReplyHead{}.text()) + answers + "/EX\r\n");
}

}  // namespace
}  // namespace cbk::testing::reliability
