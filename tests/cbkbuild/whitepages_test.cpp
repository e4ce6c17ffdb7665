/*
 * Runs the White Pages command on small station lists and compares the two files it writes, byte
 * for byte, with expected bytes. Each list line gives a callsign and a home BBS; the records file
 * keeps the list's order, while the index is sorted by callsign and holds each record's number.
 * Other tests look at exit statuses and messages for duplicates, faulty lines and wrong usage. The
 * last one closes the circle by looking the stations up through the fixture's home BBS search.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/command_run.h"
#include "support/concat.h"
#include "support/temp_folder.h"
#include "support/white_pages_fixture.h"
#include "whitepages/wp_files.h"

namespace cbk::testing {
namespace {

using cbkbuild::testing::CommandResult;

// The longest home BBS that a record holds with the zero byte after it.
constexpr std::size_t longestHomeBbs = wpRecordSize - wpHomeBbsOffset - 1;

CommandResult runWhitePages(const std::vector<std::string>& words) {
    return cbkbuild::testing::runCommand(cbkbuild::runWhitePagesCommand, words);
}

// Builds the White Pages of `list` into the folder's "system" folder.
CommandResult build(const TempFolder& folder, std::string_view list) {
    // The list always has the same name in the folder, so tests that expect a message with its
    // path can put that path together again.
    folder.write("stations.txt", list);
    return runWhitePages(
        {(folder / "stations.txt").string(), "--system", (folder / "system").string()});
}

TEST(WhitePagesTool, WritesTheIndexSortedAndTheRecordsInListOrder) {
    TempFolder folder;
    const CommandResult result = build(folder,
                                       "# callsign, home BBS\n"
                                       "k1abx, W1BBS.#EMA.MA.USA.NOAM\r\n"
                                       "\n"
                                       "  G4XYZ ,GB7XYZ\n"
                                       "W1AW,\n"
                                       "DL1ABC, DB0XYZ\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("4 stations"), std::string::npos) << result.out;
    EXPECT_EQ(folder.read("system/wp/WP_SYS.NDX"),
              wpIndexBytes({{"DL1ABC", 3}, {"G4XYZ", 1}, {"K1ABX", 0}, {"W1AW", 2}}));
    EXPECT_EQ(folder.read("system/wp/WP.SYS"),
              wpRecordBytes("K1ABX", "W1BBS.#EMA.MA.USA.NOAM") + wpRecordBytes("G4XYZ", "GB7XYZ") +
                  wpRecordBytes("W1AW", "") + wpRecordBytes("DL1ABC", "DB0XYZ"));
}

// The list runs against the sorted order, so the record numbers come out as 2, 1, 0. A shorter
// callsign comes first because its zero padding is lower than any letter or digit.
TEST(WhitePagesTool, ZeroPaddedKeysSortBeforeLongerOnes) {
    TempFolder folder;
    ASSERT_EQ(build(folder, "G4XYZA,B1\nG4XYZ,B2\nG4XY,B3\n").status, 0);
    EXPECT_EQ(folder.read("system/wp/WP_SYS.NDX"),
              wpIndexBytes({{"G4XY", 2}, {"G4XYZ", 1}, {"G4XYZA", 0}}));
}

// The third line differs from the first only in case, so callsigns must be compared after
// conversion to upper case. The line left out uses up no record number, and the command still
// succeeds.
TEST(WhitePagesTool, DuplicateCallsignsAreReportedAndTheFirstKept) {
    TempFolder folder;
    const CommandResult result = build(folder, "G4XYZ,FIRST\nK1ABX,W1BBS\ng4xyz,SECOND\n");
    ASSERT_EQ(result.status, 0);
    const std::string list = (folder / "stations.txt").string();
    EXPECT_EQ(result.err, "cbkbuild: " + list +
                              ":3: duplicate callsign G4XYZ, first given on line 1; this line is "
                              "left out\n");
    EXPECT_EQ(folder.read("system/wp/WP.SYS"),
              wpRecordBytes("G4XYZ", "FIRST") + wpRecordBytes("K1ABX", "W1BBS"));
    EXPECT_EQ(folder.read("system/wp/WP_SYS.NDX"), wpIndexBytes({{"G4XYZ", 0}, {"K1ABX", 1}}));
}

TEST(WhitePagesTool, ListErrorsNameTheLineAndWriteNothing) {
    struct Case {
        std::string line;
        std::string message;
    };
    // The 161 in the last message is written out, while longestHomeBbs follows from the record
    // layout; if the layout changes, the text must change too.
    const Case cases[] = {
        {"G4XYZ", "expected callsign, home BBS"},
        {"G4XYZ,GB7XYZ,extra", "expected callsign, home BBS"},
        {",GB7XYZ", "callsign must have 1 to 6 characters"},
        {"G4XYZAB,GB7XYZ", "callsign must have 1 to 6 characters"},
        {"G4/XYZ,GB7XYZ", "callsign must hold letters and digits only"},
        {"G4XYZ," + std::string(longestHomeBbs + 1, 'B'),
         "home BBS must have at most 161 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempFolder folder;
        const CommandResult result = build(folder, "K1ABX,W1BBS\n# comment\n" + c.line + "\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "cbkbuild: " + (folder / "stations.txt").string() + ":3: " + c.message + "\n");
        EXPECT_FALSE(folder.exists("system/wp/WP_SYS.NDX"));
        EXPECT_FALSE(folder.exists("system/wp/WP.SYS"));
    }
}

TEST(WhitePagesTool, LongestHomeBbsIsTaken) {
    TempFolder folder;
    const std::string homeBbs(longestHomeBbs, 'B');
    ASSERT_EQ(build(folder, "G4XYZ," + homeBbs + "\n").status, 0);
    EXPECT_EQ(folder.read("system/wp/WP.SYS"), wpRecordBytes("G4XYZ", homeBbs));
}

// Leaving out either the list or the system folder is a usage error with status 2; a list that
// cannot be opened is a failure of the run with status 1.
TEST(WhitePagesTool, UsageAndHelp) {
    TempFolder folder;
    const CommandResult help = runWhitePages({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("BBS's own White Pages"), std::string::npos);
    EXPECT_NE(help.out.find("for the sample installation and for tests"), std::string::npos);

    EXPECT_EQ(runWhitePages({"stations.txt"}).status, 2);
    EXPECT_EQ(runWhitePages({"--system", folder.path().string()}).status, 2);
    const CommandResult missing =
        runWhitePages({(folder / "none.txt").string(), "--system", folder.path().string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
}

TEST(WhitePagesTool, RoundTripThroughTheHomeBbsLookUp) {
    WhitePagesFixture fixture;
    std::string list = "# stations in no order\n";
    std::vector<std::pair<std::string, std::string>> stations;
    for (int i = 0; i < 60; ++i) {
        // Callsigns of 4 to 6 characters in no order, every other one written in lower case.
        const int n = (i * 37) % 60;
        // Since 37 and 60 share no factor, n takes each value from 0 to 59 once. Its last digit
        // and its tens fix the digit and the letter, so no callsign repeats: i = 1 gives n = 37
        // and K7DDD.
        const std::string callsign =
            concat("K", std::to_string(n % 10), std::string(2 + n % 3, char('A' + n / 10)));
        stations.emplace_back(callsign, concat("BBS", std::to_string(n)));
        std::string written = callsign;
        if (i % 2) {
            for (char& c : written)
                c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        list += written + ", BBS" + std::to_string(n) + "\n";
    }
    fixture.folder.write("stations.txt", list);
    const CommandResult result =
        runWhitePages({(fixture.folder / "stations.txt").string(), "--system",
                       fixture.folder.path().string(), "--force"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The look-up uses the upper-case form, also for the stations the list holds in lower case.
    for (const auto& [callsign, homeBbs] : stations) {
        EXPECT_EQ(fixture.homeBbs(callsign), "Home BBS: " + homeBbs + "\n") << callsign;
    }
    // Two callsigns that are not listed: K0AAAA begins with the listed K0AA, so a match on the
    // beginning alone would show, and K9Z sorts after the last entry, K9FFFF.
    EXPECT_EQ(fixture.homeBbs("K0AAAA"), "");
    EXPECT_EQ(fixture.homeBbs("K9Z"), "");
}

}  // namespace
}  // namespace cbk::testing
