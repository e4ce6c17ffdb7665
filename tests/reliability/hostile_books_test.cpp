#include <gtest/gtest.h>

#include "callbook/book_order.h"
#include "cbkbuild/us_index_builder.h"
#include "reliability/reliability_support.h"
#include "support/book_model.h"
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

// The three lines each damage is done to, in a book of either kind: the first, the middle one
// (which the damage falls on) and the last in the book's order, with the callsigns asked for.
struct BookLines {
    const char* name;
    CallbookKind kind;
    const char* path;
    std::string first;
    std::string middle;  // a field after the last one the answer uses, so that a longer line
                         // gives the same answer
    std::string last;
    std::vector<std::string> asked;
    std::string (*fillers)(bool before, int count);
};

// Lines that sort before the first line or after the last, so that the lines under test lie in
// the middle of a book that the bisection narrows in several steps.
std::string dxFillers(bool before, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += (before ? "G00"s : "G8"s) + char('A' + i / 26) + char('A' + i % 26) +
                 ",Filler,,Fred,,,90" + std::to_string(100 + i % 200) +
                 ",,1 Filler Row,Filton,,FI1 1AA,FULL,,\n";
    }
    return lines;
}

std::string usFillers(bool before, int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "K "s + char('1' + i % 6) + (before ? "AA" : "ZZ") + char('A' + i / 6 % 26) +
                 ",Filler,,Fred,,,,,1 Filler Row,Filton,ST,00000,GEN,,\n";
    }
    return lines;
}

const BookLines bookKinds[] = {
    {"UK",
     CallbookKind::UK,
     "cd/DXBOOKS/UK.CBK",
     "G0AAA,Smith,,Anne,,,93045,99200,1 High St,Leeds,,LS1 1AA,FULL,,\n",
     "G4ABC,Jones,,Bob,R,,95350,,2 Low Rd,York,N Yorks,YO1 2BB,FULL,G8XYZ,INT,-\n",
     "G4XYZ,Hargreaves,,Colin,J,52101,78200,,12 Mill Lane,Thornby Bridge,N Yorks,HG3 4QT,FULL,,\n",
     {"G0AAA", "G4ABC", "G4XYZ"},
     dxFillers},
    {"US",
     CallbookKind::US,
     "cd/CALLBK/CALLBKC.DAT",
     "K 1ABC,Doe,JR,John,Q,50123,93045,04200,12 Main St,Springfield,MA,01101-1234,EXTRA,,\n",
     "W 1AW ,ARRL HQ,,,,,,,225 Main St,Newington,CT,06111,CLUB,W1ZZZ,CLUB,-\n",
     "N 2XYZ,Roe,,Jane,,,,,,,,,TECH,,\n",
     {"K1ABC", "W1AW", "N2XYZ"},
     usFillers},
};

// The middle line made `length` characters long before its newline, its answer unchanged.
std::string ofLength(const std::string& line, std::size_t length) {
    std::string longer = line.substr(0, line.size() - 1);
    longer.resize(length, 'x');
    return longer + "\n";
}

std::string crlfLine(const std::string& line) {
    return line.substr(0, line.size() - 1) + "\r\n";
}

// The middle line with a NUL byte in its second field.
std::string withNul(const std::string& line) {
    std::string damaged = line;
    damaged[line.find(',') + 2] = '\0';
    return damaged;
}

struct BookCase {
    const char* name;
    // The book, small enough that no line is compared before the scan.
    std::string (*book)(const BookLines& l);
    std::vector<Expect> expected;  // for the first, middle and last line's callsign
};

const BookCase bookCases[] = {
    {"a NUL byte inside a line",
     [](const BookLines& l) { return l.first + withNul(l.middle) + l.last; },
     {Expect::record, Expect::nothing, Expect::nothing}},
    {"a line of one NUL byte",
     [](const BookLines& l) { return l.first + "\0\n"s + l.middle + l.last; },
     {Expect::record, Expect::nothing, Expect::nothing}},
    {"a byte 26 in the middle: the data end there",
     [](const BookLines& l) { return l.first + "\x1a" + l.middle + l.last; },
     {Expect::record, Expect::notFound, Expect::notFound}},
    {"unsorted lines",
     [](const BookLines& l) { return l.last + l.first + l.middle; },
     {Expect::notFound, Expect::notFound, Expect::record}},
    {"a line of 255 characters",
     [](const BookLines& l) { return l.first + ofLength(l.middle, 255) + l.last; },
     {Expect::record, Expect::record, Expect::record}},
    {"a line of 256 characters",
     [](const BookLines& l) { return l.first + ofLength(l.middle, 256) + l.last; },
     {Expect::record, Expect::record, Expect::record}},
    {"a line of 511 characters: 512 with its newline, as much as one read takes",
     [](const BookLines& l) { return l.first + ofLength(l.middle, 511) + l.last; },
     {Expect::record, Expect::record, Expect::record}},
    {"a line of 512 characters: its newline lies beyond one read",
     [](const BookLines& l) { return l.first + ofLength(l.middle, 512) + l.last; },
     {Expect::record, Expect::nothing, Expect::nothing}},
    {"a line of 4000 characters",
     [](const BookLines& l) { return l.first + ofLength(l.middle, 4000) + l.last; },
     {Expect::record, Expect::nothing, Expect::nothing}},
    {"a last line without a newline",
     [](const BookLines& l) { return l.first + l.middle + l.last.substr(0, l.last.size() - 1); },
     {Expect::record, Expect::record, Expect::record}},
    {"mixed LF and CR LF line ends",
     [](const BookLines& l) { return crlfLine(l.first) + l.middle + crlfLine(l.last); },
     {Expect::record, Expect::record, Expect::record}},
    {"an empty book",
     [](const BookLines&) { return std::string(); },
     {Expect::notFound, Expect::notFound, Expect::notFound}},
    {"a book of newlines",
     [](const BookLines&) { return std::string(600, '\n'); },
     {Expect::notFound, Expect::notFound, Expect::notFound}},
};

