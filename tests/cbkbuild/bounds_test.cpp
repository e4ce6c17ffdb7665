// Inputs larger than any real one: lines past the bound are told with file and line and left
// out, zip members whose data does not end are refused, and the reports of each kind of
// finding are capped.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cbkbuild/canada_list.h"
#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/command_run.h"
#include "cbkbuild/uls_command.h"
#include "cbkbuild/uls_dump.h"
#include "cbkbuild/uls_reader.h"
#include "support/temp_folder.h"

namespace cbkbuild::testing {
namespace {

using cbk::testing::TempFolder;

// Matches may overlap, as the search goes on one byte after the last one: "aa" is found twice in
// "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST(LineBounds, ALineLongerThanAnyOfTheDumpIsToldAndLeftOutWhereverItStands) {
    // One byte over the bound, so the shortest line that must be left out is the one tried.
    const std::string longLine(longestInputLine + 1, 'x');
    struct Case {
        const char* name;
        // A pointer to member, so that one table can choose which file's text gets the extra line.
        std::string DumpTexts::*file;
        std::string appended;
        std::string told;
    };
    const Case cases[] = {
        // In the middle of EN, and at its end without a line end (as a download cut off).
        {"middle", &DumpTexts::entities, longLine + "\r\n", "EN.dat:2"},
        {"end without newline", &DumpTexts::entities, longLine + longLine, "EN.dat:2"},
        {"in HD", &DumpTexts::headers, longLine + "\r\n", "HD.dat:2"},
    };
    for (const Case& c : cases) {
        DumpTexts texts = dumpTexts({licence("1", "K1ABC")});
        texts.*c.file += c.appended;
        DumpFiles files = memoryDump(texts, 1000);
        const DumpResult result = readUlsDump(files);
        // An overlong line is a finding and not a failure: the read goes on, and the licence
        // before it is still kept.
        EXPECT_EQ(result.failure.why(), "") << c.name;
        EXPECT_EQ(result.summary.kept, 1u) << c.name;
        EXPECT_EQ(result.summary.overlongLines, 1u) << c.name;
        ASSERT_EQ(result.problems.size(), 1u) << c.name;
        EXPECT_EQ(result.problems[0].file + ":" + std::to_string(result.problems[0].line), c.told)
            << c.name;
        EXPECT_EQ(result.problems[0].message,
                  "longer than 4096 bytes, no row of the dump: left out");
    }
}

TEST(LineBounds, RecordLinesAndCanadaRowsPastTheBoundAreLeftOut) {
    TempFolder folder;
    // The long line stands between two good ones, so the book holding both shows that reading
    // picks up again at the right place.
    folder.write("records.txt", "G0ABC,a,b\n" + std::string(5000, 'G') + "\nG0ABD,c,d\n");
    const CommandResult records =
        runCommand(runDxCommand, {"--book", "uk", "--records", (folder / "records.txt").string(),
                                  "--root", (folder / "cd").string()});
    EXPECT_EQ(records.status, 0) << records.err;
    EXPECT_EQ(records.err, "cbkbuild: " + (folder / "records.txt").string() +
                               ":2: longer than 4096 bytes, no record line: left out\n");
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"), "G0ABC,a,b\nG0ABD,c,d\n");

    // A header of nothing but separators is no list's; a row past the bound is no licence.
    SourceInput header{"amateur_delim.txt",
                       std::make_unique<MemorySourceFile>(std::string(10000, ';') + "\n", 512)};
    // Here the bound ends the whole read with a failure, where an overlong record line above was
    // skipped with status 0.
    EXPECT_EQ(readCanadaList(header).failure.why(),
              "amateur_delim.txt:1: the header line is longer than 4096 bytes (is this Canada's "
              "amateur list amateur_delim.txt?)");
}

TEST(ZipBounds, AMemberWhoseDataRunsPastItsStatedSizeIsRefused) {
    SKIP_WITHOUT_ZIP_INPUT();
    TempFolder folder;
    const DumpTexts texts = dumpTexts({licence("1", "K1ABC")});
    const std::string zip = (folder / "l_amat.zip").string();
    // The added line ends make the real data of HD.dat far longer than the 1000 bytes stated for
    // it below.
    writeZip(zip, {{"EN.dat", texts.entities},
                   {"AM.dat", texts.amateurs},
                   {"HD.dat", texts.headers + std::string(100000, '\n')}});
    // The central directory's uncompressed size of HD.dat (at 24 in its entry) made small.
    std::string bytes = folder.read("l_amat.zip");
    // Searched from the end, because a zip's central directory follows the members' data and
    // HD.dat, given last, has the last entry in it.
    const std::size_t entry = bytes.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(entry, std::string::npos);
    const std::uint32_t stated = 1000;
    // The four bytes go in as the host holds them; the zip field is little-endian, so this relies
    // on a host that is too.
    bytes.replace(entry + 24, 4, reinterpret_cast<const char*>(&stated), 4);
    folder.write("l_amat.zip", bytes);
    const CommandResult run =
        runCommand(runUsFromDump, {"--uls", zip, "--root", (folder / "root").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("HD.dat: its data does not end at the 1000 bytes the zip states"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
    // The refusal comes after reading has begun, yet no book may be left behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "root/CALLBK/CALLBKC.DAT"));

    // One that states more than any licence data holds is refused before it is read.
    const std::uint32_t huge = 0xf0000000;
    // The first patch swapped four bytes for four, so `entry` still points at the same place.
    // 0xf0000000 is 4026531840, the figure the report must give.
    bytes.replace(entry + 24, 4, reinterpret_cast<const char*>(&huge), 4);
    folder.write("l_amat.zip", bytes);
    const CommandResult large =
        runCommand(runUsFromDump, {"--uls", zip, "--root", (folder / "root").string()});
    EXPECT_EQ(large.status, 1);
    EXPECT_EQ(large.err, "cbkbuild: " + zip +
                             ":HD.dat: holds 4026531840 bytes, more than any licence data (at "
                             "most 1024 MB): refused\n");
}

TEST(ReportCaps, EachKindOfFindingIsToldTenTimesThenCounted) {
    TempFolder folder;
    std::string records;
    // Each callsign, G0AA to G0AY, gives one bad date and one repeated key: 25 findings of each
    // kind, of which 10 are told and 15 only counted.
    for (int i = 0; i < 25; ++i) {
        const std::string callsign = "G0A" + std::string(1, char('A' + i));
        records += callsign + ",a,b,c,d,notadate\n";  // field 5 holds a date
        records += callsign + ",again\n";
    }
    folder.write("records.txt", records);
    const CommandResult run =
        runCommand(runDxCommand, {"--book", "uk", "--records", (folder / "records.txt").string(),
                                  "--root", (folder / "cd").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The two kinds are mixed line by line in the input, so ten of each shows that neither uses up
    // the other's cap.
    EXPECT_EQ(count(run.err, "is not a date"), 10u) << run.err;
    EXPECT_EQ(count(run.err, "same key as line"), 10u) << run.err;
    EXPECT_NE(run.err.find("cbkbuild: 15 more dates left empty not shown\n"), std::string::npos);
    EXPECT_NE(run.err.find("cbkbuild: 15 more duplicates not shown\n"), std::string::npos);
    // The cap holds for the reports alone; the summary still gives the full 25.
    EXPECT_NE(run.out.find("25 duplicates left out"), std::string::npos) << run.out;
}

TEST(ReportCaps, QuietIsAFlagNotAnOptionWithAValue) {
    TempFolder folder;
    folder.write("records.txt", "G0ABC,a,b\n");
    // The flag stands right before another option: if it took a value, it would swallow
    // "--records" and the run would lose its input.
    const CommandResult run = runCommand(
        runDxCommand, {"--book", "uk", "--quiet", "--records", (folder / "records.txt").string(),
                       "--root", (folder / "cd").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"), "G0ABC,a,b\n");
}

}  // namespace
}  // namespace cbkbuild::testing
