/*
 * Tests the search of the sorted index by writing exact index bytes and comparing the record
 * number that comes back, with -1 for a callsign that is not there. The helpers split the two
 * outcomes: `search` expects an answer, `searchEndingRun` is for a run that ends with a message.
 * Counts of reads and open descriptors check that pages are kept for a run and files closed at its
 * end. The last test decodes single entries without a search.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_end.h"
#include "support/concat.h"
#include "support/run_end_text.h"
#include "support/white_pages_fixture.h"
#include "whitepages/wp_files.h"

namespace cbk::testing {
namespace {

std::int32_t search(WhitePagesFixture& fixture, std::string_view callsign) {
    JoinedPath wpDir;
    formWpDir(wpDir, fixture.settings);
    const std::optional<std::int32_t> found = wpIndexSearch(fixture.whitePages, wpDir, callsign);
    EXPECT_TRUE(found.has_value()) << fixture.runEnd.text.view();
    // A run that ended also gives -1 here, the answer for an unknown callsign; the expectation
    // above tells the two apart.
    return found.value_or(-1);
}

// The console line of a search that ends the run, which the search itself does not write.
std::string searchEndingRun(WhitePagesFixture& fixture, std::string_view callsign) {
    JoinedPath wpDir;
    formWpDir(wpDir, fixture.settings);
    const std::optional<std::int32_t> found = wpIndexSearch(fixture.whitePages, wpDir, callsign);
    EXPECT_EQ(fixture.platform.console, "");
    return runEndText(found.has_value(), fixture.runEnd, RunEnd::Output::console);
}

// The reads of the index: a kept page each.
std::size_t indexReads(const WhitePagesFixture& fixture) {
    // The count comes from the platform, not from the index file, so a test that uses it must not
    // read texts or records first.
    return fixture.platform.readOffsets().size();
}

TEST(WpIndexSearch, TwoEntriesWhoseFirstIsTheCallsign) {
    WhitePagesFixture fixture;
    fixture.writeIndex(wpIndexBytes({{"G4XYZ", 7}, {"K1ABC", 3}}));
    // Entry 1 first; the key sorts before it, so entry 0 next.
    EXPECT_EQ(search(fixture, "G4XYZ"), 7);
    EXPECT_EQ(indexReads(fixture), 1u) << "the index's one page";
}

TEST(WpIndexSearch, CallsignsOutsideTheEntries) {
    // After every entry: probes 2, 3, 3 and 4, the entry count, which cannot be read. Before
    // every entry: 2, 1 and 0, the last one compared. Between two entries: 2, 1, 1 and 2.
    for (const char* callsign : {"ZZ9ZZ", "AA1AA", "G4ZZZ"}) {
        SCOPED_TRACE(callsign);
        WhitePagesFixture fixture;
        // `ZZ9ZZ` sorts after W1AW, `AA1AA` before DL1AB and `G4ZZZ` between G4XYZ and K1ABC. A
        // new fixture for each starts the read count afresh.
        fixture.writeIndex(wpIndexBytes({{"DL1AB", 0}, {"G4XYZ", 1}, {"K1ABC", 2}, {"W1AW", 3}}));
        EXPECT_EQ(search(fixture, callsign), -1);
        EXPECT_EQ(indexReads(fixture), 1u);
        fixture.endRun();
        EXPECT_EQ(fixture.platform.openDescriptors(), 1u);  // the texts file only
    }
}

TEST(WpIndexSearch, TheIndexIsReadInPagesKeptForTheRun) {
    // 2,000 entries: 20,000 bytes, and entries that lie across two pages.
    constexpr std::size_t pages = (20000 + platform::keptPageSize - 1) / platform::keptPageSize;
    // `wpIndexBytes` does not sort, so the keys must be made in byte order. K1000 to K2999 all
    // have four digits, which makes byte order and number order the same.
    std::vector<WpEntry> entries;
    for (int i = 0; i < 2000; ++i)
        entries.push_back({concat("K", std::to_string(1000 + i)), 100 + i});
    WhitePagesFixture fixture;
    fixture.writeIndex(wpIndexBytes(entries));
    for (int i = 0; i < 2000; i += 7) {
        ASSERT_EQ(search(fixture, concat("K", std::to_string(1000 + i))), 100 + i) << i;
    }
    EXPECT_EQ(search(fixture, "K0999"), -1);
    EXPECT_EQ(search(fixture, "K3000"), -1);
    // An upper limit, since the searches need not touch every page.
    EXPECT_LE(indexReads(fixture), pages) << "each page once";
}

TEST(WpIndexSearch, EveryEntryIsFoundAndNothingBetweenThem) {
    // Keys K0A, K2A, K4A, ...: the odd digits lie between two entries.
    for (int count = 1; count <= 24; ++count) {
        SCOPED_TRACE(count);
        std::vector<WpEntry> entries;
        // Starting at 10 keeps the numbers at two digits, up to K56A and the absent K57A for 24
        // entries, so the keys come out sorted.
        for (int i = 0; i < count; ++i) {
            entries.push_back({concat("K", std::to_string(2 * i + 10), "A"), 100 + i});
        }
        WhitePagesFixture fixture;
        fixture.writeIndex(wpIndexBytes(entries));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(search(fixture, concat("K", std::to_string(2 * i + 10), "A")), 100 + i);
            EXPECT_EQ(search(fixture, concat("K", std::to_string(2 * i + 11), "A")), -1);
        }
        EXPECT_EQ(search(fixture, "K09A"), -1);
        EXPECT_EQ(search(fixture, "A"), -1);
    }
}

TEST(WpIndexSearch, KeysAndLengths) {
    struct Case {
        const char* name;
        std::string index;
        std::string callsign;
        std::int32_t result;
    };
    // Whole entries are counted: 9 bytes hold none, and 22 hold two with the rest ignored. A short
    // callsign is matched as if filled up with zero bytes, so a blank in the key is a difference.
    // In the last case a signed C4 would sort before `G`, and the search, which looks at entry 1
    // first, would turn away from entry 0.
    const Case cases[] = {
        {"empty index", "", "G4XYZ", -1},
        {"index shorter than one entry", wpIndexBytes({{"G4XYZ", 5}}).substr(0, 9), "G4XYZ", -1},
        {"a remainder after the last entry is dropped",
         wpIndexBytes({{"G4XYZ", 5}, {"K1ABC", 6}}) + "K1", "K1ABC", 6},
        {"5 characters against a zero-padded key", wpIndexBytes({{"G4XYZ", 5}}), "G4XYZ", 5},
        {"5 characters against a blank-padded key", wpIndexBytes({{"G4XYZ ", 5}}), "G4XYZ", -1},
        {"trailing blanks of the callsign go", wpIndexBytes({{"W1AW", 5}}), "W1AW  ", 5},
        {"only the first 6 characters count", wpIndexBytes({{"G4XYZA", 5}}), "G4XYZAB", 5},
        {"case counts", wpIndexBytes({{"G4XYZ", 5}}), "g4xyz", -1},
        {"a negative record number", wpIndexBytes({{"G4XYZ", -2}}), "G4XYZ", -2},
        {"bytes compared unsigned", wpIndexBytes({{"G4XYZ", 1}, {"\xC4X", 2}}), "G4XYZ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WhitePagesFixture fixture;
        fixture.writeIndex(c.index);
        EXPECT_EQ(search(fixture, c.callsign), c.result);
    }
}

TEST(WpIndexSearch, MissingIndexEndsTheRunWithItsConsoleLine) {
    WhitePagesFixture fixture;
    // The constructor wrote an empty index, which would answer -1 and let the run go on.
    std::filesystem::remove(fixture.folder / "wp/WP_SYS.NDX");
    EXPECT_EQ(searchEndingRun(fixture, "G4XYZ"), "Cannot open " + fixture.indexPath() + "\n");
}

TEST(WpIndexSearch, IndexPathPastTheLimitIsRefusedAndNamedWhole) {
    const std::string_view indexPart = "\\wp\\WP_SYS.NDX";
    for (const std::size_t length : {std::size_t(79), std::size_t(80)}) {
        SCOPED_TRACE(length);
        WhitePagesFixture fixture;
        // The same folder, reached through a path of the wanted length.
        std::string systemDir = fixture.folder.path().string();
        // `indexPart` has 14 characters, which leaves 65 or 66 for the folder. Extra slashes
        // lengthen the path without changing the folder it names. The temporary path must not be
        // longer than that, since `resize` would then cut it.
        systemDir.resize(length - indexPart.size(), '/');
        fixture.settings.systemDir.assign(systemDir);
        if (length <= 79) {
            EXPECT_EQ(search(fixture, "G4XYZ"), -1);
            EXPECT_EQ(fixture.platform.console, "");
        } else {
            EXPECT_EQ(searchEndingRun(fixture, "G4XYZ"),
                      "Cannot open " + systemDir + std::string(indexPart) + "\n");
        }
        fixture.endRun();
        EXPECT_EQ(fixture.platform.openDescriptors(), 1u);  // the texts file only
    }
}

TEST(WpIndexEntry, RecordNumberIsLittleEndian) {
    // The numbers are stored as 78 56 34 12 and as four bytes FF.
    const std::string bytes = wpIndexBytes({{"W1AW", 0x12345678}, {"K1ABC", -1}});
    char entry[wpIndexEntrySize];
    std::copy(bytes.begin(), bytes.begin() + wpIndexEntrySize, entry);
    EXPECT_EQ(decodeWpIndexEntry(entry).recordNumber, 0x12345678);
    // The explicit length keeps the two zero bytes in the comparison; a zero-ended string would
    // stop after `W1AW`.
    EXPECT_EQ(std::string(decodeWpIndexEntry(entry).key, wpKeySize),
              std::string("W1AW\0\0", wpKeySize));
    std::copy(bytes.begin() + wpIndexEntrySize, bytes.end(), entry);
    EXPECT_EQ(decodeWpIndexEntry(entry).recordNumber, -1);
}

}  // namespace
}  // namespace cbk::testing
