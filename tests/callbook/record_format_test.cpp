/*
 * Checks the text answer built from one comma-separated callbook record, byte for byte, and the
 * field splitting beneath it. A fixture supplies the current year, which settles the centuries of
 * the dates, and the white pages, which supply the home BBS line. Most cases start from a record
 * whose fields name their own numbers, so an expected answer shows where each field went. Further
 * cases cover short records, odd dates, an answer that outgrows its buffer and a missing index.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "callbook/record_format.h"
#include "common/run_end.h"
#include "support/white_pages_fixture.h"

namespace cbk::testing {
namespace {

// A full record line of 16 fields: G4XYZ, F1 to F4, three dates, F8 to F15.
const std::string exampleLine =
    "G4XYZ,F1,F2,F3,F4,93045,95350,04200,F8,F9,F10,F11,F12,F13,F14,F15\n";

// The same line is formatted under two current years, because only the centuries may differ:
// expiry year 04 is 2104 seen from 2095 but 2004 seen from 1995. Field 15 does not appear in the
// answer.
TEST(FormatRecord, FullRecordByteForByte) {
    struct Case {
        int currentYear;
        std::string dates;
    };
    const Case cases[] = {
        {2095, "Issued Feb 14, 2093\nRenewed Dec 16, 2095\nExpires Jul 18, 2104\n"},
        {1995, "Issued Feb 14, 1993\nRenewed Dec 16, 1995\nExpires Jul 18, 2004\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.currentYear);
        WhitePagesFixture fixture(c.currentYear);
        // Two stations are filed, so the BBS line also shows that the look-up picked the one with
        // the record's callsign.
        fixture.writeStations({{"DL1AB", "DB0XYZ"}, {"G4XYZ", "GB7XYZ.#32.GBR.EURO"}});
        EXPECT_EQ(fixture.format(exampleLine),
                  "\n"
                  "G4XYZ   F12\n"
                  "F3 F4 F1 F2\n"
                  "F8\n"
                  "F9, F10 F11\n" +
                      c.dates +
                      "Grid F13\n"
                      "Notes F14\n"
                      "Home BBS: GB7XYZ.#32.GBR.EURO\n");
    }
}

TEST(FormatRecord, RecordFieldTakesFieldsByNumber) {
    struct Case {
        std::string line;
        int n;
        std::size_t maxChars;
        std::string field;
    };
    const Case cases[] = {
        {"A,B,,D\n", 0, 80, "A"},
        {"A,B,,D\n", 1, 80, "B"},
        {"A,B,,D\n", 2, 80, ""},     // between two neighbouring commas
        {"A,B,,D\n", 3, 80, "D\n"},  // the last field keeps the newline
        {"A,B,,D\n", 3, 1, "D"},     // unless the limit cuts it off
        {"A,B,,D\n", 4, 80, ""},     // the line ends first
        {"A,B,\n", 2, 80, ""},       // begins at the newline
        {"A,B,\n", 3, 80, ""},
        {"A\n,B\n", 1, 80, ""},  // the newline ends the walk over the commas
        {"A,B", 1, 80, "B"},     // no newline: the line's end ends the field
        {"A,B", 2, 80, ""},
        {",X\n", 0, 80, ""},
        {",X\n", 1, 80, "X\n"},
        {"", 0, 80, ""},
        {"\n", 0, 80, ""},
        {"G4XYZAB,X\n", 0, 6, "G4XYZA"},
        {"K1ABC\n", 0, 6, "K1ABC\n"},
        {"A," + std::string(100, 'x') + ",C\n", 1, 80, std::string(80, 'x')},
    };
    for (const Case& c : cases) {
        FieldText out;
        // Old text in the output shows that an empty or absent field clears it instead of leaving
        // it as it was.
        out.assign("stale");
        recordField(out, splitRecordLine(c.line), c.n, c.maxChars);
        EXPECT_EQ(out.view(), c.field) << '"' << c.line << "\" field " << c.n;
    }
}

// A field taken from the line split once is the field that a walk over the commas from the
// line's start finds, for lines of commas, newlines, zero bytes and letters in any order.
TEST(RecordField, TheSplitLineGivesWhatAWalkFromTheStartGives) {
    // A plain reference version to compare with. A newline or zero byte met before the field
    // begins means there is no such field. Once the field has begun, a newline is taken as part of
    // it, and only a comma, a zero byte, the limit or the line's end stops it: in "A\nB,C" field 0
    // is "A\nB", yet field 1 is empty.
    const auto walkedField = [](std::string_view line, int n, std::size_t maxChars) {
        std::size_t at = 0;
        for (int passed = 0; passed < n; ++at) {
            if (at >= line.size() || line[at] == '\n' || line[at] == '\0') return std::string();
            if (line[at] == ',') ++passed;
        }
        if (at >= line.size() || line[at] == '\n' || line[at] == '\0') return std::string();
        std::size_t end = at;
        while (end < line.size() && line[end] != ',' && line[end] != '\0' && end - at < maxChars)
            ++end;
        return std::string(line.substr(at, end - at));
    };
    // The fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Three commas in eight characters make lines of many short fields, often empty ones.
    const char alphabet[] = {',', ',', ',', '\n', '\0', 'A', 'B', '1'};
    for (int trial = 0; trial < 3000; ++trial) {
        std::string line(random() % 40, ' ');
        for (char& c : line)
            c = alphabet[random() % sizeof alphabet];
        const RecordLine record = splitRecordLine(line);
        for (int n = 0; n < recordFieldCount; ++n) {
            // The lines have at most 39 characters, so the limit 80 cuts nothing and only the
            // limit 6 tests the cutting.
            for (const std::size_t maxChars : {std::size_t(6), std::size_t(80)}) {
                FieldText out;
                recordField(out, record, n, maxChars);
                ASSERT_EQ(std::string(out.view()), walkedField(line, n, maxChars))
                    << ::testing::PrintToString(line) << " field " << n;
            }
        }
    }
}

// A record line of `count` fields like `exampleLine`, with some fields replaced.
std::string recordLine(int count, const std::map<int, std::string>& replaced = {}) {
    std::string line;
    for (int n = 0; n < count; ++n) {
        // The comma is written even when the replacement is empty, so later fields keep their
        // numbers. A replacement numbered `count` or higher is ignored.
        if (n > 0) line += ',';
        if (replaced.count(n)) {
            line += replaced.at(n);
        } else if (n == 0) {
            line += "G4XYZ";
        } else if (n >= 5 && n <= 7) {
            line += n == 5 ? "93045" : n == 6 ? "95350" : "04200";
        } else {
            line += "F" + std::to_string(n);
        }
    }
    // The newline becomes part of the last field: with a count of 13, field 12 reads "F12\n".
    return line + "\n";
}

// These are the dates of `recordLine` as seen from 2095, so they hold only for tests whose fixture
// stands in that year.
const std::string allDates = "Issued Feb 14, 2093\nRenewed Dec 16, 2095\nExpires Jul 18, 2104\n";
const std::string bothItems = "Grid F13\nNotes F14\n";

TEST(FormatRecord, EmptyAndMissingFields) {
    struct Case {
        const char* name;
        std::string line;
        std::string answer;
    };
    // Fields 4, 9 and 10 take their separators with them when empty, while fields 1, 2, 3, 8, 11
    // and 12 leave theirs behind. A short record's last field brings its own newline, which adds
    // to the one written after it: 12 fields give "F11\n\n". Field 13 alone decides whether the
    // grid and notes lines appear, so 14 fields give "Grid F13\n\nNotes \n". In the key alone, the
    // newline is squeezed to a blank, so four blanks follow the callsign instead of three.
    const Case cases[] = {
        {"field 4 empty", recordLine(16, {{4, ""}}),
         "\nG4XYZ   F12\nF3 F1 F2\nF8\nF9, F10 F11\n" + allDates + bothItems},
        {"field 9 empty", recordLine(16, {{9, ""}}),
         "\nG4XYZ   F12\nF3 F4 F1 F2\nF8\nF10 F11\n" + allDates + bothItems},
        {"field 10 empty", recordLine(16, {{10, ""}}),
         "\nG4XYZ   F12\nF3 F4 F1 F2\nF8\nF9, F11\n" + allDates + bothItems},
        {"field 1 empty", recordLine(16, {{1, ""}}),
         "\nG4XYZ   F12\nF3 F4  F2\nF8\nF9, F10 F11\n" + allDates + bothItems},
        {"fields written with their separators even when empty",
         recordLine(16, {{1, ""}, {2, ""}, {3, ""}, {8, ""}, {11, ""}, {12, ""}}),
         "\nG4XYZ   \n F4  \n\nF9, F10 \n" + allDates + bothItems},
        {"empty date fields", recordLine(16, {{5, ""}, {7, ""}}),
         "\nG4XYZ   F12\nF3 F4 F1 F2\nF8\nF9, F10 F11\nRenewed Dec 16, 2095\n" + bothItems},
        {"field 13 empty", recordLine(16, {{13, ""}}),
         "\nG4XYZ   F12\nF3 F4 F1 F2\nF8\nF9, F10 F11\n" + allDates},
        {"field 13 set, field 14 empty", recordLine(16, {{14, ""}}),
         "\nG4XYZ   F12\nF3 F4 F1 F2\nF8\nF9, F10 F11\n" + allDates + "Grid F13\nNotes \n"},
        {"8 fields", recordLine(8), "\nG4XYZ   \nF3 F4 F1 F2\n\n\n" + allDates},
        {"12 fields", recordLine(12), "\nG4XYZ   \nF3 F4 F1 F2\nF8\nF9, F10 F11\n\n" + allDates},
        {"13 fields", recordLine(13), "\nG4XYZ   F12\n\nF3 F4 F1 F2\nF8\nF9, F10 F11\n" + allDates},
        {"15 fields", recordLine(15),
         "\nG4XYZ   F12\nF3 F4 F1 F2\nF8\nF9, F10 F11\n" + allDates + "Grid F13\nNotes F14\n\n"},
        {"14 fields", recordLine(14),
         "\nG4XYZ   F12\nF3 F4 F1 F2\nF8\nF9, F10 F11\n" + allDates + "Grid F13\n\nNotes \n"},
        {"the key alone", "G4XYZ\n", "\nG4XYZ    \n  \n\n\n"},
        {"field 12 cut to 6", recordLine(16, {{12, "ABCDEFGH"}}),
         "\nG4XYZ   ABCDEF\nF3 F4 F1 F2\nF8\nF9, F10 F11\n" + allDates + bothItems},
        {"a field cut to 80", recordLine(16, {{3, std::string(90, 'x')}}),
         "\nG4XYZ   F12\n" + std::string(80, 'x') + " F4 F1 F2\nF8\nF9, F10 F11\n" + allDates +
             bothItems},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case has no station written to it, so these answers end without a
        // home BBS line.
        WhitePagesFixture fixture;
        EXPECT_EQ(fixture.format(c.line), c.answer);
    }
}

TEST(FormatRecord, DatesAtTheYearsEdges) {
    WhitePagesFixture fixture;
    // Day 366 of a common year is month 13, whose name is text 13; day 60 of 00 is the leap
    // day; day 0 is the 0th of January.
    const std::string line = recordLine(8, {{5, "95366"}, {6, "00060"}, {7, "95000"}});
    // A date field with text in it is written even when its day is 0, unlike an empty one, whose
    // line is left out. The renewal date follows the past rule, so 00 seen from 2095 is 2000 and
    // not 2100.
    EXPECT_EQ(fixture.format(line),
              "\nG4XYZ   \nF3 F4 F1 F2\n\n\n"
              "Issued Issued 0, 2095\n"
              "Renewed Feb 29, 2000\n"
              "Expires Jan 0, 2095\n");
}

TEST(FormatRecord, TheKeyIsSqueezedAndPassedToTheWhitePages) {
    struct Case {
        const char* name;
        std::string key;
        std::string station;
        std::string firstLine;
    };
    // Three blanks follow the squeezed callsign, which keeps the blanks that squeezing moved to
    // its end: "W 1QX " becomes "W1QX  " and five blanks stand before F12. Field 0 is cut to 6
    // characters, so "G4XYZAB" is looked up as "G4XYZA".
    const Case cases[] = {
        // A US key: the callsign left-aligned in 6 columns, so F12 begins in column 10.
        {"US key", "K 1ABX", "K1ABX", "K1ABX    F12\n"},
        {"US key of four characters", "W 1QX ", "W1QX", "W1QX     F12\n"},
        {"field 0 longer than 6", "G4XYZAB", "G4XYZA", "G4XYZA   F12\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WhitePagesFixture fixture;
        // The station is filed under the squeezed callsign, so the home BBS line appears only if
        // the look-up uses that form and not the raw key.
        fixture.writeStations({{c.station, "HOME.BBS"}});
        EXPECT_EQ(fixture.format(recordLine(16, {{0, c.key}})),
                  "\n" + c.firstLine + "F3 F4 F1 F2\nF8\nF9, F10 F11\n" + allDates + bothItems +
                      "Home BBS: HOME.BBS\n");
    }
}

TEST(FormatRecord, AppendsAfterWhatTheAnswerHolds) {
    WhitePagesFixture fixture;
    ReplyText result;
    // The record's answer begins with a newline of its own, so a blank line follows the text
    // already there, which must stay unchanged.
    result.append("ALIAS-OF\n");
    formatRecord(fixture.context, result, recordLine(8));
    EXPECT_EQ(result.view(), "ALIAS-OF\n\nG4XYZ   \nF3 F4 F1 F2\n\n\n" + allDates);
}

TEST(FormatRecord, AnAnswerPastTheReplyTextIsCutThere) {
    WhitePagesFixture fixture;
    fixture.writeStations({{"G4XYZ", "GB7XYZ"}});
    std::map<int, std::string> longFields;
    // Ten fields of 80 characters make 800 before the other text is counted. Field 12 is left
    // alone, since it is cut to 6 anyway and keeps the first line easy to check. Each long field
    // has its own letter, so field 3 is a row of "d".
    for (int n : {1, 2, 3, 4, 8, 9, 10, 11, 13, 14})
        longFields[n] = std::string(80, char('a' + n));
    const std::string answer = fixture.format(recordLine(15, longFields));
    // The answer must fill the buffer exactly: the text is cut at the capacity, and the overflow
    // neither throws nor empties what was written before.
    ASSERT_EQ(answer.size(), ReplyText::capacity);
    const std::string start = "\nG4XYZ   F12\n" + std::string(80, char('a' + 3)) + " ";
    EXPECT_EQ(answer.substr(0, start.size()), start);
}

TEST(FormatRecord, MissingWhitePagesIndexEndsTheRun) {
    WhitePagesFixture fixture;
    // The index must go before the record is formatted, because the look-up of the home BBS is
    // what needs it.
    std::filesystem::remove(fixture.folder / "wp/WP_SYS.NDX");
    EXPECT_THROW(fixture.format(exampleLine), RunEnd);
    // The console text is compared as a whole, so the message must appear once and with nothing
    // else around it.
    EXPECT_EQ(fixture.platform.console, "Cannot open " + fixture.indexPath() + "\n");
}

}  // namespace
}  // namespace cbk::testing
