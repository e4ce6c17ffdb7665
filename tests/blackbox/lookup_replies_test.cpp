/*
 * Checks callsign lookups end to end: books, an index and White Pages are written into an
 * installation, a request is run, and the import file is compared byte for byte with the expected
 * reply. The expected answers are constants worked out from the records of the two book strings,
 * so a changed record needs the same change in its answer. The fixture lays down a full set of
 * files, and a test replaces or removes some of them before it asks. Tests that run the program in
 * a loop delete the previous import file before each run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "blackbox/reply_format.h"
#include "support/book_model.h"
#include "support/concat.h"
#include "support/installation.h"

namespace cbk::testing {
namespace {

// Dates chosen so that their expansion is the same for every current year up to 2049.
const std::string usBook =
    "K 1ABC,Doe,JR,John,Q,50123,93045,04200,12 Main St,Springfield,MA,01101-1234,EXTRA,,\n"
    "W 1AW ,ARRL HQ,,,,,,,225 Main St,Newington,CT,06111,CLUB,,\n"
    "K 1OLD,G4ABC\n"
    "N 2XYZ,Roe,,Jane,,,,,,,,,TECH,,\n";

// A record of just two fields is an alias: G4OLD here and K 1OLD in the US book both lead to
// G4ABC.
const std::string ukBook =
    "G0AAA,Smith,,Anne,,,93045,99200,1 High St,Leeds,,LS1 1AA,FULL,,\n"
    "G4ABC,Jones,,Bob,R,,95350,,2 Low Rd,York,N Yorks,YO1 2BB,FULL,G8XYZ,INT\n"
    "G4OLD,G4ABC\n";

// Dates are a two-digit year and a day of the year. 50123 is day 123 of 1950: 120 days up to the
// end of April, so May 3. 04200 is expected as 2104, a leap year, where day 200 is July 18;
// G0AAA's 99200 falls in 2099, so the same day is July 19.
const std::string k1abcAnswer =
    "\nK1ABC    EXTRA\nJohn Q Doe JR\n12 Main St\nSpringfield, MA 01101-1234\n"
    "Born: May 3, 1950\nLicensed: February 14, 1993\nExpires: July 18, 2104\n"
    "Home BBS: N0BBS\n";
// Empty street and town fields still give their lines, hence the blank ones. There is no home BBS
// line because the White Pages of the fixture list only G4ABC and K1ABC.
const std::string n2xyzAnswer = "\nN2XYZ    TECH\nJane Roe \n\n\n";
const std::string g0aaaAnswer =
    "\nG0AAA   FULL\nAnne Smith \n1 High St\nLeeds, LS1 1AA\nLicensed: February 14, 1993\n"
    "Expires: July 19, 2099\n";
const std::string g4abcAnswer =
    "\nG4ABC   FULL\nBob R Jones \n2 Low Rd\nYork, N Yorks YO1 2BB\n"
    "Licensed: December 16, 1995\nPrevious call: G8XYZ\nPrevious class: INT\n\n"
    "Home BBS: GB7ABC\n";
const std::string aliasText = "now look under:\n";

class Lookup : public ::testing::Test {
  protected:
    Lookup() {
        installation.write("CBKSRV.CFG", installation.standardSettings("12"));
        installation.write("cd/CALLBK/CALLBKC.DAT", usBook);
        installation.write("cd/CALLBK/callbkc.idx", usIndexBytes(100000, {"K 1ABC"}));
        installation.write("cd/DXBOOKS/UK.CBK", ukBook);
        installation.write("cd/DXBOOKS/ITALY.CBK", "");
        installation.write("cd/DXBOOKS/CANADA.CBK", "");
        installation.writeWhitePages({{"G4ABC", "GB7ABC"}, {"K1ABC", "N0BBS"}});
    }

    // Puts the lines into a single message from K1ABC and runs the program. The argument may hold
    // several lines parted by LF, but must not end with one, as it is added here.
    RunResult ask(const std::string& callsignLines) {
        installation.writeRequest("SP CBKSRV < K1ABC\n" + callsignLines + "\n/EX\n");
        return installation.run();
    }

    Installation installation;
};

// Answers come in the order asked, whichever book holds the record. K1OLD shows that an alias in
// the US book may lead to a UK record, and g4old that lower case is accepted. K1ABX, W1QX and
// 4X1AB are expected back filled with blanks to six characters, G4ABD and G9ZZZ without any.
TEST_F(Lookup, EveryKindOfAnswerInOneReply) {
    const RunResult result =
        ask("K1ABC K1ABX W1QX 4X1AB\nK1OLD N2XYZ G0AAA G4ABC\ng4old G4ABD G9ZZZ");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(result.diagnostics, "");
    const std::string answers = "\n" + k1abcAnswer + "\n" + notFound("K1ABX ") + "\n" +
                                notFound("W1QX  ") + "\n" + notFound("4X1AB ") + "\n" + aliasText +
                                g4abcAnswer + "\n" + n2xyzAnswer + "\n" + g0aaaAnswer + "\n" +
                                g4abcAnswer + "\n" + aliasText + g4abcAnswer + "\n" +
                                notFound("G4ABD") + "\n" + notFound("G9ZZZ");
    EXPECT_EQ(installation.importBytes(), crlf(ReplyHead{}.text() + answers + "/EX\n"));
}

// Only the books change here: the fixture's index stays, although each CR moves the records after
// it one byte further on.
TEST_F(Lookup, CarriageReturnLineEndsInTheBooksGiveTheSameAnswers) {
    installation.write("cd/CALLBK/CALLBKC.DAT", crlf(usBook));
    installation.write("cd/DXBOOKS/UK.CBK", crlf(ukBook));
    ask("K1ABC G4ABC K1ABX");
    EXPECT_EQ(installation.importBytes(), crlf(ReplyHead{}.text() + "\n" + k1abcAnswer + "\n" +
                                               g4abcAnswer + "\n" + notFound("K1ABX ") + "/EX\n"));
}

// Where a book's data end: after the last line's LF, at the end of a last line that has none,
// or at a byte 26 right after the last LF. Books large enough to be narrowed, LF or CR LF.
struct BookEndCase {
    const char* name;
    // Gets a book whose lines already end in lineEnd and returns it with the wanted ending. Both
    // arguments must use the same line end.
    std::string (*ending)(std::string book, std::string_view lineEnd);
};

const BookEndCase bookEnds[] = {
    {"the last line's LF", [](std::string book, std::string_view) { return book; }},
    {"a last line without its line end",
     [](std::string book, std::string_view lineEnd) {
         // Takes off two bytes for CR LF, so that no lone CR stays behind on the last line.
         book.resize(book.size() - lineEnd.size());
         return book;
     }},
    {"a byte 26 after the last line end",
     [](std::string book, std::string_view) { return book + "\x1a"; }},
};

std::string withLineEnds(std::string_view lines, std::string_view lineEnd) {
    std::string book;
    for (const char c : lines) {
        if (c == '\n')
            book += lineEnd;
        else
            book += c;
    }
    return book;
}

// N2XYZ and G4OLD are the last records of their books, so they touch each kind of ending, while
// W9ZZZ and G9ZZZ have no record to stop at.
TEST_F(Lookup, RecordsUpToTheBooksEndAreFoundAndKeysPastItAreNotFound) {
    std::string usFillers, ukFillers;
    // Each filler line is 59 bytes with LF, so 80 of them put 4720 bytes in front of the real
    // records in either book.
    for (int i = 0; i < 80; ++i) {
        const std::string letter(1, char('A' + i % 26));
        usFillers += concat("K ", std::to_string(1 + i / 26), "AA", letter,
                            ",Filler,,Fred,,,,,1 Filler Row,Filton,ST,00000,GEN,,\n");
        ukFillers += concat("G00", std::string(1, char('A' + i / 26)), letter,
                            ",Filler,,Fred,,,,,1 Filler Row,Filton,,FI1 1AA,FULL,,\n");
    }
    const std::string answers =
        concat("\n", k1abcAnswer, "\n", n2xyzAnswer, "\n", notFound("W9ZZZ "), "\n", g0aaaAnswer,
               "\n", aliasText, g4abcAnswer, "\n", notFound("G9ZZZ"));
    for (const std::string_view lineEnd : {"\n", "\r\n"}) {
        for (const BookEndCase& end : bookEnds) {
            SCOPED_TRACE(concat(end.name, lineEnd.size() == 2 ? ", CR LF" : ", LF"));
            const std::string us = end.ending(withLineEnds(usFillers + usBook, lineEnd), lineEnd);
            installation.write("cd/CALLBK/CALLBKC.DAT", us);
            // The index is built anew from the very bytes of this round's book, since line ends of
            // another length move the records.
            installation.write("cd/CALLBK/callbkc.idx", cbkbuild::testing::usIndexBytes(us, 1024));
            installation.write("cd/DXBOOKS/UK.CBK",
                               end.ending(withLineEnds(ukFillers + ukBook, lineEnd), lineEnd));
            std::filesystem::remove(installation.importFile());
            ask("K1ABC N2XYZ W9ZZZ G0AAA G4OLD G9ZZZ");
            EXPECT_EQ(installation.importBytes(), crlf(ReplyHead{}.text() + answers + "/EX\n"));
        }
    }
}

struct MissingFileCase {
    const char* name;
    const char* removed;
    std::string callsigns;
    std::string answersBeforeTheEnd;
    // True if the console must show the exact "Cannot open" line and standard error nothing but
    // the line on the kept request; false if the console stays empty and standard error has more
    // text before that line.
    bool consoleLine;
};

TEST_F(Lookup, AMissingFileEndsTheRunAndClosesTheReplyUnderWay) {
    // The callsigns of each case are one that can be answered, one that needs the removed file,
    // and one that must not be reached. In the last case K1ABX is not in the book and so needs no
    // White Pages; K1ABC is, yet nothing of its answer may appear without the index.
    const MissingFileCase cases[] = {
        {"DX book", "cd/DXBOOKS/UK.CBK", "K1ABC G4ABC N2XYZ", "\n" + k1abcAnswer, false},
        {"US callbook", "cd/CALLBK/CALLBKC.DAT", "G0AAA K1ABC G4ABC", "\n" + g0aaaAnswer, false},
        {"US index", "cd/CALLBK/callbkc.idx", "G0AAA K1ABC G4ABC", "\n" + g0aaaAnswer, false},
        {"White Pages index", "bbs/system/wp/WP_SYS.NDX", "K1ABX K1ABC G4ABC",
         concat("\n", notFound("K1ABX ")), true},
    };
    for (const MissingFileCase& test : cases) {
        SCOPED_TRACE(test.name);
        Installation& i = installation;
        // The round before removed one of these files, so all are written again and just one is
        // missing at a time.
        i.write("cd/CALLBK/CALLBKC.DAT", usBook);
        i.write("cd/CALLBK/callbkc.idx", usIndexBytes(100000, {"K 1ABC"}));
        i.write("cd/DXBOOKS/UK.CBK", ukBook);
        i.writeWhitePages({{"G4ABC", "GB7ABC"}, {"K1ABC", "N0BBS"}});
        std::filesystem::remove(i.path("bbs/mail/mail.in"));
        std::filesystem::remove(i.path(test.removed));

        // A second message would be answered if the run went on.
        i.writeRequest("SP CBKSRV < K1ABC\n" + test.callsigns + "\n/EX\nSP CBKSRV < K1ABC\nHelp\n");
        const RunResult result = i.run();
        EXPECT_EQ(result.exitStatus, 0);
        // The reply closed counts as answered: a second run would answer that message again.
        const std::string kept = keptRequestLine(i.requestFile(), 1);
        if (test.consoleLine) {
            EXPECT_EQ(result.console, concat("Cannot open ", i.systemDir(), "\\wp\\WP_SYS.NDX\n"));
            EXPECT_EQ(result.diagnostics, kept);
        } else {
            EXPECT_EQ(result.console, "");
            EXPECT_TRUE(result.diagnostics.ends_with(kept)) << result.diagnostics;
            // The message about the missing file is not compared word for word; there must only be
            // something before the kept line.
            EXPECT_GT(result.diagnostics.size(), kept.size());
        }
        EXPECT_TRUE(i.folder().exists("request.txt"));
        EXPECT_EQ(i.importBytes(), crlf(ReplyHead{}.text() + test.answersBeforeTheEnd + "/EX\n"));
    }
}

// Unlike a missing index, a missing record file does not end the run: the answer is whole but for
// its last line.
TEST_F(Lookup, MissingRecordFileOfTheWhitePagesLeavesTheHomeBbsOut) {
    std::filesystem::remove(installation.path("bbs/system/wp/WP.SYS"));
    const RunResult result = ask("G4ABC");
    EXPECT_EQ(result.exitStatus, 0);
    std::string answer = g4abcAnswer;
    // Erases from the home BBS line to the end of the string, which works because that line is the
    // last; the blank line before it stays.
    answer.erase(answer.find("Home BBS: GB7ABC\n"));
    EXPECT_EQ(installation.importBytes(), crlf(ReplyHead{}.text() + "\n" + answer + "/EX\n"));
}

}  // namespace
}  // namespace cbk::testing