void PrintTo(const BookLines& lines, std::ostream* out) {
    *out << lines.name;
}

class HostileBooks : public ::testing::TestWithParam<BookLines> {
  protected:
    HostileBooks() {
        writeBooks(installation);
        writeBook(lines().first + lines().middle + lines().last);
        undamaged = askOneByOne(installation, lines().asked).answers;
    }

    const BookLines& lines() const { return GetParam(); }

    // The book, and for the US callbook an index made from it as cbkbuild makes one. A small
    // book gets one block, so that its scan starts at the first line as a DX book's does.
    void writeBook(const std::string& book, std::int32_t blockSize = 100000) {
        installation.write(lines().path, book);
        if (lines().kind == CallbookKind::US) {
            installation.write("cd/CALLBK/callbkc.idx",
                               cbkbuild::testing::usIndexBytes(book, blockSize));
        }
    }

    std::string answerOf(Expect expect, std::size_t i) const {
        std::string shown = lines().asked[i];
        if (lines().kind == CallbookKind::US) shown.resize(6, ' ');
        switch (expect) {
            case Expect::record:
                return undamaged[i];
            case Expect::notFound:
                return "\r\n" + shown + " is not in the callbook.\r\n";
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
TEST_P(HostileBooks, AnswersAsTheLinesAllow) {
    ASSERT_EQ(undamaged.size(), lines().asked.size());
    for (const BookCase& test : bookCases) {
        SCOPED_TRACE(test.name);
        writeBook(test.book(lines()));
        const Answers asked = askOneByOne(installation, lines().asked);
        EXPECT_EQ(asked.run.exitStatus, 0);
        EXPECT_EQ(asked.run.console + asked.run.diagnostics, "");
        ASSERT_EQ(asked.answers.size(), lines().asked.size());
        for (std::size_t i = 0; i < lines().asked.size(); ++i) {
            EXPECT_EQ(asked.answers[i], answerOf(test.expected[i], i)) << lines().asked[i];
        }
    }
}

// The same damage in the middle of a book of a few hundred lines, where the index and the
// bisection's probes may land on it: whatever they meet, a callsign gets its own record, the
// not-found text or nothing; never another station's record, and a read that finds no line
// in the narrowing ends the run with one diagnostic line and the reply closed.
TEST_P(HostileBooks, DamageInTheMiddleOfALargeBookNeverGivesAnotherRecord) {
    for (const BookCase& test : bookCases) {
        SCOPED_TRACE(test.name);
        writeBook(lines().fillers(true, 150) + test.book(lines()) + lines().fillers(false, 150),
                  cbkbuild::smallestBlockSize);
        const Answers asked = askOneByOne(installation, lines().asked);
        EXPECT_EQ(asked.run.exitStatus, 0);
        EXPECT_EQ(asked.run.console, "");
        EXPECT_LE(outputLines(asked.run.diagnostics), 1);
        if (asked.answers.size() < lines().asked.size()) {
            EXPECT_EQ(outputLines(asked.run.diagnostics), 1) << "the run ended without a line";
        }
        for (std::size_t i = 0; i < asked.answers.size(); ++i) {
            const std::string& answer = asked.answers[i];
            const bool allowed = answer == undamaged[i] ||
                                 answer == answerOf(Expect::notFound, i) || answer == "\r\n" ||
                                 answer.empty();
            EXPECT_TRUE(allowed) << lines().asked[i] << " got:\n" << answer;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Books, HostileBooks, ::testing::ValuesIn(bookKinds),
                         [](const ::testing::TestParamInfo<BookLines>& info) {
                             return std::string(info.param.name);
                         });

class HostileIndex : public ::testing::Test {
  protected:
    HostileIndex() { writeBooks(installation); }

    Installation installation;
};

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
TEST_F(HostileIndex, DamagedIndexAnswersOrEndsTheRun) {
    const std::vector<std::string> expectedRecords = askOneByOne(installation, askedUs).answers;
    ASSERT_EQ(expectedRecords.size(), askedUs.size());
    for (const IndexCase& test : indexCases) {
        SCOPED_TRACE(test.name);
        installation.write("cd/CALLBK/callbkc.idx", test.index);
        const Answers asked = askOneByOne(installation, askedUs);
        EXPECT_EQ(asked.run.exitStatus, 0);
        EXPECT_EQ(asked.run.console, "");
        const bool ends = test.expected.back() == Expect::runEnds;
        // The run that ends keeps its request file, and says so on a line of its own.
        EXPECT_EQ(outputLines(asked.run.diagnostics), ends ? 2 : 0) << asked.run.diagnostics;
        ASSERT_EQ(asked.answers.size(), test.expected.size());
        for (std::size_t i = 0; i < test.expected.size(); ++i) {
            // The undamaged index gives the records and K1ABX's not-found text.
            const std::string wanted = test.expected[i] == Expect::nothing   ? "\r\n"
                                       : test.expected[i] == Expect::runEnds ? ""
                                                                             : expectedRecords[i];
            EXPECT_EQ(asked.answers[i], wanted) << askedUs[i];
        }
    }
}

// Index entries out of order send the search to a wrong block: a callsign may then be missed
// (not found, or nothing), but never answered with another record.
TEST_F(HostileIndex, EntriesOutOfOrderNeverGiveAnotherRecord) {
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
TEST_F(HostileIndex, UsLinesShorterThanTheKeyAreReadLikeOthers) {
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
