#include <gtest/gtest.h>

#include "reliability/reliability_support.h"
#include "support/installation.h"

namespace cbk::testing::reliability {
namespace {

using namespace std::string_literals;

// What the answer for one callsign must be.
enum class Expect {
    record,    // the answer the undamaged book gives
    notFound,  // the callsign and the not-found text
    nothing,   // an empty answer: the lines ran out or a read found no line
    runEnds,   // the run ends at this look-up: its reply is closed without the answer
};

const std::string g0aaa = "G0AAA,Smith,,Anne,,,93045,99200,1 High St,Leeds,,LS1 1AA,FULL,,\n";
// A field after the last one the answer uses, so that a longer line gives the same answer.
const std::string g4abc =
    "G4ABC,Jones,,Bob,R,,95350,,2 Low Rd,York,N Yorks,YO1 2BB,FULL,G8XYZ,INT,-\n";
const std::string g4xyz =
    "G4XYZ,Hargreaves,,Colin,J,52101,78200,,12 Mill Lane,Thornby Bridge,N Yorks,HG3 4QT,FULL,,\n";
const std::vector<std::string> askedDx = {"G0AAA", "G4ABC", "G4XYZ"};

// G4ABC's line made `length` characters long before its newline, its answer unchanged.
std::string g4abcOfLength(std::size_t length) {
    std::string line = g4abc.substr(0, g4abc.size() - 1);
    line.resize(length, 'x');
    return line + "\n";
}

std::string crlfLine(const std::string& line) {
    return line.substr(0, line.size() - 1) + "\r\n";
}

// Book lines sorted before G0AAA's and after G4XYZ's, so that the lines under test lie in the
// middle of a book that the bisection narrows in several steps.
std::string fillers(char digit, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "G"s + digit + char('A' + i / 26) + char('A' + i % 26) + "A,Filler,,Fred,,,90" +
                 std::to_string(100 + i) + ",,1 Filler Row,Filton,,FI1 1AA,FULL,,\n";
    }
    return lines;
}

struct BookCase {
    const char* name;
    std::string book;  // the UK book, small enough that no line is compared before the scan
    std::vector<Expect> expected;  // for G0AAA, G4ABC, G4XYZ
};

const BookCase dxCases[] = {
    {"a NUL byte inside a line",
     g0aaa + "G4ABC,Jo\0nes,,Bob,R,,95350,,2 Low Rd,York,,YO1 2BB,FULL,,\n"s + g4xyz,
     {Expect::record, Expect::nothing, Expect::nothing}},
    {"a line of one NUL byte",
     g0aaa + "\0\n"s + g4abc + g4xyz,
     {Expect::record, Expect::nothing, Expect::nothing}},
    {"a byte 26 in the middle",
     g0aaa + "\x1a" + g4abc + g4xyz,
     {Expect::record, Expect::nothing, Expect::nothing}},
    {"unsorted lines", g4xyz + g0aaa + g4abc, {Expect::notFound, Expect::notFound, Expect::record}},
    {"a line of 255 characters",
     g0aaa + g4abcOfLength(255) + g4xyz,
     {Expect::record, Expect::record, Expect::record}},
    {"a line of 256 characters",
     g0aaa + g4abcOfLength(256) + g4xyz,
     {Expect::record, Expect::record, Expect::record}},
    {"a line of 511 characters: 512 with its newline, as much as one read takes",
     g0aaa + g4abcOfLength(511) + g4xyz,
     {Expect::record, Expect::record, Expect::record}},
    {"a line of 512 characters: its newline lies beyond one read",
     g0aaa + g4abcOfLength(512) + g4xyz,
     {Expect::record, Expect::nothing, Expect::nothing}},
    {"a line of 4000 characters",
     g0aaa + g4abcOfLength(4000) + g4xyz,
     {Expect::record, Expect::nothing, Expect::nothing}},
    {"a last line without a newline",
     g0aaa + g4abc + g4xyz.substr(0, g4xyz.size() - 1),
     {Expect::record, Expect::record, Expect::nothing}},
    {"mixed LF and CR LF line ends",
     crlfLine(g0aaa) + g4abc + crlfLine(g4xyz),
     {Expect::record, Expect::record, Expect::record}},
    {"an empty book", "", {Expect::nothing, Expect::nothing, Expect::nothing}},
    {"a book of newlines",
     std::string(600, '\n'),
     {Expect::nothing, Expect::nothing, Expect::nothing}},
};

class HostileBooks : public ::testing::Test {
  protected:
    HostileBooks() {
        writeBooks(installation);
        installation.write("cd/DXBOOKS/UK.CBK", g0aaa + g4abc + g4xyz);
        undamaged = askOneByOne(installation, askedDx).answers;
    }

