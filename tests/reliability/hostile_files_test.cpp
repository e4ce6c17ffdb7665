/*
 * Runs the server on White Pages files, texts files and callbook alias lines that are damaged or
 * oddly shaped, and compares the replies byte for byte where a case gives their text. Small
 * builders make index entries and records as raw bytes, and tables pair each file's contents with
 * the answer expected. Each test fills its own installation with the standard books, overwrites
 * the files under test and asks again. The expected answers are mostly built from an undamaged
 * answer, so the books' records and the texts must stay in step with the strings here.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "blackbox/reply_format.h"
#include "reliability/reliability_support.h"
#include "support/fault_platform.h"
#include "support/installation.h"
#include "whitepages/wp_files.h"

namespace cbk::testing::reliability {
namespace {

using namespace std::string_literals;

// One index entry as it lies in the file: the key, cut to wpKeySize and padded with zero bytes,
// then the record number with its low byte first. Record number 1 is stored as a byte 1 followed
// by zeros.
std::string wpEntry(const std::string& key, std::int32_t recordNumber) {
    std::string entry(wpIndexEntrySize, '\0');
    key.copy(entry.data(), wpKeySize);
    // Unsigned, so that the shifts below also hold for negative numbers: -1 fills every byte of
    // the number with 0xff.
    const auto number = static_cast<std::uint32_t>(recordNumber);
    for (std::size_t byte = 0; byte < wpIndexEntrySize - wpRecordNumberOffset; ++byte)
        entry[wpRecordNumberOffset + byte] = char((number >> (8 * byte)) & 0xff);
    return entry;
}

// One record of exactly wpRecordSize bytes. Each replace swaps as many zero bytes as the text is
// long, so the other field keeps its offset and the zeros left over end the text.
std::string wpRecord(const std::string& callsign, const std::string& homeBbs) {
    std::string record(wpRecordSize, '\0');
    record.replace(wpCallsignOffset, callsign.size(), callsign);
    record.replace(wpHomeBbsOffset, homeBbs.size(), homeBbs);
    // A home BBS too long for the record makes the string grow; the cut keeps the records after it
    // at multiples of wpRecordSize.
    return record.substr(0, wpRecordSize);
}

// The two White Pages files as whole byte strings, and what they must add to K1ABC's answer.
struct WhitePagesCase {
    const char* name;
    std::string index;
    std::string records;
    std::string homeBbsLine;  // what ends K1ABC's answer; empty for none
};

// Record 0 is G4ABC's and record 1 is K1ABC's, so 2 is the first number past the end. Defined
// before the table because the table copies it while the file's constants are set up in order.
const std::string twoRecords = wpRecord("G4ABC", "GB7ABC") + wpRecord("K1ABC", "N0BBS");

// K1ABC's entry or record carries the damage, and G4ABC's mostly stays sound beside it. The entry
// with number 0 leads to a readable record of G4ABC, so the line may appear only when the record's
// own callsign matches too. The cut file holds one and a half records, which leaves K1ABC's begun
// but not whole.
const WhitePagesCase whitePagesCases[] = {
    {"undamaged", wpEntry("G4ABC", 0) + wpEntry("K1ABC", 1), twoRecords, "Home BBS: N0BBS\r\n"},
    {"a record number of -1", wpEntry("G4ABC", 0) + wpEntry("K1ABC", -1), twoRecords, ""},
    {"the most negative record number", wpEntry("G4ABC", 0) + wpEntry("K1ABC", INT32_MIN),
     twoRecords, ""},
    {"a record number past the record file", wpEntry("G4ABC", 0) + wpEntry("K1ABC", 2), twoRecords,
     ""},
    {"the largest record number", wpEntry("G4ABC", 0) + wpEntry("K1ABC", INT32_MAX), twoRecords,
     ""},
    {"a record file cut inside the record", wpEntry("G4ABC", 0) + wpEntry("K1ABC", 1),
     twoRecords.substr(0, wpRecordSize + wpRecordSize / 2), ""},
    {"an entry that points at another station's record", wpEntry("G4ABC", 0) + wpEntry("K1ABC", 0),
     twoRecords, ""},
    {"entries out of order", wpEntry("K1ABC", 1) + wpEntry("G4ABC", 0), twoRecords, ""},
    {"an index with bytes left over after its last entry",
     wpEntry("G4ABC", 0) + wpEntry("K1ABC", 1) + "\x01\x02\x03", twoRecords, "Home BBS: N0BBS\r\n"},
    {"an index shorter than one entry", "K1ABC\0\x01"s, twoRecords, ""},
    {"a record whose callsign fills it without a zero byte",
     wpEntry("G4ABC", 0) + wpEntry("K1ABC", 1),
     wpRecord("G4ABC", "GB7ABC") +
         ("K1ABC" + std::string(wpRecordSize, 'Z')).substr(0, wpRecordSize),
     ""},
    {"a record whose home BBS runs to its end without a zero byte",
     wpEntry("G4ABC", 0) + wpEntry("K1ABC", 1),
     wpRecord("G4ABC", "GB7ABC") + wpRecord("K1ABC", "").substr(0, wpHomeBbsOffset) +
         std::string(wpRecordSize - wpHomeBbsOffset, 'B'),
     "Home BBS: " + std::string(wpRecordSize - wpHomeBbsOffset, 'B') + "\r\n"},
    {"bytes of 128 and above in the home BBS", wpEntry("G4ABC", 0) + wpEntry("K1ABC", 1),
     wpRecord("G4ABC", "GB7ABC") + wpRecord("K1ABC", "\xe4\xf6\xfc\xff"),
     "Home BBS: \xe4\xf6\xfc\xff\r\n"},
};

// A White Pages entry or record that cannot be used leaves the home-BBS line out; nothing in
// them ends the run or reaches beyond a record.
TEST(HostileWhitePages, DamagedEntriesAndRecordsLeaveTheHomeBbsLineOut) {
    Installation installation;
    writeBooks(installation);
    const std::string undamaged = askOneByOne(installation, {"K1ABC"}).answers.at(0);
    const std::string homeLine = "Home BBS: N0BBS\r\n";
    ASSERT_EQ(undamaged.substr(undamaged.size() - homeLine.size()), homeLine);
    // The home-BBS line comes last in the answer, so cutting it off leaves what every case must
    // still give.
    const std::string withoutHome = undamaged.substr(0, undamaged.size() - homeLine.size());
    for (const WhitePagesCase& test : whitePagesCases) {
        SCOPED_TRACE(test.name);
        // Both files are written anew for each case, so no damage carries over to the next.
        installation.write("bbs/system/wp/WP_SYS.NDX", test.index);
        installation.write("bbs/system/wp/WP.SYS", test.records);
        const Answers asked = askOneByOne(installation, {"K1ABC"});
        EXPECT_EQ(asked.run.exitStatus, 0);
        EXPECT_EQ(asked.run.console + asked.run.diagnostics, "");
        ASSERT_EQ(asked.answers.size(), 1u);
        EXPECT_EQ(asked.answers[0], withoutHome + test.homeBbsLine);
    }
}

// The texts of the standard texts file with `change` applied to every line.
std::string everyLine(const std::string& texts, const std::string& (*change)(std::string&)) {
    // The step to the next line relies on finding a newline, so the texts must end with one; empty
    // texts give an empty result.
    std::string out;
    std::size_t at = 0;
    while (at < texts.size()) {
        const std::size_t end = texts.find('\n', at);
        std::string line = texts.substr(at, end - at);
        // `change` may return a reference to `line` itself, which is copied here before `line`
        // goes away.
        out += change(line) + "\n";
        at = end + 1;
    }
    return out;
}

const std::string& appendDollar(std::string& line) {
    return line += "$";
}

// An empty `reply` means that only the exit status, the silence and the number of replies are
// checked.
struct TextsCase {
    const char* name;
    std::string texts;
    std::string reply;  // for K1ABX (not found) and K1ABC, then a help request; "\n" line ends
};

// The spare lines follow the standard texts, so the blocks in use keep their places. Every seventh
// line starts another block, 429 in all, and each spare line is full of "$" codes.
std::string thousandsOfLines() {
    std::string texts = standardTexts();
    for (int i = 0; i < 3000; ++i)
        texts += (i % 7 == 0 ? "# block\n" : "") + std::string("spare text ") + std::to_string(i) +
                 " $I $U $O $c $V $$ $W\n";
    return texts;
}

TEST(HostileTexts, TextsFilesOfEveryShapeGiveWholeReplies) {
    Installation installation;
    writeBooks(installation);
    installation.writeRequest(
        "SP CBKSRV < K1ABC\nK1ABX K1ABC\n/EX\nSP CBKSRV < K1ABC\nHelp\n/EX\n");
    // The reply with the standard texts, kept for the comparison at the end.
    const InProcessRun standard = runInProcess(installation);
    ASSERT_EQ(appendedReplies(standard.import).size(), 2u);

    const std::string k1abcBody =
        "K1ABC    EXTRA\nJohn Q Doe JR\n12 Main St\nSpringfield, MA 01101-1234\n";
    // The replies show which words come from the texts file: without it "Born: May 3, 1950"
    // shrinks to "3, 1950", while the version line and the help text stay.
    const TextsCase cases[] = {
        {"thousands of lines after the texts in use", thousandsOfLines(), ""},
        // Each "$" takes the newline: single-line texts lose nothing, the lines of a block
        // run together, and "/EX" still begins a line of its own.
        {"a \"$\" at the end of every line", everyLine(standardTexts(), appendDollar),
         "#\nSP K1ABC < N0BBS\nEN Callbook answer for John \nQRZ FBB CBKSRV  Version 1.0\n\n\n"
         "EN Hello John (K1ABC) from N0BBS.Callbook data follow.\n"
         "K1ABX  is not in the callbook.\n\n" +
             k1abcBody +
             "Born: May 3, 1950\nLicensed: February 14, 1993\nExpires: July 18, 2104\n"
             "Home BBS: N0BBS\n/EX\n"
             "#\nSP K1ABC < N0BBS\nEN Callbook answer for John \nQRZ FBB CBKSRV  Version 1.0\n\n\n"
             "EN Hello John (K1ABC) from N0BBS.Callbook data follow." +
             helpText + "/EX\n"},
        // One run of text lines: block 1 is the whole file; blocks 5, 6 and 11 are missing.
        {"no comment lines at all",
         "January\nFebruary\nMarch\nApril\nMay\nJune\nJuly\nAugust\nSeptember\nOctober\n"
         "November\nDecember\nBorn:\nLicensed:\nExpires:\nPrevious call:\nPrevious class:\n"
         "Home BBS:\nTitle for $I\n",
         "#\nSP K1ABC < N0BBS\nTitle for John \nQRZ FBB CBKSRV  Version 1.0\n\n\n\n"
         "K1ABX  \n\n" +
             k1abcBody +
             "Born: May 3, 1950\nLicensed: February 14, 1993\nExpires: July 18, 2104\n"
             "Home BBS: N0BBS\n/EX\n"
             "#\nSP K1ABC < N0BBS\nTitle for John \nQRZ FBB CBKSRV  Version 1.0\n\n\n" +
             helpText + "/EX\n"},
        {"an empty texts file", "",
         "#\nSP K1ABC < N0BBS\n\nQRZ FBB CBKSRV  Version 1.0\n\n\n\nK1ABX  \n\n" + k1abcBody +
             "3, 1950\n14, 1993\n18, 2104\nN0BBS\n/EX\n"
             "#\nSP K1ABC < N0BBS\n\nQRZ FBB CBKSRV  Version 1.0\n\n\n" +
             helpText + "/EX\n"},
        {"a line of 4000 characters in every block",
         [] {
             std::string texts = standardTexts();
             const std::string longLine = std::string(4000, 'L') + "\n";
             // The search resumes 4003 characters on, behind the "#" line and the long line just
             // put in after it.
             for (std::size_t at = texts.find("#\n"); at != std::string::npos;
                  at = texts.find("#\n", at + 2 + longLine.size()))
                 texts.insert(at + 2, longLine);
             return texts;
         }(),
         ""},
    };
    for (const TextsCase& test : cases) {
        SCOPED_TRACE(test.name);
        installation.write("texts/english.txt", test.texts);
        const InProcessRun run = runInProcess(installation);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.console + run.diagnostics, "");
        EXPECT_EQ(appendedReplies(run.import).size(), 2u);
        if (!test.reply.empty()) {
            // The import file must hold the earlier import and this case's two replies, with
            // nothing from the cases before.
            EXPECT_EQ(run.import, std::string(earlierImport) + crlf(test.reply));
        }
    }
    // The table checks this case only by its counts; here the whole import must equal the one made
    // with the standard texts.
    installation.write("texts/english.txt", thousandsOfLines());
    EXPECT_EQ(runInProcess(installation).import, standard.import);
}

// Alias lines lead from the US callbook through the three DX books back to a US record; a
// circle of aliases ends after the hops the look-up allows.
TEST(HostileBooksAliases, ChainsThroughAllFourBooksAndCirclesEnd) {
    Installation installation;
    Books books = standardBooks();
    // Put in front of a line that sorts later, because a look-up misses lines that are out of
    // order. K1CYC and G4CYC name each other, which closes the circle.
    books.us.insert(books.us.find("K 1OLD"), "K 1CYC,G4CYC\n");
    books.uk.insert(books.uk.find("G4OLD"), "G4CYC,K1CYC\n");
    writeBooks(installation, books);
    const std::string alias = "now look under:\r\n";
    const Answers asked = askOneByOne(installation, {"K1ABC", "K1CHN", "G4CHN", "K1CYC"});
    ASSERT_EQ(asked.answers.size(), 4u);
    // Without its leading line end, since a chained answer has just one, before the first alias
    // line. K1CHN passes four aliases on the way to this record, and G4CHN, one book further on,
    // passes three.
    const std::string k1abc = asked.answers[0].substr(2);
    EXPECT_EQ(asked.answers[1], "\r\n" + alias + alias + alias + alias + k1abc);
    EXPECT_EQ(asked.answers[2], "\r\n" + alias + alias + alias + k1abc);
    // Eight hops, four through each book, and then the answer stops with neither a record nor a
    // not-found text.
    std::string circle = "\r\n";
    for (int hop = 0; hop < 8; ++hop)
        circle += alias;
    EXPECT_EQ(asked.answers[3], circle);

    FaultPlatform platform(installation.folder().path().string());
    // Only the circle is asked for, so that the count of open files below comes from it alone.
    installation.writeRequest("SP CBKSRV < K1ABC\nK1CYC\n/EX\n");
    runInProcess(installation, platform);
    // The run keeps each file open once however often the circle passes it: the two books of
    // the circle, the US index, the folder they are opened in, and the texts, request and
    // import files.
    EXPECT_EQ(platform.mostOpenAtOnce(), 7u);
    // Everything opened during the run is closed again by its end.
    EXPECT_EQ(platform.openDescriptors(), 0u);
}

}  // namespace
}  // namespace cbk::testing::reliability
