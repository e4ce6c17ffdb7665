#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "blackbox/reply_format.h"
#include "support/installation.h"

// Nothing a stranger writes (a request's body, licence data, a White Pages entry, a user's
// name) may become a control line of the import stream: a line "/EX" ends a message there and
// the next "SP" line starts one.

namespace cbk::testing {
namespace {

using namespace std::string_literals;

constexpr std::size_t pieceLength = 79;

std::string padded(const std::string& text) {
    return text + std::string(pieceLength - text.size(), ' ');
}

// The import file's lines, without their CR LF.
std::vector<std::string> importLines(const std::string& import) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < import.size()) {
        std::size_t end = import.find("\r\n", at);
        if (end == std::string::npos) end = import.size();
        lines.push_back(import.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

bool endsMessage(const std::string& line) {
    return line.size() >= 3 && line[0] == '/' && (line[1] == 'E' || line[1] == 'e') &&
           (line[2] == 'X' || line[2] == 'x');
}

// Every reply of the import file begins with "#" and a header, and ends with its only line
// that reads as the end of a message; no byte but CR LF is a control character.
void expectWholeReplies(const std::string& import, std::size_t replies) {
    std::size_t ends = 0;
    std::size_t headers = 0;
    bool atStart = true;
    for (const std::string& line : importLines(import)) {
        if (atStart) {
            EXPECT_EQ(line, "#");
            atStart = false;
            continue;
        }
        if (line.starts_with("SP ")) ++headers;
        if (endsMessage(line)) {
            EXPECT_EQ(line, "/EX");
            ++ends;
            atStart = true;
        }
        // A reader in pieces of 79 characters sees no end of message inside a long line.
        for (std::size_t piece = pieceLength; piece < line.size(); piece += pieceLength) {
            EXPECT_FALSE(endsMessage(line.substr(piece)))
                << "at column " << piece + 1 << ": " << line;
        }
        for (const char c : line) {
            EXPECT_FALSE(static_cast<unsigned char>(c) < 32 || c == 127)
                << "control character " << int(c) << " in " << line;
        }
    }
    EXPECT_EQ(ends, replies);
    EXPECT_GE(headers, replies);
}

// One long body line whose pieces of 79 characters begin like the lines of another message.
TEST(ForgedReplies, ALongLineIsOneBodyLineWhateverItsPiecesBeginWith) {
    const std::string forged[] = {"/EX", "SP CBKSRV < VICTIM", "#", "R:1234 @:EVIL.BBS",
                                  "/ex", "sp cbksrv < victim"};
    for (const char* lineEnd : {"\n", "\r\n"}) {
        for (const std::string& start : forged) {
            for (int piece = 1; piece <= 3; ++piece) {
                SCOPED_TRACE(start + " at piece " + std::to_string(piece) +
                             (lineEnd[1] ? " (CR LF)" : ""));
                std::string body;
                for (int i = 0; i < piece; ++i)
                    body += padded(i == 0 ? "G4ABC" : "x");
                body += padded(start) + padded("SP CBKSRV < VICTIM@EVIL") +
                        padded("K1ABC W3XYZ @ EVILBBS") + lineEnd;
                Installation installation;
                installation.writeEmptyBooks();
                installation.writeRequest("SP CBKSRV < K1ABC"s + lineEnd + "hi" + lineEnd + body +
                                          "/EX" + lineEnd);
                const RunResult result = installation.run();
                EXPECT_EQ(result.exitStatus, 0);
                EXPECT_EQ(result.diagnostics, "");
                const std::string import = installation.importBytes();
                expectWholeReplies(import, 1);
                // Every piece is a body line: its leading callsigns are taken, those of the
                // piece that would have been the forged message's title too.
                EXPECT_EQ(import, crlf(ReplyHead{}.text() +
                                       notFoundAnswers({"G4ABC", "K1ABC ", "W3XYZ "}) + "/EX\n"));
            }
        }
    }
}

TEST(ForgedReplies, TheIssuesRequestGivesOneReplyToTheRealSender) {
    Installation installation;
    installation.writeEmptyBooks();
    installation.writeRequest("SP CBKSRV < K1ABC\nhi\n" + padded("x") + padded("/EX") +
                              padded("SP CBKSRV < VICTIM@EVIL") + padded("K1ABC W3XYZ @ EVILBBS") +
                              "\n/EX\n");
    installation.run();
    EXPECT_EQ(installation.importBytes(),
              crlf(ReplyHead{}.text() + notFoundAnswers({"K1ABC ", "W3XYZ "}) + "/EX\n"));
}

TEST(ForgedReplies, LongHeaderTitleAndEndLines) {
    struct Case {
        const char* name;
        std::string request;
        std::string replies;
    };
    const Case cases[] = {
        {"the rest of a long header is passed over: the title is the next line",
         padded("SP CBKSRV < K1ABC") + "G4ABC /EX\nG4ABD\n/EX\n",
         ReplyHead{}.text() + notFoundAnswers({"G4ABD"}) + "/EX\n"},
        {"the rest of a long title is walked as body lines, never as its end",
         "SP CBKSRV < K1ABC\n" + padded("G4ABC") + "/EX\nG4ABD\n/EX\n",
         ReplyHead{}.text() + notFoundAnswers({"G4ABC", "G4ABD"}) + "/EX\n"},
        {"the rest of a long /EX line is passed over: the next line is the next header",
         "SP CBKSRV < K1ABC\nHelp\n" + padded("/EX") +
             "SP CBKSRV < VICTIM\nSP CBKSRV < K1ABC\nHelp\n/EX\n",
         ReplyHead{}.text() + helpText + "/EX\n" + ReplyHead{}.text() + helpText + "/EX\n"},
        {"an R: line's rest gives no route",
         "SP CBKSRV < K1ABC\nHelp\n" + padded("R:1 @F6ABC") + "R:2 @EVIL\n/EX\n",
         [] {
             ReplyHead head;
             head.route = "F6ABC";
             return head.text();
         }() +
             helpText + "/EX\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Installation installation;
        installation.writeEmptyBooks();
        installation.writeRequest(test.request);
        const RunResult result = installation.run();
        EXPECT_EQ(result.diagnostics, "");
        EXPECT_EQ(installation.importBytes(), crlf(test.replies));
    }
}

// A sender that is not letters, digits and "-", or that the header's first piece cuts short,
// would choose where the reply goes: its message gets no reply (one line on standard error
// says so) and is passed over to its end, and the walk goes on with the next message.
TEST(ForgedReplies, ARefusedSenderGetsNoReplyAndTheWalkGoesOn) {
    const std::string line = "cbksrv: cannot answer a message of the request file request.txt: ";
    const std::string characters = line + "its sender holds more than letters, digits and \"-\"\n";
    const std::string cut = line +
                            "its sender is not whole in the first 79 characters of its "
                            "header\n";
    const std::string zero = line + "its header holds a zero byte\n";
    const std::string reply = ReplyHead{}.text() + helpText + "/EX\n";
    const std::string message = "SP CBKSRV < K1ABC\nHelp\n/EX\n";
    ReplyHead hyphen;
    hyphen.sender = "K1-ABC";
    hyphen.firstName = "";
    hyphen.userCall = "";
    // After a refused first sender the asking user is unknown: language 0, no name.
    ReplyHead unknownUser;
    unknownUser.firstName = "";
    unknownUser.userCall = "";
    const std::string unknownReply = unknownUser.text() + helpText + "/EX\n";
    const auto routed = [](std::size_t routeLength, const std::string& sender) {
        return "SP CBKSRV @ " + std::string(routeLength, 'R') + " < " + sender;
    };
    struct Case {
        const char* name;
        std::string request;
        std::string replies;
        std::string diagnostics;
    };
    const Case cases[] = {
        {"an @ in the first sender", "SP CBKSRV < VICTIM@EVIL\nHelp\n/EX\n", "", characters},
        {"an @ in a later sender", message + "SP CBKSRV < VICTIM@EVIL\nHelp\n/EX\n", reply,
         characters},
        {"a control character",
         "SP CBKSRV < K1\x01"
         "ABC\nHelp\n/EX\n",
         "", characters},
        {"a byte of 128 or more",
         "SP CBKSRV < K1\xc4"
         "BC\nHelp\n/EX\n",
         "", characters},
        {"a hyphen is answered", "SP CBKSRV < K1-ABC\nHelp\n/EX\n",
         hyphen.text() + helpText + "/EX\n", ""},
        // The first piece of a long header ends inside the sender (K1AB, K1) or before it (the
        // route would be taken).
        {"a route of 60 characters cuts the sender to K1AB", routed(60, "K1ABC") + "\nHelp\n/EX\n",
         "", cut},
        {"a route of 62 characters cuts the sender to K1", routed(62, "K1ABC") + "\nHelp\n/EX\n",
         "", cut},
        {"a route of 64 characters leaves the sender out", routed(64, "K1ABC") + "\nHelp\n/EX\n",
         "", cut},
        {"a long header answered: its sender is whole and followed by a blank",
         routed(55, "K1ABC") + " " + std::string(30, 'x') + "\nHelp\n/EX\n", reply, ""},
        {"a header of exactly 79 characters ending with its sender is whole",
         routed(59, "K1ABC") + "\nHelp\n/EX\n", reply, ""},
        {"a header one character longer is cut", routed(59, "K1ABCD") + "\nHelp\n/EX\n", "", cut},
        {"a header holding a zero byte", "SP CBKSRV < K1\0ABC\nHelp\n/EX\n"s + message,
         unknownReply, zero},
        {"a zero byte in the rest of a long header",
         "SP CBKSRV < K1ABC " + std::string(70, 'x') + "\0\nHelp\n/EX\n"s, "", zero},
        // The walk goes on after a refused message, from the line after its end.
        {"a refused first sender: the next message is answered, the user unknown",
         "SP CBKSRV < VICTIM@EVIL\nHelp\n/EX\n" + message, unknownReply, characters},
        {"refused messages between answered ones",
         message + "SP CBKSRV < A@B\nHelp\n/EX\n" + routed(62, "K1ABC") + "\nHelp\n/EX\n" + message,
         reply + reply, characters + cut},
        {"a refused message is passed over to its end, headers in its body too",
         "SP CBKSRV < K1ABC\nHelp\n/EX\nSP CBKSRV < A@B\n/EX\nSP CBKSRV < K1ABC\nR:1 @EVIL\n"
         "/EX\n" +
             message,
         reply + reply, characters},
        {"a refused last message without /EX", message + "SP CBKSRV < A@B\nHelp\nG4ABC\n", reply,
         characters},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Installation installation;
        installation.writeEmptyBooks();
        installation.writeRequest(test.request);
        const RunResult result = installation.runWith({"./cbksrv", "request.txt"});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.diagnostics, test.diagnostics);
        EXPECT_EQ(installation.importBytes(), crlf(test.replies));
        // The walk reached the file's end: the request file is erased.
        EXPECT_FALSE(std::filesystem::exists(installation.requestFile()));
    }
}

// Data that others fill, turned into reply lines: control characters become blanks, and a
// value that would begin a line with "/EX" gets a blank in front.
TEST(DataControlLines, RecordFieldsHomeBbsAndUserNames) {
    Installation installation;
    installation.write("cd/CALLBK/CALLBKC.DAT",
                       "K 1ABC,Doe,,John,,,,,/EX,SP VICTIM @ WW,CT,06123-1234,EXTRA,,\n"
                       "K 1BEL,Roe\x07,,\x1b[31mJane,,,,,/ex\x07,Town,,,TECH,,\n");
    installation.write("cd/CALLBK/callbkc.idx", usIndexBytes(100000, {"K 1ABC"}));
    installation.write("cd/DXBOOKS/UK.CBK", "");
    installation.write("cd/DXBOOKS/ITALY.CBK", "");
    installation.write("cd/DXBOOKS/CANADA.CBK", "");
    installation.writeWhitePages({{"K1ABC", "GB7\r\n/EX\r\nSP VIC"}, {"K1BEL", "/EX"}});
    installation.writeUsers({{"K1ABC", 0, "A\n/EX\nSP VIC"}});
    std::string texts = standardTexts();
    const std::string intro = "EN Hello $I ($U) from $O.\n";
    texts.replace(texts.find(intro), intro.size(), "EN Hello$W$I\n");
    installation.write("texts/english.txt", texts);
    installation.writeRequest("SP CBKSRV < K1ABC\nK1ABC K1BEL\n/EX\n");
    const RunResult result = installation.run();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.diagnostics, "");
    const std::string import = installation.importBytes();
    expectWholeReplies(import, 1);
    EXPECT_EQ(import, crlf("#\nSP K1ABC < N0BBS\nEN Callbook answer for A /EX SP VIC \n"
                           "QRZ FBB CBKSRV  Version 1.0\n\n\nEN Hello\nA /EX SP VIC\n"
                           "Callbook data follow.\n"
                           "\n\nK1ABC    EXTRA\nJohn Doe \n /EX\nSP VICTIM @ WW, CT 06123-1234\n"
                           "Home BBS: GB7  /EX  SP VIC\n"
                           "\n\nK1BEL    TECH\n [31mJane Roe  \n /ex \nTown, \n"
                           "Home BBS: /EX\n"
                           "/EX\n"));
}

// A first name of "/EX" inserted at the start of a line (after the texts' new line) would end
// the message; a name that only contains it does not.
TEST(DataControlLines, AUserNameThatWouldEndTheMessage) {
    for (const char* name : {"/EX", "/exit", "x/EX"}) {
        SCOPED_TRACE(name);
        Installation installation;
        installation.writeUsers({{"K1ABC", 0, name}});
        std::string texts = standardTexts();
        const std::string intro = "EN Hello $I ($U) from $O.\n";
        texts.replace(texts.find(intro), intro.size(), "$I\n");
        installation.write("texts/english.txt", texts);
        installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\n");
        installation.run();
        const std::string import = installation.importBytes();
        expectWholeReplies(import, 1);
        const std::string shown = name[0] == '/' ? " "s + name : std::string(name);
        EXPECT_NE(import.find("\r\n" + shown + "\r\n"), std::string::npos) << import;
    }
}

// Values side by side, or a value at the column where a reader in pieces of 79 characters
// begins the second piece of a long line: the line as built is judged, not each value alone.
TEST(DataControlLines, ValuesSideBySideAndAtAPiecesStart) {
    Installation installation;
    // The first name "/" and the callsign EX8ABC (a real prefix) side by side.
    installation.writeUsers({{"EX8ABC", 0, "/"}});
    std::string texts = standardTexts();
    const std::string intro = "EN Hello $I ($U) from $O.\n";
    texts.replace(texts.find(intro), intro.size(), "$I$U\n");
    installation.write("texts/english.txt", texts);
    // "Home BBS: " is 10 columns: the home BBS puts "/EX" at column 80, and the first name of
    // 78 characters puts the middle initial there.
    const std::string homeBbs = std::string(69, 'H') + "/EXAMPLE";
    const std::string firstName(78, 'F');
    installation.write("cd/CALLBK/CALLBKC.DAT", "K 1ABC,Doe,," + firstName +
                                                    ",/EX,,,,Street,,,,"
                                                    "EXTRA,,\n");
    installation.write("cd/CALLBK/callbkc.idx", usIndexBytes(100000, {"K 1ABC"}));
    installation.write("cd/DXBOOKS/UK.CBK", "");
    installation.write("cd/DXBOOKS/ITALY.CBK", "");
    installation.write("cd/DXBOOKS/CANADA.CBK", "");
    installation.writeWhitePages({{"K1ABC", homeBbs}});
    installation.writeRequest("SP CBKSRV < EX8ABC\nK1ABC\n/EX\n");
    const RunResult result = installation.run();
    EXPECT_EQ(result.diagnostics, "");
    const std::string import = installation.importBytes();
    expectWholeReplies(import, 1);
    EXPECT_EQ(import, crlf("#\nSP EX8ABC < N0BBS\nEN Callbook answer for / \n"
                           "QRZ FBB CBKSRV  Version 1.0\n\n\n /EX8ABC\nCallbook data follow.\n"
                           "\n\nK1ABC    EXTRA\n" +
                           firstName + "  /EX Doe \nStreet\n\nHome BBS: " + std::string(69, 'H') +
                           " /EXAMPLE\n/EX\n"));
}

}  // namespace
}  // namespace cbk::testing
