// Sorting in runs spilled to files gives what sorting in memory gives, and a build that spills
// many runs writes the same book as one that sorts in memory. The run size is made small with
// CBKBUILD_RUN_BYTES (or `UlsReading::runBytes`), so that a small input spills many runs.

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/command_run.h"
#include "cbkbuild/sorted_book.h"
#include "cbkbuild/spilled_sort.h"
#include "cbkbuild/uls_dump.h"
#include "cbkbuild/uls_reader.h"
#include "cbkbuild/us_index_builder.h"
#include "support/book_model.h"
#include "support/temp_folder.h"

namespace cbkbuild::testing {
namespace {

using cbk::testing::TempFolder;

std::size_t entriesIn(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

// Records of a four-byte key and a serial number, many with equal keys.
std::vector<std::string> drawnRecords(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> records;
    for (std::size_t i = 0; i < count; ++i) {
        std::string record;
        for (int k = 0; k < 4; ++k)
            record += char('a' + random() % 3);
        record += std::to_string(i);
        record.append(random() % 40, 'x');
        records.push_back(record);
    }
    return records;
}

TEST(SpilledSort, GivesTheStableOrderOfMemoryWhateverTheRuns) {
    TempFolder folder;
    const std::vector<std::string> records = drawnRecords(20000, 7);
    std::vector<std::string> expected = records;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.compare(0, 4, b, 0, 4) < 0; });
    // In memory; a few runs; more runs than are merged at once, so merged in two passes.
    for (const std::size_t runBytes :
         {std::size_t(1) << 24, std::size_t(200000), std::size_t(16384)}) {
        SpilledSort sort(folder.path(), 4, runBytes);
        for (const std::string& record : records)
            ASSERT_TRUE(sort.add(record));
        ASSERT_TRUE(sort.finish()) << sort.failure().why();
        std::vector<std::string> sorted;
        std::string_view record;
        while (sort.next(record))
            sorted.emplace_back(record);
        EXPECT_EQ(sorted, expected) << runBytes;
        if (runBytes == 16384) {
            EXPECT_GT(sort.runsSpilled(), 32u);
        }
        if (runBytes == std::size_t(1) << 24) {
            EXPECT_EQ(sort.runsSpilled(), 0u);
        }
        // The runs have no name in the folder, whatever happens to the program.
        EXPECT_EQ(entriesIn(folder.path()), 0u);
    }
}

TEST(SpilledSort, RefusesARecordShorterThanItsKeyOrLongerThanAnyRow) {
    TempFolder folder;
    SpilledSort sort(folder.path(), 4, 4096);
    EXPECT_FALSE(sort.add("abc"));
    EXPECT_NE(sort.failure().why(), "");
    SpilledSort other(folder.path(), 4, 4096);
    EXPECT_FALSE(other.add(std::string(longestSortRecord + 1, 'a')));
}

TEST(SpilledSort, AFolderThatCannotHoldARunIsAFailureThatSaysWhere) {
    SpilledSort sort("/nonexistent-folder-for-runs", 4, 4096);
    bool added = true;
    for (int i = 0; i < 2000 && added; ++i)
        added = sort.add("abcd" + std::to_string(i));
    EXPECT_FALSE(added && sort.finish());
    EXPECT_NE(sort.failure().why().find("/nonexistent-folder-for-runs"), std::string::npos)
        << sort.failure().why();
}

TEST(BookSortKey, OrdersAsTheServerComparesKeys) {
    const std::vector<std::pair<cbk::CallbookKind, std::vector<std::string>>> cases = {
        {cbk::CallbookKind::US, {"K 1ABC,x", "W 1ABC,x", "K 2ABC,x", "AA1ABD,x", "K 1AC ,x"}},
        {cbk::CallbookKind::UK, {"G0A,x", "G0AB,x", "G0ABC,x", "G1A,x", "GB1,x"}},
    };
    for (const auto& [kind, lines] : cases) {
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            const bool before = bookSortKey(kind, lines[i]) < bookSortKey(kind, lines[i + 1]);
            EXPECT_EQ(before, cbk::compareKey(kind, lines[i].substr(0, lines[i].find(',')),
                                              lines[i + 1]) < 0)
                << lines[i] << " " << lines[i + 1];
        }
    }
}

// The environment variable is the build's run size for as long as the test runs.
struct SmallRuns {
    SmallRuns() { ::setenv("CBKBUILD_RUN_BYTES", "4096", 1); }
    ~SmallRuns() { ::unsetenv("CBKBUILD_RUN_BYTES"); }
};

