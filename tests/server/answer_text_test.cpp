/*
 * Checks the text a callbook answer becomes, byte for byte. The record tests build a
 * comma-separated line with recordLine, have a WhitePagesFixture format it and compare the result
 * with strings written out in full. The Home BBS line depends on what writeStations has put in the
 * white pages; a fixture without stations gives answers that lack it. The last test goes one level
 * up and checks how appendCallbookAnswer puts alias texts before a finished answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "callbook/lookup.h"
#include "common/run_end.h"
#include "server/answer_text.h"
#include "support/callbook_fixture.h"
#include "support/white_pages_fixture.h"

namespace cbk::testing {
namespace {

// A full record line of 16 fields: G4XYZ, F1 to F4, three dates, F8 to F15.
const std::string exampleLine =
    "G4XYZ,F1,F2,F3,F4,93045,95350,04200,F8,F9,F10,F11,F12,F13,F14,F15\n";

// A stored date is a two-digit year and a day of the year, and the current year decides the
// century. 04200 is day 200 of a leap year: 182 days reach the end of June, which leaves Jul 18,
// in 2104 when the year is 2095 and in 2004 when it is 1995.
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
        // G4XYZ is listed second, so the Home BBS line shows that the station was found by its
        // call and not taken as the first one.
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

// A record line of `count` fields like `exampleLine`, with some fields replaced.
std::string recordLine(int count, const std::map<int, std::string>& replaced = {}) {
    std::string line;
    for (int n = 0; n < count; ++n) {
        if (n > 0) line += ',';
        // A replacement wins over the default key and dates too. An empty one still leaves its
        // comma, so replacing field 4 gives F3,,93045: the field is there but empty, unlike one
        // past the end of a shorter line.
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
    return line + "\n";
}

const std::string allDates = "Issued Feb 14, 2093\nRenewed Dec 16, 2095\nExpires Jul 18, 2104\n";
const std::string bothItems = "Grid F13\nNotes F14\n";

// Fields 4, 9 and 10 take their separator with them when empty, while 1, 2, 3, 8, 11 and 12 leave
// theirs behind. An empty date drops its line, and an empty field 13 drops Notes along with Grid.
// The line's newline stays part of its last field: with 13 fields F12 is written with it and a
// blank line follows, and with 16 it sits in F15, which is not written. The key alone thus has six
// characters, the last shown as a blank.
TEST(FormatRecord, EmptyAndMissingFields) {
    struct Case {
        const char* name;
        std::string line;
        std::string answer;
    };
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
        WhitePagesFixture fixture;
        EXPECT_EQ(fixture.format(c.line), c.answer);
    }
}

TEST(FormatRecord, DatesAtTheYearsEdges) {
    WhitePagesFixture fixture;
    // Day 366 of a common year is month 13, whose name is text 13; day 60 of 00 is the leap
    // day; day 0 is the 0th of January.
    const std::string line = recordLine(8, {{5, "95366"}, {6, "00060"}, {7, "95000"}});
    // Year 00 is expected as 2000, a leap year; in a common year day 60 would be Mar 1.
    EXPECT_EQ(fixture.format(line),
              "\nG4XYZ   \nF3 F4 F1 F2\n\n\n"
              "Issued Issued 0, 2095\n"
              "Renewed Feb 29, 2000\n"
              "Expires Jan 0, 2095\n");
}

// The Home BBS line appears because the squeezed key matches the station, so one comparison covers
// both look-up and layout. K 1ABX becomes K1ABX, padded to six columns and followed by three
// blanks; W1QX gets two blanks of padding and the same three.
TEST(FormatRecord, TheKeyIsSqueezedAndPassedToTheWhitePages) {
    struct Case {
        const char* name;
        std::string key;
        std::string station;
        std::string firstLine;
    };
    const Case cases[] = {
        // A US key: the callsign left-aligned in 6 columns, so F12 begins in column 10.
        {"US key", "K 1ABX", "K1ABX", "K1ABX    F12\n"},
        {"US key of four characters", "W 1QX ", "W1QX", "W1QX     F12\n"},
        {"field 0 longer than 6", "G4XYZAB", "G4XYZA", "G4XYZA   F12\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WhitePagesFixture fixture;
        fixture.writeStations({{c.station, "HOME.BBS"}});
        EXPECT_EQ(fixture.format(recordLine(16, {{0, c.key}})),
                  "\n" + c.firstLine + "F3 F4 F1 F2\nF8\nF9, F10 F11\n" + allDates + bothItems +
                      "Home BBS: HOME.BBS\n");
    }
}

TEST(FormatRecord, AppendsAfterWhatTheAnswerHolds) {
    WhitePagesFixture fixture;
    ReplyText result;
    result.append("ALIAS-OF\n");
    formatRecord(fixture.texts, result, recordLine(8), fixture.platform.currentYear());
    EXPECT_EQ(result.view(), "ALIAS-OF\n\nG4XYZ   \nF3 F4 F1 F2\n\n\n" + allDates);
}

TEST(FormatRecord, AnAnswerPastTheReplyTextIsCutThere) {
    WhitePagesFixture fixture;
    fixture.writeStations({{"G4XYZ", "GB7XYZ"}});
    std::map<int, std::string> longFields;
    // Field 3 is filled with the letter d and no other field is, so the start compared below can
    // come from that field alone. Ten fields of 80 characters come to 800 before dates, labels and
    // blanks are added.
    for (int n : {1, 2, 3, 4, 8, 9, 10, 11, 13, 14})
        longFields[n] = std::string(80, char('a' + n));
    const std::string answer = fixture.format(recordLine(15, longFields));
    ASSERT_EQ(answer.size(), ReplyText::capacity);
    const std::string start = "\nG4XYZ   F12\n" + std::string(80, char('a' + 3)) + " ";
    EXPECT_EQ(answer.substr(0, start.size()), start);
}

TEST(FormatRecord, MissingWhitePagesIndexEndsTheRun) {
    WhitePagesFixture fixture;
    std::filesystem::remove(fixture.folder / "wp/WP_SYS.NDX");
    // The answer's kind tells the caller to stop; the reason travels separately, in the fixture's
    // runEnd.
    const HomeBbsAnswer home = fixture.homeBbsAnswer("G4XYZ");
    EXPECT_EQ(home.kind, HomeBbsAnswer::Kind::runEnds);
    EXPECT_EQ(fixture.runEnd.output, RunEnd::Output::console);
    EXPECT_EQ(fixture.runEnd.text.view(), "Cannot open " + fixture.indexPath() + "\n");
    EXPECT_EQ(fixture.platform.console, "") << "the run writes it, not the look-up";
}

// The answers of the callbook turned into reply text: the alias text for each hop, then the
// record, the not-found answer, or nothing.
TEST(CallbookAnswerText, EachKindOfAnswer) {
    books::CallbookFixture fixture;
    const std::string line = recordLine(8);
    ReplyText formatted;
    // The expected record text comes from formatRecord itself, so these cases test what surrounds
    // a record and not its layout.
    formatRecord(fixture.texts, formatted, line, 2095);
    CallbookAnswer record;
    record.kind = AnswerKind::record;
    record.record.assign(line);
    CallbookAnswer notFound;
    notFound.kind = AnswerKind::notFound;
    notFound.shownKey.assign("K1ABX ");
    CallbookAnswer limit;
    limit.kind = AnswerKind::aliasLimit;
    CallbookAnswer ended;
    ended.kind = AnswerKind::runEnds;
    const std::string alias(books::aliasText);
    const struct {
        const char* name;
        CallbookAnswer answer;
        int aliasHops;
        std::string text;
    } cases[] = {
        {"a record", record, 0, std::string(formatted.view())},
        {"a record after two alias lines", record, 2,
         alias + alias + std::string(formatted.view())},
        {"not found", notFound, 0, books::notFoundAnswer("K1ABX ")},
        {"not found after an alias line", notFound, 1, alias + books::notFoundAnswer("K1ABX ")},
        {"past the alias limit", limit, 8, books::repeatedText(alias, 8)},
        {"nothing", CallbookAnswer{}, 0, ""},
        {"the run's end", ended, 1, alias},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share a prepared answer and differ in their hops, so the count is set on a
        // copy. Past the limit the eight alias texts are followed by nothing, and a run's end adds
        // no text of its own.
        CallbookAnswer answer = c.answer;
        answer.aliasHops = c.aliasHops;
        ReplyText result;
        appendCallbookAnswer(fixture.texts, result, answer, 2095);
        EXPECT_EQ(result.view(), c.text);
    }
}

}  // namespace
}  // namespace cbk::testing
