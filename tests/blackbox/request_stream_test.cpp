/*
 * Runs the server on request files and checks what it leaves, chiefly by comparing the import file
 * byte for byte with replies built from ReplyHead, helpText and notFoundAnswers. A test makes its
 * own Installation, so no reply or setting carries over from one run to the next. Books, settings,
 * help and texts are put in place before the run, because the run reads them to make its replies.
 * Expected text is written with "\n" and passed through crlf just before the comparison, since the
 * import file has CR LF line ends. One test looks at the console instead, because its run stops
 * for want of a texts file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "blackbox/reply_format.h"
#include "server/server_run.h"
#include "support/installation.h"

namespace cbk::testing {
namespace {

using namespace std::string_literals;

// An empty route leaves the "@ " part out of the header line: "SP K1ABC < N0BBS", against "SP
// K1ABC @ W3XYZ < N0BBS" for head("W3XYZ"). The sender and the user's data stay at ReplyHead's
// defaults.
std::string head(std::string route = "") {
    ReplyHead reply;
    reply.route = std::move(route);
    return reply.text();
}

// The installation's books hold no line: every callsign is answered as not found.
struct StreamCase {
    const char* name;
    std::string request;
    // An empty string means that the run must write nothing at all to the import file.
    std::string replies;  // "\n" line ends
};

// Two cases depend on exact lengths. "SP CBKSRV < K1ABC " is 18 characters, so 61 more make a
// header of 79, whose newline is then read as the title and leaves G4ABC to the body. In the body,
// 79 times "x" fill one piece, so that G4ABC starts the next and is found. The case with NUL needs
// its "s" suffix: without it the std::string would end at the NUL, and the line under test would
// be missing from the request.
const StreamCase streamCases[] = {
    {"one message ending with /EX", "SP CBKSRV < K1ABC\nHelp\n/EX\n", head() + helpText + "/EX\n"},
    {"a last message without /EX", "SP CBKSRV < K1ABC\nHelp\nbody\n", head() + helpText + "/EX\n"},
    {"two messages, routed by @ and by R:",
     "SP CBKSRV < K1ABC\nG4ABC I1XYZ @ w3xyz.md.usa\nR:1234 @:F6ABC.FRA.EU\n/EX\n"
     "SP CBKSRV @ F6XYZ < DL1XYZ\nHelp\nR:111 @F6DEF\nR:222 @:F6GHI.FRA\n/ex\n",
     head("W3XYZ") + notFoundAnswers({"G4ABC", "I1XYZ"}) + "/EX\n" +
         [] {
             // The sender and the route are all that differ from the first reply. The language,
             // first name and call in the greeting stay those of K1ABC, whose message came first
             // in the run, although DL1XYZ as the first sender is greeted in German (see
             // TheSenderChoosesTheUserRecordAndItsLanguage). The route is that of the last R:
             // line, cut at its first dot: "@:F6GHI.FRA" gives F6GHI, and the "@ F6XYZ" of the
             // header is not used.
             ReplyHead second;
             second.sender = "DL1XYZ";
             second.route = "F6GHI";
             return second.text();
         }() +
         helpText + "/EX\n"},
    {"an R: line without @ empties the route",
     "SP CBKSRV < K1ABC\nHelp\nR:111 @F6DEF\nR:222 no route\n/EX\n", head() + helpText + "/EX\n"},
    {"title @ keeps its route over R: lines", "SP CBKSRV < K1ABC\nHelp @\nR:111 @F6DEF\n/EX\n",
     head() + helpText + "/EX\n"},
    {"lower-case sp is a first header but not a later one",
     "sp CBKSRV < K1ABC\nHelp\n/EX\nsp CBKSRV < K1ABC\nHelp\n/EX\n", head() + helpText + "/EX\n"},
    {"/Ex and /EXIT end a message, /E does not",
     "SP CBKSRV < K1ABC\nHelp\n/E\n/EXIT\nSP CBKSRV < K1ABC\nHelp\n/Ex\n",
     head() + helpText + "/EX\n" + head() + helpText + "/EX\n"},
    {"a blank line where a header belongs ends the run",
     "SP CBKSRV < K1ABC\nHelp\n/EX\n\nSP CBKSRV < K1ABC\nHelp\n/EX\n", head() + helpText + "/EX\n"},
    {"a line beginning with NUL ends the run without a reply",
     "SP CBKSRV < K1ABC\nHelp\n/EX\nSP CBKSRV < K1ABC\nHelp\n\0body\n"s,
     head() + helpText + "/EX\n"},
    {"an empty file", "", ""},
    {"a first line that is no header", "Hello\nHelp\n/EX\n", ""},
    {"a header and no title", "SP CBKSRV < K1ABC\n", ""},
    {"a message without title takes /EX as its title", "SP CBKSRV < K1ABC\n/EX\nK1XYZ\n",
     head() + notFoundAnswers({"K1XYZ "}) + "/EX\n"},
    {"callsigns from the title and the body, in order",
     "SP CBKSRV < K1ABC\nk1xyz\nG4ABC VE3ABC please\nI1ABC, I2ABC\n/EX\n",
     head() + notFoundAnswers({"K1XYZ ", "G4ABC", "VE3ABC"}) + "/EX\n"},
    {"a body line is cut into pieces of 79 characters",
     "SP CBKSRV < K1ABC\nHelp\n" + std::string(79, 'x') + "G4ABC\n/EX\n",
     head() + notFoundAnswers({"G4ABC"}) + "/EX\n"},
    {"a header of 79 characters takes its newline as the title",
     "SP CBKSRV < K1ABC " + std::string(61, 'x') + "\nG4ABC\n/EX\n",
     head() + notFoundAnswers({"G4ABC"}) + "/EX\n"},
    {"tokens beyond the list's 79 characters are not taken",
     "SP CBKSRV < K1ABC\nHelp\n" + std::string("G4AAA G4AAB G4AAC G4AAD G4AAE G4AAF G4AAG ") +
         "G4AAH G4AAI G4AAJ G4AAK G4AAL\nG4AAM\nG4AN\n/EX\n",
     head() +
         notFoundAnswers({"G4AAA", "G4AAB", "G4AAC", "G4AAD", "G4AAE", "G4AAF", "G4AAG", "G4AAH",
                          "G4AAI", "G4AAJ"}) +
         "/EX\n"},
};

TEST(RequestStream, RepliesFollowTheMessagesOfTheRequestFile) {
    for (const StreamCase& test : streamCases) {
        SCOPED_TRACE(test.name);
        Installation installation;
        // The books must exist even though they are empty: a missing callbook ends the run, while
        // an empty one gives the not-found answer that the table expects.
        installation.writeEmptyBooks();
        installation.writeRequest(test.request);
        const RunResult result = installation.run();
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.console, "");
        EXPECT_EQ(result.diagnostics, "");
        EXPECT_EQ(installation.importBytes(), crlf(test.replies));
    }
}

// The held bytes already have CR LF and so stay outside crlf. They must come back unchanged in
// front of the new reply, because the import file may hold messages that the BBS has yet to take
// in.
TEST(RequestStream, RepliesAreAppendedAfterWhatTheImportFileHeld) {
    Installation installation;
    installation.write("bbs/mail/mail.in", "earlier\r\n/EX\r\n");
    installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\n");
    installation.run();
    EXPECT_EQ(installation.importBytes(), "earlier\r\n/EX\r\n" + crlf(head() + helpText + "/EX\n"));
}

// The carriage returns of the request must not show in the reply, and nothing from byte 26 on is
// answered, though a last message without /EX otherwise gets its reply. The escape "\x1a" ends
// before the "S", which is no hexadecimal digit.
TEST(RequestStream, CarriageReturnsAndByte26InTheRequestFile) {
    Installation installation;
    installation.writeRequest("SP CBKSRV < K1ABC\r\nHelp\r\n/EX\r\n\x1aSP CBKSRV < K1ABC\nHelp\n");
    installation.run();
    EXPECT_EQ(installation.importBytes(), crlf(head() + helpText + "/EX\n"));
}

// A run walks at most mostMessagesPerRequest messages of a request file, those passed over
// without a reply included; a file that goes on past them is kept, with one line that says so.
// A body line the server takes as an end of message but the BBS did not ("/EXIT") lets a
// sender write more messages into one request.
TEST(RequestStream, ARunAnswersAtMostTheBoundOfMessages) {
    const std::string message = "SP CBKSRV < K1ABC\nHelp\n/EXIT now\n";
    // The "@" in the sender makes the server pass this message over with a line of diagnostics.
    // Its /EX lets the walk go on to the next header.
    const std::string refused = "SP CBKSRV < A@B\nHelp\n/EX\n";
    const std::string reply = head() + helpText + "/EX\n";
    // A count of zero gives an empty string, so a case without replies would compare with an empty
    // import file.
    const auto times = [](const std::string& text, int count) {
        std::string all;
        for (int i = 0; i < count; ++i)
            all += text;
        return all;
    };
    const std::string refusedLine =
        "cbksrv: cannot answer a message of the request file request.txt: its sender holds more "
        "than letters, digits and \"-\"\n";
    // The number is that of the replies written, not of the messages walked; the two differ as
    // soon as a message is passed over.
    const auto keptLine = [](int answered) {
        return "cbksrv: kept the request file request.txt: it holds more than " +
               std::to_string(mostMessagesPerRequest) + " messages; " + std::to_string(answered) +
               " of them answered\n";
    };
    const int most = mostMessagesPerRequest;
    struct Case {
        const char* name;
        std::string request;
        int replies;
        std::string diagnostics;
        bool kept;
    };
    // A refused message uses up one place of the bound. One answered, one refused and most - 1
    // further messages make most + 1 in all: the walk stops after most of them, with most - 1
    // replies, and keeps the file. Past the bound only the next header counts: a refused message
    // there gives no refusal line, while "hello" is no header, so the walk ends normally and the
    // file is erased.
    const Case cases[] = {
        {"as many messages as the bound: all answered, the file erased", times(message, most), most,
         "", false},
        {"one more: the bound answered, the file kept", times(message, most + 1), most,
         keptLine(most), true},
        {"the last message past the bound lacks /EX",
         times(message, most) + "SP CBKSRV < K1ABC\nHelp\n", most, keptLine(most), true},
        {"a message passed over counts", message + refused + times(message, most - 1), most - 1,
         refusedLine + keptLine(most - 1), true},
        {"a refused message past the bound is not looked at", times(message, most) + refused, most,
         keptLine(most), true},
        {"a line past the bound that is no header ends the walk as ever",
         times(message, most) + "hello\n", most, "", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Installation installation;
        installation.writeEmptyBooks();
        installation.writeRequest(test.request);
        // The request file is named by its bare name because the diagnostics repeat the name as
        // given, and the expected lines above say "request.txt".
        const RunResult result = installation.runWith({"./cbksrv", "request.txt"});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.diagnostics, test.diagnostics);
        // The only "/" in such a reply is that of its /EX line, so the count shown on failure is
        // the number of replies.
        const std::string import = installation.importBytes();
        // Compared whole, but told by the count: the bytes are long.
        EXPECT_TRUE(import == crlf(times(reply, test.replies)))
            << "ends of message: " << std::count(import.begin(), import.end(), '/');
        EXPECT_EQ(std::filesystem::exists(installation.requestFile()), test.kept);
    }
}

struct LookupLimitCase {
    // Kept as text, since it goes into the settings file as it stands and may carry a comment or a
    // sign.
    const char* maxLookups;
    std::string expectedAfterHead;
};

TEST(RequestStream, MaxLookupsLimitsTheAnswers) {
    // Five callsigns are asked for. A limit of 3 answers the first three and drops the rest
    // without a word; 0 and -1 both leave a reply of head and /EX alone; 12 is more than the
    // request holds, so all five are answered, and the comment after the number does no harm.
    const LookupLimitCase cases[] = {
        {"3", notFoundAnswers({"G4AAA", "G4AAB", "G4AAC"}) + "/EX\n"},
        {"0", "/EX\n"},
        {"-1", "/EX\n"},
        {"12 ; a comment",
         notFoundAnswers({"G4AAA", "G4AAB", "G4AAC", "G4AAD", "G4AAE"}) + "/EX\n"},
    };
    for (const LookupLimitCase& test : cases) {
        SCOPED_TRACE(test.maxLookups);
        Installation installation;
        installation.writeEmptyBooks();
        installation.write("CBKSRV.CFG", installation.standardSettings(test.maxLookups));
        installation.writeRequest("SP CBKSRV < K1ABC\nG4AAA G4AAB G4AAC G4AAD G4AAE\n/EX\n");
        installation.run();
        EXPECT_EQ(installation.importBytes(), crlf(head() + test.expectedAfterHead));
    }
}

TEST(RequestStream, FewerThanFourSettingsLinesAnswerTenCallsigns) {
    Installation installation;
    installation.writeEmptyBooks();
    // Just three lines are written: host configuration, CD root and help file. The console message
    // spells the file "cbksrv.CFG", unlike the name written here, so the two spellings must stay
    // apart.
    installation.write("CBKSRV.CFG", installation.hostConfigFile() + "\n" + installation.cdRoot() +
                                         "\n" + installation.helpFile() + "\n");
    installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\n");
    const RunResult result = installation.run();
    // Fewer than five counted lines also means no texts file is named.
    EXPECT_EQ(result.console,
              "No texts file is named in " + installation.path("cbksrv.CFG") + "\n");
}

// A missing help file does not cost the sender the reply: the failure line takes the place of the
// help text, and /EX still closes the message.
TEST(Help, MissingHelpFileGivesTheFailureLine) {
    Installation installation;
    std::filesystem::remove(installation.helpFile());
    installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\n");
    installation.run();
    EXPECT_EQ(installation.importBytes(),
              crlf(head() + "Cannot open " + installation.helpFile() + " for reading\n/EX\n"));
}

// Without an added newline the last line would read "no newline/EX", and the message would have no
// end. A help file that does end with a newline gets no second one, as the tests with helpText
// show.
TEST(Help, HelpFileWithoutFinalNewlineStillEndsWithExOnItsOwnLine) {
    Installation installation;
    installation.write("help.txt", "line one\nno newline");
    installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\n");
    installation.run();
    EXPECT_EQ(installation.importBytes(), crlf(head() + "line one\nno newline\n/EX\n"));
}

TEST(Help, LongHelpFileIsCopiedWhole) {
    Installation installation;
    std::string help;
    // The lines come to 34090 bytes in all, more than 32 KiB, and each is longer than 79
    // characters, so a copy limited in total size or cut into pieces would show.
    for (int i = 0; i < 300; ++i)
        help += "Help line " + std::to_string(i) + std::string(100, '.') + "\n";
    installation.write("help.txt", help);
    installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\n");
    installation.run();
    EXPECT_EQ(installation.importBytes(), crlf(head() + help + "/EX\n"));
}

TEST(Texts, EveryMacroIsExpanded) {
    Installation installation;
    std::string texts = standardTexts();
    const std::string intro = "EN Hello $I ($U) from $O.\n";
    texts.replace(texts.find(intro), intro.size(),
                  "I=$I O=$O U=$U V=$V c=$c W=$Wnext $$ x=$x C=$C i=$i end$\njoined\n");
    installation.write("texts/english.txt", texts);
    installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\n");
    installation.run();
    std::string expected = head();
    expected.replace(expected.find("EN Hello John (K1ABC) from N0BBS.\n"),
                     std::string("EN Hello John (K1ABC) from N0BBS.\n").size(),
                     "I=John O=N0BBS U=K1ABC V=HostV c=HostC W=\nnext $ x= C= i= endjoined\n");
    EXPECT_EQ(installation.importBytes(), crlf(expected + helpText + "/EX\n"));
}

TEST(Texts, TheSenderChoosesTheUserRecordAndItsLanguage) {
    struct SenderCase {
        const char* header;
        ReplyHead reply;
    };
    // The header line of the reply repeats the sender as it was written, "dl1xyz", while the
    // greeting shows the call in capitals. An unknown sender gets English with an empty name and
    // call. The "@ F6ABC" in a request header gives the reply no route, so routed differs from
    // german in the sender alone.
    ReplyHead german;
    german.sender = "dl1xyz";
    german.language = "DE";
    german.firstName = "Hans";
    german.userCall = "DL1XYZ";
    ReplyHead unknown;
    unknown.sender = "W9ZZZ";
    unknown.firstName = "";
    unknown.userCall = "";
    ReplyHead routed = german;
    routed.sender = "DL1XYZ";
    const SenderCase cases[] = {
        {"SP CBKSRV < dl1xyz", german},
        {"SP CBKSRV @ F6ABC < DL1XYZ", routed},
        {"SP CBKSRV < W9ZZZ", unknown},
    };
    for (const SenderCase& test : cases) {
        SCOPED_TRACE(test.header);
        Installation installation;
        installation.writeRequest(std::string(test.header) + "\nHelp\n/EX\n");
        installation.run();
        EXPECT_EQ(installation.importBytes(), crlf(test.reply.text() + helpText + "/EX\n"));
    }
}

// The texts file is there but defines nothing, and the run still answers, whereas a missing file
// would end it. The title line stays as an empty line because its newline is not part of the text;
// the introduction goes together with its line ends.
TEST(Texts, MissingTextsLeaveTheirPiecesOut) {
    Installation installation;
    installation.write("texts/english.txt", "# nothing but a comment\n");
    installation.writeRequest("SP CBKSRV < K1ABC\nHelp\n/EX\n");
    installation.run();
    EXPECT_EQ(
        installation.importBytes(),
        crlf("#\nSP K1ABC < N0BBS\n\nQRZ FBB CBKSRV  Version 1.0\n\n\n" + helpText + "/EX\n"));
}

}  // namespace
}  // namespace cbk::testing