TEST(SpilledBuild, RecordsGiveTheSameBookSpilledAsInMemory) {
    TempFolder folder;
    std::mt19937 random(3);
    std::string records;
    for (int i = 0; i < 5000; ++i) {
        // Drawn callsigns, some twice: the first of each is kept either way.
        records += "G" + std::to_string(random() % 10) + char('A' + random() % 26) +
                   char('A' + random() % 26) + ",Name " + std::to_string(i) + ",Street,Town\n";
        // Alias lines to drawn callsigns, some of which the book holds and some not.
        if (i % 10 == 0) {
            records += "G" + std::to_string(i % 10) + 'Z' + char('A' + i / 10 % 26) +
                       char('A' + i / 260 % 26) + ",G" + std::to_string(random() % 10) +
                       char('A' + random() % 26) + char('A' + random() % 26) + "\n";
        }
    }
    // Runs of 2 KB (half the size set, two being held at once): dozens of them.
    ASSERT_GT(records.size(), 30u * 4096u);
    folder.write("records.txt", records);
    const auto build = [&](const std::string& root) {
        return runCommand(runDxCommand,
                          {"--book", "uk", "--records", (folder / "records.txt").string(), "--root",
                           (folder / root).string()});
    };
    const CommandResult inMemory = build("memory");
    CommandResult spilled;
    {
        const SmallRuns small;
        spilled = build("spilled");
    }
    ASSERT_EQ(inMemory.status, 0) << inMemory.err;
    ASSERT_EQ(spilled.status, 0) << spilled.err;
    const std::string book = folder.read("memory/DXBOOKS/UK.CBK");
    EXPECT_EQ(folder.read("spilled/DXBOOKS/UK.CBK"), book);
    EXPECT_EQ(spilled.err, inMemory.err);
    EXPECT_NE(spilled.err.find("alias lines lead nowhere"), std::string::npos) << spilled.err;
    EXPECT_EQ(entriesIn(folder / "spilled/DXBOOKS"), 1u);
}

TEST(SpilledBuild, TheDumpGivesTheSameLinesSpilledAsInMemory) {
    std::vector<DumpLicence> licences;
    std::mt19937 random(5);
    for (int i = 0; i < 2000; ++i) {
        DumpLicence l;
        // Identifiers out of order and call signs drawn, so that some repeat.
        l.id = std::to_string(100000 + random() % 900000);
        l.callsign = "K" + std::to_string(random() % 10) + char('A' + random() % 26) +
                     char('A' + random() % 26);
        l.lastName = "DOE" + std::to_string(i);
        l.firstName = "JOHN";
        l.street = "12 MAIN ST";
        l.city = "SPRINGFIELD";
        l.state = "MA";
        l.zip = "01101";
        l.operatorClass = "E";
        l.grantDate = "02/14/1993";
        l.expiryDate = "07/18/2004";
        if (i % 3 == 0)
            l.previousCall = "N" + std::to_string(random() % 10) + char('A' + random() % 26) +
                             char('A' + random() % 26);
        licences.push_back(l);
    }
    const DumpTexts texts = dumpTexts(licences);
    TempFolder folder;
    const auto read = [&](std::size_t runBytes, std::vector<std::string>& lines) {
        DumpFiles files = memoryDump(texts, 4096);
        UlsReading reading;
        reading.spillFolder = folder.path();
        reading.runBytes = runBytes;
        reading.sink = [&lines](std::string_view line) {
            lines.emplace_back(line);
            return true;
        };
        return readUlsDump(files, reading, Charset::ascii);
    };
    std::vector<std::string> inMemory;
    std::vector<std::string> spilled;
    const DumpResult whole = read(std::size_t(1) << 24, inMemory);
    const DumpResult small = read(4096, spilled);
    EXPECT_EQ(spilled, inMemory);
    EXPECT_GT(whole.summary.duplicates, 0u);
    EXPECT_GT(whole.summary.aliases, 0u);
    EXPECT_EQ(small.summary.duplicates, whole.summary.duplicates);
    EXPECT_EQ(small.summary.aliases, whole.summary.aliases);
    ASSERT_EQ(small.problems.size(), whole.problems.size());
    for (std::size_t i = 0; i < whole.problems.size(); ++i)
        EXPECT_EQ(small.problems[i].message, whole.problems[i].message);
    EXPECT_EQ(entriesIn(folder.path()), 0u);
}

}  // namespace
}  // namespace cbkbuild::testing

namespace cbkbuild::testing {
namespace {

// The book and the index a spilled build writes are the reference model's, made in memory,
// for books of one line to thousands of blocks (with duplicate keys among them).
TEST(SpilledBuild, TheBookAndTheUsIndexReadBackAreTheOnesMadeInMemory) {
    for (const int count : {1, 7, 3000, 20000}) {
        TempFolder folder;
        std::mt19937 random{unsigned(count)};
        std::string records;
        std::vector<std::string> keyed;
        for (int i = 0; i < count; ++i) {
            const std::string line = "K" + std::to_string(random() % 10) +
                                     char('A' + random() % 26) + char('A' + random() % 26) +
                                     char('A' + random() % 26) + ",NAME" +
                                     std::string(random() % 200, 'X') + ",STREET";
            records += line + "\n";
            keyed.push_back(*withUsKey(line));
        }
        folder.write("records.txt", records);
        const CommandResult run = runCommand(
            runUsCommand,
            {"--records", (folder / "records.txt").string(), "--root", (folder / "cd").string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string book = folder.read("cd/CALLBK/CALLBKC.DAT");
        ModelReport report;
        EXPECT_EQ(bookBytes(cbk::CallbookKind::US, keyed, report), book) << count;
        EXPECT_EQ(folder.read("cd/CALLBK/callbkc.idx"),
                  usIndexBytes(book, chooseBlockSize(book.size())))
            << count;
    }
}

}  // namespace
}  // namespace cbkbuild::testing