    std::string answerOf(std::string_view callsign, Expect expect, std::size_t i) const {
        switch (expect) {
            case Expect::record:
                return undamaged[i];
            case Expect::notFound:
                return "\r\n" + std::string(callsign) + " is not in the callbook.\r\n";
            case Expect::nothing:
                return "\r\n";
            case Expect::runEnds:
                return "";
        }
        return "?";
    }

    Installation installation;
    std::vector<std::string> undamaged;
};

// A damaged or hostile book gives, for each callsign, what the line reader and the scan make
// of it: the record, the not-found text or nothing, and the run goes on.
TEST_F(HostileBooks, DxBookAnswersAsTheLinesAllow) {
    ASSERT_EQ(undamaged.size(), askedDx.size());
    for (const BookCase& test : dxCases) {
        SCOPED_TRACE(test.name);
        installation.write("cd/DXBOOKS/UK.CBK", test.book);
        const Answers asked = askOneByOne(installation, askedDx);
        EXPECT_EQ(asked.run.exitStatus, 0);
        EXPECT_EQ(asked.run.console + asked.run.diagnostics, "");
        ASSERT_EQ(asked.answers.size(), askedDx.size());
        for (std::size_t i = 0; i < askedDx.size(); ++i) {
            EXPECT_EQ(asked.answers[i], answerOf(askedDx[i], test.expected[i], i)) << askedDx[i];
        }
    }
}

// The same damage in the middle of a book of a few hundred lines, where the bisection's probes
// may land on it: whatever they meet, a callsign gets its own record, the not-found text or
// nothing; never another station's record, and a read that finds no line in the narrowing ends
// the run with one diagnostic line and the reply closed.
TEST_F(HostileBooks, DamageInTheMiddleOfALargeBookNeverGivesAnotherRecord) {
    for (const BookCase& test : dxCases) {
        SCOPED_TRACE(test.name);
        installation.write("cd/DXBOOKS/UK.CBK",
                           g0aaa + fillers('3', 150) + test.book + fillers('8', 150));
        const Answers asked = askOneByOne(installation, askedDx);
        EXPECT_EQ(asked.run.exitStatus, 0);
        EXPECT_EQ(asked.run.console, "");
        EXPECT_LE(outputLines(asked.run.diagnostics), 1);
        if (asked.answers.size() < askedDx.size()) {
            EXPECT_EQ(outputLines(asked.run.diagnostics), 1) << "the run ended without a line";
        }
        for (std::size_t i = 0; i < asked.answers.size(); ++i) {
            const std::string& answer = asked.answers[i];
            const bool allowed = answer == undamaged[i] ||
                                 answer == answerOf(askedDx[i], Expect::notFound, i) ||
                                 answer == "\r\n" || answer.empty();
            EXPECT_TRUE(allowed) << askedDx[i] << " got:\n" << answer;
        }
    }
}

struct IndexCase {
    const char* name;
    std::string index;
    std::vector<Expect> expected;  // for K1ABC, N2XYZ, W1AW, K1OLD (an alias), K1ABX (absent)
};

std::string indexHeader(const char* blockSize, const char* entryCount, const char* entrySize) {
    const auto field = [](const char* text) {
        std::string value = text;
        value.resize(8, ' ');
        return value;
    };
    return std::string(16, ' ') + field(blockSize) + field(entryCount) + field(entrySize) +
           std::string(8, ' ');
}

const std::vector<std::string> askedUs = {"K1ABC", "N2XYZ", "W1AW", "K1OLD", "K1ABX"};
const std::vector<Expect> allAnswered = {Expect::record, Expect::record, Expect::record,
                                         Expect::record, Expect::notFound};
const std::vector<Expect> endsAtOnce = {Expect::runEnds};

const IndexCase indexCases[] = {
    {"blocks past the data file's end",
     usIndexBytes(100000, {"K 1ABC", "N 2XYZ"}),
     {Expect::record, Expect::nothing, Expect::record, Expect::record, Expect::notFound}},
    {"a block size of letters", indexHeader("abc", "1", "8") + "K 1ABC  ", endsAtOnce},
    {"a block size of 0", indexHeader("0", "1", "8") + "K 1ABC  ", endsAtOnce},
    {"a negative block size", indexHeader("-512", "1", "8") + "K 1ABC  ", endsAtOnce},
    {"blocks beyond 32-bit offsets", indexHeader("99999999", "30", "8") + "K 1ABC  N 2XYZ  ",
     endsAtOnce},
    {"a negative entry count", indexHeader("100000", "-1", "8") + "K 1ABC  ", endsAtOnce},
    {"an entry count of 32768, negative in 16 bits", indexHeader("100000", "32768", "8"),
     endsAtOnce},
    {"an entry count of 65537, 1 in 16 bits", indexHeader("100000", "65537", "8") + "K 1ABC  ",
     allAnswered},
    {"more entries counted than the file holds", indexHeader("100000", "10", "8") + "K 1ABC  ",
     endsAtOnce},
    {"an entry size of 0", indexHeader("100000", "1", "0") + "K 1ABC  ", endsAtOnce},
    {"an entry size of 9", indexHeader("100000", "1", "9") + "K 1ABC   ", endsAtOnce},
    {"a header of 47 bytes", indexHeader("100000", "1", "8").substr(0, 47), endsAtOnce},
    {"an empty index", "", endsAtOnce},
    {"header fields of binary garbage",
     std::string(16, '\xff') + "\x01\x02\x03\x04\x05\x06\x07\x08" + std::string(24, '\x80'),
     endsAtOnce},
};

// The US index only chooses where the search begins: a damaged one leads to another block or
// ends the run with one diagnostic line, the reply under way closed with "/EX".
TEST_F(HostileBooks, UsIndexThatIsDamagedAnswersOrEndsTheRun) {
    const std::vector<std::string> expectedRecords = askOneByOne(installation, askedUs).answers;
    ASSERT_EQ(expectedRecords.size(), askedUs.size());
    for (const IndexCase& test : indexCases) {
        SCOPED_TRACE(test.name);
        installation.write("cd/CALLBK/callbkc.idx", test.index);
        const Answers asked = askOneByOne(installation, askedUs);
        EXPECT_EQ(asked.run.exitStatus, 0);
        EXPECT_EQ(asked.run.console, "");
        const bool ends = test.expected.back() == Expect::runEnds;
        EXPECT_EQ(outputLines(asked.run.diagnostics), ends ? 1 : 0) << asked.run.diagnostics;
        ASSERT_EQ(asked.answers.size(), test.expected.size());
        for (std::size_t i = 0; i < test.expected.size(); ++i) {
            const std::string wanted =
                test.expected[i] == Expect::record
                    ? expectedRecords[i]
                    : answerOf(askedUs[i] + (i == 4 ? " " : ""), test.expected[i], i);
            EXPECT_EQ(asked.answers[i], wanted) << askedUs[i];
        }
    }
}

// Index entries out of order send the search to a wrong block: a callsign may then be missed
// (not found, or nothing), but never answered with another record.
TEST_F(HostileBooks, UsIndexEntriesOutOfOrderNeverGiveAnotherRecord) {
    // Suffixes AAA to AAT with the digits 1 to 3: all sort before the book's own lines.
    std::string book;
    for (char letter = 'A'; letter <= 'T'; ++letter) {
        for (char digit = '1'; digit <= '3'; ++digit)
            book += "K "s + digit + "AA" + letter +
                    ",Filler,,Fred,,,,,1 Filler Row,Filton,ST,"
                    "00000,GEN,,\n";
    }
    book += standardBooks().us;
    const std::vector<std::string> asked = {"K1AAA", "K1ABC", "K2AAJ", "N2XYZ", "W1AW"};
    installation.write("cd/CALLBK/CALLBKC.DAT", book);
    installation.write("cd/CALLBK/callbkc.idx", usIndexBytes(100000, {"K 1AAA"}));
    const std::vector<std::string> sorted = askOneByOne(installation, asked).answers;
    ASSERT_EQ(sorted.size(), asked.size());

    installation.write("cd/CALLBK/callbkc.idx",
                       usIndexBytes(500, {"N 2XYZ", "K 1ABC", "K 1AAA", "W 1AW ", "K 2AAJ"}));
    const Answers damaged = askOneByOne(installation, asked);
    EXPECT_EQ(damaged.run.exitStatus, 0);
    ASSERT_EQ(damaged.answers.size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const std::string& answer = damaged.answers[i];
        const bool allowed = answer == sorted[i] || answer == "\r\n" ||
                             answer.find(" is not in the callbook.") != std::string::npos;
        EXPECT_TRUE(allowed) << asked[i] << " got:\n" << answer;
    }
}

// US lines shorter than their six key characters sort by what the compare finds after them.
TEST_F(HostileBooks, UsLinesShorterThanTheKeyAreReadLikeOthers) {
    std::string book = standardBooks().us;
    book.insert(book.find("K 1CHN"), "K\n\nK 1\n");
    installation.write("cd/CALLBK/CALLBKC.DAT", book);
    const Answers asked = askOneByOne(installation, askedUs);
    EXPECT_EQ(asked.run.exitStatus, 0);
    EXPECT_EQ(asked.run.console + asked.run.diagnostics, "");
    EXPECT_EQ(asked.answers.size(), askedUs.size());
}

}  // namespace
}  // namespace cbk::testing::reliability
