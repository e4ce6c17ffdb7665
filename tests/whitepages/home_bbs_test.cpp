/*
 * Checks the way from a callsign to its home-BBS line: cutting out the first word, finding it in
 * the index, reading the record it points at and comparing the callsign there. Each look-up test
 * makes its own fixtures, so files and kept pages do not carry over from one to the next. An
 * unknown station gives an empty string and a known one a line, while a missing index ends the
 * run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/run_end.h"
#include "server/answer_text.h"
#include "support/white_pages_fixture.h"
#include "whitepages/home_bbs.h"
#include "whitepages/wp_files.h"

namespace cbk::testing {
namespace {

TEST(FirstWord, LeadingBlanksThenLettersAndDigits) {
    struct Case {
        const char* text;
        const char* word;
    };
    // Only blanks are skipped at the front, so a tab gives an empty word just as a hyphen does.
    // After the first letter or digit, anything else ends the word: `DL/K1A` gives `DL`.
    const Case cases[] = {
        {"K1ABX ", "K1ABX"},
        {"W1QX  ", "W1QX"},
        {"  G4XYZ", "G4XYZ"},
        {"G4XYZA", "G4XYZA"},
        {"DL/K1A", "DL"},
        {"K1A\nB", "K1A"},
        {"", ""},
        {"   ", ""},
        {"\tK1A", ""},
        {"-K1A", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstWord(c.text), c.word) << '"' << c.text << '"';
    }
}

TEST(HomeBbsLookup, StationInTheWhitePages) {
    WhitePagesFixture fixture;
    fixture.writeStations({{"K1ABX", "W1BBS.#EMA.MA.USA.NOAM"}, {"G4XYZ", "GB7XYZ"}});
    EXPECT_EQ(fixture.homeBbs("K1ABX "), "Home BBS: W1BBS.#EMA.MA.USA.NOAM\n");
    EXPECT_EQ(fixture.homeBbs("G4XYZ"), "Home BBS: GB7XYZ\n");
    EXPECT_EQ(fixture.homeBbs("DL1AB"), "");
    // The run keeps the index and the record file open; its end closes both.
    fixture.endRun();
    // The one left is the texts file, which the fixture holds until it is destroyed.
    EXPECT_EQ(fixture.platform.openDescriptors(), 1u);
    EXPECT_EQ(fixture.platform.console, "");
}

TEST(HomeBbsLookup, LooksUpTheCallsignsFirstWord) {
    WhitePagesFixture fixture;
    fixture.writeStations({{"K1ABX", "W1BBS"}});
    const HomeBbsAnswer home = fixture.homeBbsAnswer("K1ABX ");
    EXPECT_EQ(home.kind, HomeBbsAnswer::Kind::known);
    EXPECT_EQ(home.homeBbs.view(), "W1BBS");
    // The word starts after the blank and stops at the slash, so this finds the same record.
    EXPECT_EQ(fixture.homeBbsAnswer(" K1ABX/P").homeBbs.view(), "W1BBS");
}

TEST(HomeBbsLookup, TheLineGoesAfterWhatTheAnswerHolds) {
    WhitePagesFixture fixture;
    fixture.writeStations({{"G4XYZ", "GB7XYZ"}});
    ReplyText result;
    result.append("Notes F14\n");
    appendHomeBbsLine(fixture.texts, result, fixture.homeBbsAnswer("G4XYZ").homeBbs.view());
    EXPECT_EQ(result.view(), "Notes F14\nHome BBS: GB7XYZ\n");
}

// The index holds G4XYZ alone, with `recordNumber`.
struct RecordCase {
    const char* name;
    std::int32_t recordNumber;
    std::string records;  // empty: no record file
    std::string answer;
};

TEST(HomeBbsLookup, WhatTheRecordFileHolds) {
    const std::string other = wpRecordBytes("DL1AB", "DB0XYZ");
    const std::string own = wpRecordBytes("G4XYZ", "GB7XYZ");
    // Record numbers count from 0, so 1 means offset 194 and picks the record after `other`. An
    // index hit is not enough: the callsign in the record must match in full and in case. A known
    // station with an empty home BBS still gets its line, whereas a mismatch gives none.
    const RecordCase cases[] = {
        {"the record", 1, other + own, "Home BBS: GB7XYZ\n"},
        {"a record of another callsign", 0, other + own, ""},
        {"a record of another case", 1, other + wpRecordBytes("g4xyz", "GB7XYZ"), ""},
        {"a longer callsign in the record", 1, other + wpRecordBytes("G4XYZA", "GB7XYZ"), ""},
        {"an empty home BBS", 1, other + wpRecordBytes("G4XYZ", ""), "Home BBS: \n"},
        {"a negative record number", -1, own + own, ""},
        {"any negative record number, the run going on", -2, own + own, ""},
        {"a record number past the file's end", 2, other + own, ""},
        {"a record cut short by the file's end", 1, other + own.substr(0, wpRecordSize - 1), ""},
        {"no record file", 1, "", ""},
        {"a home BBS without a zero byte runs to the record's end", 1,
         other + wpRecordBytes("G4XYZ", std::string(wpRecordSize - wpHomeBbsOffset, 'B')),
         "Home BBS: " + std::string(wpRecordSize - wpHomeBbsOffset, 'B') + "\n"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        WhitePagesFixture fixture;
        // Written directly, as `writeStations` would give the single entry number 0.
        fixture.writeIndex(wpIndexBytes({{"G4XYZ", c.recordNumber}}));
        // Writing empty bytes would still create the file, so the call is skipped to have none.
        if (!c.records.empty()) fixture.writeRecords(c.records);
        EXPECT_EQ(fixture.homeBbs("G4XYZ"), c.answer);
        EXPECT_EQ(fixture.platform.console, "");
        fixture.endRun();
        EXPECT_EQ(fixture.platform.openDescriptors(), 1u);  // the texts file only
    }
}

TEST(HomeBbsLookup, NegativeRecordNumberDoesNotOpenTheRecordFile) {
    WhitePagesFixture fixture;
    fixture.writeIndex(wpIndexBytes({{"G4XYZ", -5}}));
    // The record exists and matches, so only the negative number can keep the file from being
    // opened.
    fixture.writeRecords(wpRecordBytes("G4XYZ", "GB7XYZ"));
    const std::size_t opensBefore = fixture.platform.opened().size();
    EXPECT_EQ(fixture.homeBbs("G4XYZ"), "");
    EXPECT_EQ(fixture.platform.opened().size(), opensBefore + 1);  // the index only
}

TEST(HomeBbsLookup, RecordOffsetIsNotCutTo32Bits) {
    // 1594008481 × 194 is 2 modulo 2^32: a cut offset would find the record planted there.
    WhitePagesFixture fixture;
    fixture.writeIndex(wpIndexBytes({{"G4XYZ", 1594008481}}));
    // Two zero bytes push the planted record to offset 2. The true offset, 309237645314, lies far
    // past the file's 390 bytes, so there is nothing to read there.
    fixture.writeRecords(std::string(2, '\0') + wpRecordBytes("G4XYZ", "WRONG") +
                         wpRecordBytes("", ""));
    EXPECT_EQ(fixture.homeBbs("G4XYZ"), "");
}

TEST(HomeBbsLookup, CallsignWithoutZeroByteRunsToTheRecordsEnd) {
    WhitePagesFixture fixture;
    fixture.writeIndex(wpIndexBytes({{"G4XYZ", 0}}));
    // No zero byte at all: the callsign text is the whole record and matches nothing.
    fixture.writeRecords(std::string(wpRecordSize, 'G'));
    EXPECT_EQ(fixture.homeBbs("G4XYZ"), "");
}

TEST(HomeBbsLookup, MissingIndexEndsTheRunEvenWithARecordFile) {
    WhitePagesFixture fixture;
    fixture.writeStations({{"G4XYZ", "GB7XYZ"}});
    // `writeStations` has already ended the run, so no look-up holds the index open and the next
    // one has to open it by its path.
    std::filesystem::remove(fixture.folder / "wp/WP_SYS.NDX");
    const HomeBbsAnswer home = fixture.homeBbsAnswer("G4XYZ");
    EXPECT_EQ(home.kind, HomeBbsAnswer::Kind::runEnds);
    EXPECT_EQ(fixture.runEnd.text.view(), "Cannot open " + fixture.indexPath() + "\n");
    EXPECT_EQ(home.homeBbs.view(), "");
    EXPECT_EQ(fixture.platform.console, "");
}

TEST(HomeBbsLookup, WpFolderAndFileNamesIgnoreCase) {
    WhitePagesFixture fixture;
    // The constructor made `wp` with an empty index. Left in place, it could be found instead of
    // the other spelling, and the station would be unknown.
    std::filesystem::remove_all(fixture.folder / "wp");
    fixture.folder.write("WP/wp_sys.ndx", wpIndexBytes({{"G4XYZ", 0}}));
    fixture.folder.write("WP/Wp.Sys", wpRecordBytes("G4XYZ", "GB7XYZ"));
    EXPECT_EQ(fixture.homeBbs("G4XYZ"), "Home BBS: GB7XYZ\n");
}

}  // namespace
}  // namespace cbk::testing
