/*
 * Checks the search of the US callbook's index against index files held in memory. The look-up
 * tests write a header and entries through the fixture, call searchUsIndex and compare the
 * returned offset, which is the block's number times the block size. The failure tests end the run
 * after the search and compare the one line it leaves. Separate tests take the halving steps and
 * the entry offsets by themselves, and one counts the reads of an index of many pages.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "callbook/us_index.h"
#include "common/run_end.h"
#include "support/callbook_fixture.h"
#include "support/concat.h"
#include "support/run_end_text.h"

namespace cbk::testing::books {
namespace {

// Keys in US order: the suffix decides first.
constexpr std::string_view tenKeys[] = {"K 1AAA", "K 1BBB", "K 1CCC", "K 1DDD", "K 1EEE",
                                        "K 1FFF", "K 1GGG", "K 1HHH", "K 1III", "K 1JJJ"};

// Two spaces after a six-character key make an entry of 8 bytes, so a header put before these
// entries has to name an entry size of 8.
std::string entries(std::span<const std::string_view> keys) {
    std::string bytes;
    for (const std::string_view key : keys)
        bytes += std::string(key) + "  ";
    return bytes;
}

// `count` entries in order: K 1AAA, K 1BBB and so on.
std::string ascendingEntries(int count) {
    // Beyond 26 entries char('A' + i) would leave the letters; the largest count used here is 22,
    // which ends at K 1VVV.
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += "K 1" + std::string(3, char('A' + i)) + "  ";
    return bytes;
}

// Holds one in-memory callbook per test. Both ways of searching end the run before they count
// descriptors, as the index stays open until then.
struct IndexSearch : ::testing::Test {
    CallbookFixture fixture;

    // Each search as a run of its own: the run's end leaves only the texts file open.
    std::int32_t search(std::string_view key) {
        UsIndexHeader header;
        const std::int32_t offset = searchUsIndex(fixture.context, key, header);
        EXPECT_GE(offset, 0) << fixture.runEnd.text.view();
        fixture.endRun();
        EXPECT_EQ(fixture.platform.openDescriptors(), 1u) << "only the texts file stays open";
        return offset;
    }

    // The search ends the run with one diagnostic line; the run's end closes the index.
    std::string searchEndingRun(std::string_view key) { return endingRun(fixture, key); }

    // The line on standard error of a search that ends the run, which the search itself does
    // not write; the run's end closes the index.
    static std::string endingRun(CallbookFixture& fixture, std::string_view key) {
        UsIndexHeader header;
        const std::int32_t offset = searchUsIndex(fixture.context, key, header);
        EXPECT_EQ(fixture.platform.diagnostics, "");
        fixture.endRun();
        EXPECT_EQ(fixture.platform.openDescriptors(), 1u) << "only the texts file stays open";
        return runEndText(offset >= 0, fixture.runEnd, RunEnd::Output::diagnostic);
    }
};

TEST_F(IndexSearch, FindsTheBlockOfAKey) {
    // A block size of 1 makes the offset equal to the block's number, so the cases can name blocks
    // directly.
    fixture.writeIndex(indexHeader(1, 10, 8) + entries(tenKeys));
    // The block is that of the last entry not above the key, or block 0 when the key sorts before
    // them all. K 1EEF lies between entries 4 and 5 and gives 4. A 0AAA sorts before entry 0 by
    // its digit and still gives 0. A 0FFG passes K 1FFF by its suffix alone and gives 5.
    const struct {
        std::string_view key;
        std::int32_t block;
    } cases[] =
        {
            {"K 1HHH", 7}, {"K 1EEF", 4}, {"K 1AAB", 0}, {"K 1AA ", 0},
            {"A 0AAA", 0}, {"K 1JJK", 9}, {"ZZ9ZZZ", 9}, {"K 1AAA", 0},
            {"K 1JJJ", 9}, {"K 1FFF", 5}, {"K 2FFF", 5},  // the digit sorts after the suffix
            {"A 0FFG", 5},
        };
    for (const auto& c : cases) {
        EXPECT_EQ(search(c.key), c.block) << c.key;
    }
}

TEST_F(IndexSearch, BlockOffsetIsBlockTimesBlockSize) {
    fixture.writeIndex(indexHeader(200, 10, 8) + entries(tenKeys));
    // K 1DDD is entry 3, and 3 * 200 is 600.
    EXPECT_EQ(search("K 1DDD"), 600);
    EXPECT_EQ(search("K 1AAA"), 0);
}

TEST_F(IndexSearch, EntriesOfSixAndSevenBytes) {
    std::string six;
    std::string seven;
    // Six bytes leave nothing between the keys and seven leave a LF, so the search has to step by
    // the header's entry size and compare six characters only. K 1GGH falls after entry 6, and 6 *
    // 10 is 60.
    for (const std::string_view key : tenKeys) {
        six += key;
        seven += std::string(key) + "\n";
    }
    fixture.writeIndex(indexHeader(10, 10, 6) + six);
    EXPECT_EQ(search("K 1GGH"), 60);
    fixture.writeIndex(indexHeader(10, 10, 7) + seven);
    EXPECT_EQ(search("K 1GGH"), 60);
}

TEST_F(IndexSearch, OneOrNoEntryGivesBlockZero) {
    // Ten entries follow, but the count of 1 bounds the search; with a count of 10, ZZ9ZZZ would
    // give 9 * 500.
    fixture.writeIndex(indexHeader(500, 1, 8) + entries(tenKeys));
    EXPECT_EQ(search("ZZ9ZZZ"), 0);
    EXPECT_EQ(search("A 0A  "), 0);
    // A count of 0 still reads entry 0.
    fixture.writeIndex(indexHeader(500, 0, 8) + entries(tenKeys));
    EXPECT_EQ(search("ZZ9ZZZ"), 0);
}

TEST_F(IndexSearch, FieldNumbersRunOnIntoTheNextField) {
    // "      20" then "3       ": the block size reads 203 and the count 3.
    std::string header(48, ' ');
    header.replace(22, 3, "203");
    header.replace(39, 1, "8");
    fixture.writeIndex(header + entries(tenKeys));
    EXPECT_EQ(search("K 1BBB"), 203);
    // A count of 3 makes entry 2 the last one, and 2 * 203 is 406.
    EXPECT_EQ(search("K 1JJJ"), 406);
}

TEST_F(IndexSearch, MissingIndexEndsTheRun) {
    EXPECT_EQ(searchEndingRun("K 1AAA"),
              "cbksrv: cannot open callbook index /cd/callbk\\callbkc.idx: No such file or "
              "directory\n");
}

TEST_F(IndexSearch, IndexPathOverTheLimitEndsTheRun) {
    fixture.writeIndex(indexHeader(1, 10, 8) + entries(tenKeys));
    // The root has 62 characters and the rest of the path 18, which makes 80, one over the limit.
    fixture.settings.cdRoot.assign("/" + std::string(60, 'd') + "/");
    EXPECT_EQ(searchEndingRun("K 1AAA"), "cbksrv: cannot open callbook index /" +
                                             std::string(60, 'd') +
                                             "/callbk\\callbkc.idx: the path is longer than 79 "
                                             "characters\n");
}

TEST_F(IndexSearch, ShortHeaderEndsTheRun) {
    // One byte less than the header needs.
    fixture.writeIndex(indexHeader(1, 10, 8).substr(0, 47));
    EXPECT_EQ(searchEndingRun("K 1AAA"),
              "cbksrv: cannot read callbook index /cd/callbk\\callbkc.idx: it is shorter than its "
              "48-byte header\n");
}

TEST_F(IndexSearch, EntryThatCannotBeReadWholeEndsTheRun) {
    constexpr std::string_view fewer =
        "cannot read callbook index /cd/callbk\\callbkc.idx: it holds fewer entries than its "
        "header names";
    // The highest key drives the search up to where the bytes run out. In the first case the first
    // middle entry is 5, at 48 + 5 * 8 = 88, which is the file's very size. In the second, 12 of
    // 16 bytes leave entry 1 with four. Entry size 0 gets the line about the header instead.
    const struct {
        std::string name;
        std::string bytes;
        std::string_view line;
    } cases[] = {
        {"count beyond the entries", indexHeader(1, 10, 8) + entries(std::span(tenKeys).first(5)),
         fewer},
        {"last entry cut short",
         indexHeader(1, 2, 8) + entries(std::span(tenKeys).first(2)).substr(0, 12), fewer},
        {"count 0 without entry 0", indexHeader(1, 0, 8), fewer},
        {"entry size 0", indexHeader(1, 10, 0) + entries(tenKeys),
         "cannot use the header of callbook index /cd/callbk\\callbkc.idx: its entry size is not "
         "from 6 to 8"},
    };
    for (const auto& c : cases) {
        // A fixture of its own for each case keeps the ended run of one case out of the next.
        CallbookFixture fresh;
        fresh.writeIndex(c.bytes);
        EXPECT_EQ(IndexSearch::endingRun(fresh, "K 1JJJ"), concat("cbksrv: ", c.line, "\n"))
            << c.name;
    }
}

TEST_F(IndexSearch, HeaderValuesTheSearchCannotHoldEndTheRun) {
    constexpr std::string_view count = "its entry count is negative";
    constexpr std::string_view size = "its entry size is not from 6 to 8";
    constexpr std::string_view block = "its block size is not a positive number";
    // The low 16 bits of the count are taken with their sign: 40000 becomes 40000 - 65536 =
    // -25536. Block size and count are also judged together: 22 blocks of 99,999,999 end at
    // 2,199,999,978, past the 2,147,483,647 of a signed 32-bit offset.
    const struct {
        std::string name;
        std::int64_t blockSize, entryCount, entrySize;
        std::string_view fault;
    } cases[] = {
        {"count with negative low 16 bits", 1, 40000, 8, count},
        {"negative count", 1, -1, 8, count},
        {"entry size 5", 1, 10, 5, size},
        {"entry size 9", 1, 10, 9, size},
        {"negative entry size", 1, 10, -8, size},
        {"block size 0", 0, 10, 8, block},
        {"negative block size", -512, 10, 8, block},
        {"blocks past 32-bit offsets", 99999999, 22, 8,
         "its blocks reach past the largest offset of a book"},
    };
    for (const auto& c : cases) {
        CallbookFixture fresh;
        // Twenty-two entries match the count of the last case, so that case cannot fail for want
        // of entries.
        fresh.writeIndex(indexHeader(c.blockSize, c.entryCount, c.entrySize) +
                         ascendingEntries(22));
        EXPECT_EQ(
            IndexSearch::endingRun(fresh, "K 1AAA"),
            concat("cbksrv: cannot use the header of callbook index /cd/callbk\\callbkc.idx: ",
                   c.fault, "\n"))
            << c.name;
    }
}

TEST_F(IndexSearch, HeaderValuesAtTheEdgeOfWhatTheSearchHolds) {
    // Only the count's low 16 bits are used: 65546 counts as 10.
    fixture.writeIndex(indexHeader(1, 65546, 8) + entries(tenKeys));
    EXPECT_EQ(search("K 1JJJ"), 9);
    // 21 blocks of 99,999,999 still end within 32-bit offsets.
    fixture.writeIndex(indexHeader(99999999, 21, 8) + ascendingEntries(21));
    // K 1UUU is entry 20, the last of 21. Its block begins at 1,999,999,980, and the end of the
    // blocks is at 2,099,999,979.
    EXPECT_EQ(search("K 1UUU"), 20 * 99999999);
}

TEST(IndexRange, HalvingStepsStopWhenOneEntryIsLeft) {
    // The members are lo, hi and mid, with mid at lo plus half the distance to hi, rounded down: 0
    // to 5 gives 2, 2 to 5 gives 3, 3 to 5 gives 4. From 4 to 5 only entry 4 is left, so the step
    // returns false.
    IndexRange range{0, 10, 5};
    EXPECT_TRUE(takeLowerHalf(range));
    EXPECT_EQ(range.hi, 5);
    EXPECT_EQ(range.mid, 2);
    EXPECT_TRUE(takeUpperHalf(range));
    EXPECT_EQ(range.lo, 2);
    EXPECT_EQ(range.mid, 3);
    EXPECT_TRUE(takeUpperHalf(range));
    EXPECT_EQ(range.mid, 4);
    EXPECT_FALSE(takeUpperHalf(range));
    EXPECT_EQ(range.lo, 4);
    // The range of the highest count, where the new mid is 24575. The sum of the new bounds,
    // 49150, would not fit in a signed 16-bit value.
    IndexRange last{0, 32767, 16383};
    EXPECT_TRUE(takeUpperHalf(last));
    EXPECT_EQ(last.mid, 16383 + 16384 / 2);
}

TEST(EntryOffset, FollowsTheHeader) {
    UsIndexHeader header;
    header.entrySize = 8;
    EXPECT_EQ(entryOffset(header, 0), 48);
    EXPECT_EQ(entryOffset(header, 32767), 48 + 32767 * 8);
}

TEST_F(IndexSearch, PagesOfTheIndexAreReadAsTheSearchesComeToThem) {
    // 17,000 entries of 8 bytes, K 1AAA on: 136,000 bytes, in pages of the kept size.
    constexpr std::size_t entryBytes = 17000 * 8;
    constexpr std::size_t pages =
        (entryBytes + platform::keptPageSize - 1) / platform::keptPageSize;
    // A halving reads a page until the range lies in one: at most log2(pages) + 1 of them.
    std::size_t halvings = 1;
    // Looks for the first power of two that reaches the number of pages: 34 pages would need 64,
    // the 6th power, and so 7 halvings.
    while ((std::size_t(1) << (halvings - 1)) < pages)
        ++halvings;
    std::string keys;
    for (int n = 0; n < 17000; ++n) {
        std::string suffix(3, 'A');
        // Writes n in base 26 with the last letter as the lowest digit, so the keys ascend with n:
        // 28 gives C, then B, then A. Three letters can name 17,576 entries, enough for 17,000.
        for (int place = 2, rest = n; place >= 0; --place, rest /= 26)
            suffix[std::size_t(place)] = char('A' + rest % 26);
        keys += "K 1" + suffix + "  ";
    }
    fixture.writeIndex(indexHeader(1, 17000, 8) + keys);
    std::size_t bytesRead = 0;
    // Counts afresh from the platform's call log each time, so the totals cover the earlier
    // searches too.
    const auto indexReads = [this, &bytesRead] {
        std::size_t reads = 0;
        bytesRead = 0;
        for (const MemoryPlatform::Call& call : fixture.platform.calls()) {
            if (call.kind == MemoryPlatform::CallKind::read && call.path.ends_with("callbkc.idx")) {
                ++reads;
                bytesRead += call.count;
            }
        }
        return reads;
    };
    UsIndexHeader header;
    // Calls searchUsIndex directly because the search() helper ends the run each time, and the
    // counts below are about a single run.
    EXPECT_EQ(searchUsIndex(fixture.context, "K 1ABC", header), 1 * 26 + 2);
    EXPECT_LE(indexReads(), 1u + halvings) << "the header, then a page a halving";
    // bytesRead is set by the indexReads() call of the check above, so the two checks have to stay
    // in this order.
    EXPECT_LE(bytesRead, 48u + halvings * platform::keptPageSize) << "not the whole index";
    for (int n = 0; n < 17000; n += 97) {
        const std::string key = std::string(keys, std::size_t(n) * 8, 6);
        EXPECT_EQ(searchUsIndex(fixture.context, key, header), n) << key;
    }
    // The count still includes the first search, so a page read then must not be read again for
    // any of the 176 keys looked up since.
    EXPECT_LE(indexReads(), 1u + pages) << "every page once at the most";
    fixture.endRun();
}

}  // namespace
}  // namespace cbk::testing::books
