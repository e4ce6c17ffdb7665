/*
 * Checks how callbook lines are judged, keyed, sorted and indexed, first on small inputs with the
 * exact bytes expected, then on large generated books. A line goes from withUsKey, which puts a US
 * callsign into its key form, through the check of lineProblem to the sorted bytes of bookBytes
 * and the index of usIndexBytes. The last two tests close the circle: they write a book and its
 * index to a temporary folder, load both files into a CallbookFixture and look up each callsign
 * there. The random lines come from a fixed seed and the callsigns from a fixed stride, so a
 * failure repeats.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "callbook/line_reader.h"
#include "callbook/us_index.h"
#include "cbkbuild/book_lines.h"
#include "cbkbuild/us_index_builder.h"
#include "support/book_model.h"
#include "support/callbook_fixture.h"
#include "support/temp_folder.h"

namespace cbk::testing::books {
namespace {

using cbkbuild::testing::ModelReport;
using namespace std::literals;

// Splits at each LF and drops it. The bytes must be empty or end in an LF: without one, find gives
// npos, and end + 1 wraps to 0 instead of passing the end.
std::vector<std::string> linesOf(std::string_view bytes) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\n', at);
        lines.emplace_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// One comma makes an alias line, with the target after it, and two or more make a record, even
// when its fields are empty. A US key has two places for the prefix, one for the digit and three
// for the suffix, filled up with blanks. The target is an ordinary callsign without those blanks,
// and may be in lower case.
TEST(BookLineProblem, AcceptsRecordAndAliasLinesOfEachBook) {
    const struct {
        CallbookKind kind;
        std::string_view line;
    } cases[] = {
        {CallbookKind::US, "K 1ABC,Smith,John"}, {CallbookKind::US, "WB4XYZ,,"},
        {CallbookKind::US, "N 2AB ,W1XYZ"},      {CallbookKind::US, "K 1A  ,g4xyz"},
        {CallbookKind::UK, "G4XYZ,Smith,John"},  {CallbookKind::UK, "G,x,y"},
        {CallbookKind::UK, "G4XYZA,K1ABC"},      {CallbookKind::ITALY, "I2ABC,x,y"},
        {CallbookKind::CANADA, "VE3ABC,VE3ABD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cbkbuild::lineProblem(c.kind, c.line), std::nullopt) << c.line;
    }
    // The head "G4XYZ,," has 7 characters, and 7 + 247 = 254 is the longest line accepted. The
    // next test has one x more and is refused.
    EXPECT_EQ(cbkbuild::lineProblem(CallbookKind::UK, "G4XYZ,," + std::string(247, 'x')),
              std::nullopt)
        << "254 characters and the LF make 255";
}

TEST(BookLineProblem, RefusesWhatTheServerCouldNotFindOrRead) {
    const struct {
        CallbookKind kind;
        // A string and not a view, since one case is put together at run time and another needs
        // the s literal to keep what follows its zero byte.
        std::string line;
        std::string problem;
    } cases[] = {
        {CallbookKind::US, "K 1ABC", "line has no comma after its key"},
        {CallbookKind::US, "K1ABC,x,y",
         "key 'K1ABC' is not the six-character key of a US callsign"},
        {CallbookKind::US, "K 1AB1,x,y",
         "key 'K 1AB1' is not the six-character key of a US callsign"},
        {CallbookKind::US, "K 1 AB,x,y",
         "key 'K 1 AB' is not the six-character key of a US callsign"},
        {CallbookKind::US, "k 1abc,x,y",
         "key 'k 1abc' is not the six-character key of a US callsign"},
        {CallbookKind::US, "G 4ABC,x,y",
         "key 'G 4ABC' is not the six-character key of a US callsign"},
        {CallbookKind::UK, "g4xyz,x,y",
         "callsign 'g4xyz' must be 1 to 6 upper-case letters and digits"},
        {CallbookKind::UK, "G4XYZAB,x,y",
         "callsign 'G4XYZAB' must be 1 to 6 upper-case letters and digits"},
        {CallbookKind::UK, "G4-XY,x,y",
         "callsign 'G4-XY' must be 1 to 6 upper-case letters and digits"},
        {CallbookKind::UK, ",x,y", "callsign '' must be 1 to 6 upper-case letters and digits"},
        {CallbookKind::UK, "I2ABC,x,y", "callsign 'I2ABC' is not looked up in this book"},
        {CallbookKind::CANADA, "G4XYZ,x,y", "callsign 'G4XYZ' is not looked up in this book"},
        {CallbookKind::UK, "G4XYZ,", "alias target '' must be 1 to 6 letters and digits"},
        {CallbookKind::UK, "G4XYZ,K1ABCDE",
         "alias target 'K1ABCDE' must be 1 to 6 letters and digits"},
        {CallbookKind::UK, "G4XYZ,K1 ABC",
         "alias target 'K1 ABC' must be 1 to 6 letters and digits"},
        {CallbookKind::UK, "G4XYZ,," + std::string(248, 'x'),
         "line has 255 characters; at most 254 fit"},
        {CallbookKind::UK, "G4XYZ,x\ry", "line holds a CR"},
        {CallbookKind::UK, "G4XYZ,x\ny", "line holds a LF"},
        {CallbookKind::UK, "G4XYZ,x\0y"s, "line holds a zero byte"},
        {CallbookKind::UK, "G4XYZ,x\x1ay", "line holds a byte 26, which ends a book"},
    };
    for (const auto& c : cases) {
        // The whole text is compared, which also fixes which problem is told when a line has
        // several. "G4XYZ,x\ry" has a bad alias target too, but its CR is what gets told. An
        // accepted line gives nullopt, which equals no text and so fails here.
        EXPECT_EQ(cbkbuild::lineProblem(c.kind, c.line), c.problem) << c.line;
    }
}

// Only the part before the first comma changes: it is put in upper case, a one-letter prefix gets
// a blank after it, and the suffix is filled up to three places. N2A becomes N, blank, 2, A and
// two blanks.
TEST(WithUsKey, TurnsTheCallsignIntoItsKey) {
    EXPECT_EQ(cbkbuild::withUsKey("k1abc,Smith"), "K 1ABC,Smith");
    EXPECT_EQ(cbkbuild::withUsKey("WB4XYZ,"), "WB4XYZ,");
    EXPECT_EQ(cbkbuild::withUsKey("N2A,W1XYZ"), "N 2A  ,W1XYZ");
    // In turn: a suffix of four letters, a first letter that the US book does not hold, a digit in
    // first place, two digits, no callsign, and a blank inside the suffix.
    for (const std::string_view line :
         {"K1ABCD,x", "G4ABC,x", "4X1AB,x", "K12AB,x", ",x", "K1A B,x"}) {
        EXPECT_EQ(cbkbuild::withUsKey(line), std::nullopt) << line;
    }
}

// The report's indexes count from 0 in the order the lines were given, not in sorted order.
// "G4X,four,4" at index 3 has the key of "G4X,two,2" at index 1, so the later one is dropped, and
// five lines given become four written.
TEST(BookBytes, SortsInTheServersOrderAndKeepsTheFirstOfTwoKeys) {
    ModelReport report;
    const auto bytes = cbkbuild::testing::bookBytes(
        CallbookKind::UK, {"G4XB,one,1", "G4X,two,2", "G4XA,three,3", "G4X,four,4", "G0ZZZ,five,5"},
        report);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "G0ZZZ,five,5\nG4X,two,2\nG4XA,three,3\nG4XB,one,1\n");
    EXPECT_EQ(report.linesGiven, 5u);
    EXPECT_EQ(report.linesWritten, 4u);
    ASSERT_EQ(report.duplicates.size(), 1u);
    EXPECT_EQ(report.duplicates[0].index, 3u);
    EXPECT_EQ(report.duplicates[0].keptIndex, 1u);

    // US: suffix first, then digit, then prefix.
    const auto us = cbkbuild::testing::bookBytes(
        CallbookKind::US, {"W 9AAB,1,1", "KA1AAA,2,2", "K 1AAA,3,3", "A 2AAA,4,4", "K 1AA ,5,5"},
        report);
    ASSERT_TRUE(us);
    // The suffix "AA " comes first because a blank sorts before a letter, and AAB comes last
    // although W 9 is no help to it. Among the three AAA lines digit 1 goes before 2, so A 2AAA
    // follows both K lines despite its A. K 1 precedes KA1, again by the blank.
    EXPECT_EQ(*us, "K 1AA ,5,5\nK 1AAA,3,3\nKA1AAA,2,2\nA 2AAA,4,4\nW 9AAB,1,1\n");
}

// K1ABC is no callsign of the UK book, and "G4," has an empty alias target. Both are reported in
// one run, as the check goes on after the first bad line, but the good lines around them do not
// make a book.
TEST(BookBytes, RefusesTheWholeBookForOneBadLine) {
    ModelReport report;
    EXPECT_FALSE(cbkbuild::testing::bookBytes(CallbookKind::UK,
                                              {"G4XB,1,1", "K1ABC,2,2", "G4,", "G1,2,3"}, report));
    ASSERT_EQ(report.errors.size(), 2u);
    EXPECT_EQ(report.errors[0].index, 1u);
    EXPECT_EQ(report.errors[1].index, 2u);
}

TEST(BookBytes, EveryLineSortsAfterTheOneBefore) {
    std::mt19937 random(7);
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i) {
        // Each callsign has one of four first letters, perhaps a second letter, a digit and a
        // suffix of one to three letters. All of these must have a US key, because the result of
        // withUsKey is dereferenced unchecked below.
        std::string callsign(1, "KWNA"[random() % 4]);
        if (random() % 2) callsign += char('A' + random() % 26);
        callsign += char('0' + random() % 10);
        for (int n = 0, length = 1 + int(random() % 3); n < length; ++n)
            callsign += char('A' + random() % 26);
        lines.push_back(*cbkbuild::withUsKey(callsign + ",x,y"));
    }
    ModelReport report;
    const auto bytes = cbkbuild::testing::bookBytes(CallbookKind::US, lines, report);
    ASSERT_TRUE(bytes);
    const std::vector<std::string> sorted = linesOf(*bytes);
    // Repeats are expected: a single first letter with a one-letter suffix allows only 4 * 10 * 26
    // = 1040 callsigns. A line must therefore be either written or reported as a duplicate.
    EXPECT_EQ(sorted.size() + report.duplicates.size(), lines.size());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        // Strictly below zero, so two equal keys in a row fail as well. linesOf took the LF off,
        // and it is put back to compare against the line as the book holds it.
        ASSERT_LT(compareKey(CallbookKind::US, sorted[i - 1].substr(0, 6), sorted[i] + "\n"), 0)
            << sorted[i - 1] << " before " << sorted[i];
    }
}

// 511 is the smallest size given, even for an empty book. One byte more than 511 * 32767 would
// need a further entry, so the size goes up to 512. For the last case 65538 * 32767 = 2147483646
// is one byte short, hence 65539.
TEST(ChooseBlockSize, SmallestThatKeepsTheIndexWithin32767Entries) {
    EXPECT_EQ(cbkbuild::chooseBlockSize(0), 511);
    EXPECT_EQ(cbkbuild::chooseBlockSize(511u * 32767u), 511);
    EXPECT_EQ(cbkbuild::chooseBlockSize(511u * 32767u + 1), 512);
    EXPECT_EQ(cbkbuild::chooseBlockSize(2147483647u), 65539);
}

// The header as the server reads it.
UsIndexHeader readBack(std::string_view index) {
    // The index must hold at least a whole header: copy takes no more than there is, and would
    // leave the rest of this array unset.
    char bytes[indexHeaderSize];
    index.copy(bytes, sizeof bytes);
    UsIndexHeader header;
    EXPECT_TRUE(readIndexHeader(bytes, header));
    return header;
}

TEST(UsIndexBytes, OneEntryPerBlockForTheFirstLineBeginningAfterItsStart) {
    // Lines of 10 characters begin at 0, 10, 20, 30 and 40; blocks of 10 begin at those very
    // offsets, so each block's entry is the line after the one that begins there.
    const std::string book = "K 1AAA,xx\nK 1BBB,xx\nK 1CCC,xx\nK 1DDD,xx\nK 1EEE,xx\n";
    const std::string index = cbkbuild::testing::usIndexBytes(book, 10);
    // Block 0 is entered under the line at offset 0 itself. The blocks at 10, 20 and 30 get the
    // lines at 20, 30 and 40, so K 1BBB has no entry. No line begins after 40, so the last block
    // adds none and the count is 4. Each entry is the six-character key and two blanks.
    EXPECT_EQ(index,
              "CALLBKC INDEX         10       4       8        "
              "K 1AAA  K 1CCC  K 1DDD  K 1EEE  ");
    const UsIndexHeader header = readBack(index);
    EXPECT_EQ(header.blockSize, 10);
    EXPECT_EQ(header.entryCount, 4);
    EXPECT_EQ(header.entrySize, 8);
    // Blocks of 15: 15 falls inside K 1BBB, 30 at the start of K 1DDD, 45 inside the last line.
    EXPECT_EQ(cbkbuild::testing::usIndexBytes(book, 15).substr(48), "K 1AAA  K 1CCC  K 1EEE  ");
}

// Without a line there is no key to enter, yet one entry of eight blanks follows the 48-byte
// header, and the header counts it.
TEST(UsIndexBytes, EmptyBookStillHasEntryZero) {
    const std::string index = cbkbuild::testing::usIndexBytes("", 511);
    EXPECT_EQ(index.size(), 48u + 8u);
    EXPECT_EQ(readBack(index).entryCount, 1);
    EXPECT_EQ(index.substr(48), "        ");
}

TEST(UsIndexBytes, WideFieldsAreNotReadOnIntoTheNext) {
    // Eight digits fill the whole width of the number's field, so no blank at its end stops the
    // reading.
    const std::string index = cbkbuild::testing::usIndexBytes("K 1AAA,x\n", 12345678);
    EXPECT_EQ(readBack(index).blockSize, 12345678);
    EXPECT_EQ(readBack(index).entryCount, 1);
}

// `count` distinct callsigns of every US form, in no order: a walk through all of them by a
// stride that shares no factor with their number.
std::vector<std::string> usCallsigns(std::size_t count) {
    constexpr std::string_view firstLetters = "ABCDEFHJKLMNOPQRSTUWXYZ";  // not G, I or V
    const std::size_t prefixes = firstLetters.size() * 27;                // a second letter or none
    const std::size_t suffixes = 26 + 26 * 26 + 26 * 26 * 26;             // one to three letters
    // 621 prefixes, 10 digits and 18278 suffixes give 113506380 callsigns. As the stride shares no
    // factor with that number, the walk repeats none until it has passed them all, so count must
    // not be larger.
    const std::size_t all = prefixes * 10 * suffixes;
    constexpr std::size_t stride = 1000003;  // prime, and no factor of `all`
    std::vector<std::string> callsigns;
    callsigns.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        // The number is taken apart like one of mixed bases, a part of the callsign at a time. For
        // n = 1 it is 1000003: modulo 23 gives 9, the letter L, then 8 gives I, then the digit 0,
        // and the 161 left over gives FF, so LI0FF. The product passes 32 bits in large runs and
        // needs a wider std::size_t.
        std::size_t rest = n * stride % all;
        std::string callsign(1, firstLetters[rest % firstLetters.size()]);
        rest /= firstLetters.size();
        // 0 to 25 are the second letters A to Z, and 26 stands for a prefix of one letter.
        if (rest % 27 != 26) callsign += char('A' + rest % 27);
        rest /= 27;
        callsign += char('0' + rest % 10);
        rest /= 10;
        std::size_t letters = 1;
        std::size_t ofLength = 26;
        // Finds the suffix length by taking off the count of each shorter length: 0 to 25 are
        // single letters, the next 676 are pairs, the rest triples. 161 becomes 135 of the pairs,
        // which is 5 * 26 + 5.
        while (rest >= ofLength) {
            rest -= ofLength;
            ++letters;
            ofLength *= 26;
        }
        for (std::size_t i = 0; i < letters; ++i, rest /= 26)
            callsign += char('A' + rest % 26);
        callsigns.push_back(callsign);
    }
    return callsigns;
}

// Six characters that name line `line`.
std::string tokenOf(std::size_t line) {
    std::string token;
    for (std::size_t place = 0, rest = line; place < 6; ++place, rest /= 36)
        token += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[rest % 36];
    return token;
}

TEST(WrittenUsBook, EveryLineOfALargeBookIsFoundThroughTheIndex) {
    // Records of about 100 characters without dates, each with a token in field 12: the first
    // line of a formatted record, the callsign and field 12, names the line found.
    const std::vector<std::string> callsigns = usCallsigns(200000);
    std::vector<std::string> lines(callsigns.size());
    for (std::size_t i = 0; i < callsigns.size(); ++i) {
        std::string& line = lines[i];
        line = callsigns[i];
        line +=
            ",Lastname,Firstname,M,1234 Long Street Name Avenue,,,,Springfield,,,"
            "Anytown County Road Eleven,";
        line += tokenOf(i);
        // The key is made last, from the whole line. With it and the LF each line takes 108 bytes,
        // so the book has 21600000, more than the 16743937 that 32767 blocks of 511 can cover.
        line = *cbkbuild::withUsKey(line);
    }
    TempFolder folder;
    ModelReport report;
    ASSERT_TRUE(cbkbuild::testing::writeBook(folder.path(), CallbookKind::US, lines, report));
    EXPECT_EQ(report.linesWritten, lines.size());
    EXPECT_GT(report.indexEntries, 10000u);

    // The look-ups run on several threads, each over its own platform and texts file.
    const auto book = std::make_shared<const std::string>(readFile(folder / "CALLBK/CALLBKC.DAT"));
    const auto index = std::make_shared<const std::string>(readFile(folder / "CALLBK/callbkc.idx"));
    constexpr std::size_t workers = 8;
    // One slot for each thread, so they write without a lock. The vector must not change its size
    // while they run. An empty slot means that the thread found all its callsigns.
    std::vector<std::string> firstMiss(workers);
    std::vector<std::thread> threads;
    for (std::size_t worker = 0; worker < workers; ++worker) {
        // worker is captured by value because the loop goes on changing it. Everything else is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, worker] {
            CallbookFixture fixture;
            fixture.platform.put(bookPath(CallbookKind::US), book);
            fixture.platform.put(std::string(indexPath), index);
            // The callsigns are dealt out in turn: thread 3 takes 3, 11, 19 and so on.
            for (std::size_t i = worker; i < callsigns.size(); i += workers) {
                const std::string firstLine = std::string("\n") +
                                              (callsigns[i] + "      ").substr(0, 6) + "   " +
                                              tokenOf(i) + "\n";
                // The token shows that the record found is the one written for this callsign, and
                // not a neighbour. A thread stops at its first miss.
                if (!fixture.lookup(callsigns[i]).starts_with(firstLine)) {
                    firstMiss[worker] = callsigns[i];
                    return;
                }
            }
        });
    }
    // All threads must end before firstMiss is read and before the data they refer to goes away.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& miss : firstMiss)
        EXPECT_EQ(miss, "") << "not found as written";
}

// A smaller book with ordinary fields and no tokens: just the start of each answer is compared, a
// line break, the callsign filled up to six characters and three blanks.
TEST(WrittenUsBook, RecordsAreFoundAndFormatted) {
    const std::vector<std::string> callsigns = usCallsigns(3000);
    std::vector<std::string> lines;
    for (const std::string& callsign : callsigns)
        lines.push_back(*cbkbuild::withUsKey(callsign + ",Smith,John,,1 Main St,Town,ST,12345"));
    TempFolder folder;
    ModelReport report;
    ASSERT_TRUE(cbkbuild::testing::writeBook(folder.path(), CallbookKind::US, lines, report));

    CallbookFixture fixture;
    fixture.writeBook(CallbookKind::US, readFile(folder / "CALLBK/CALLBKC.DAT"));
    fixture.writeIndex(readFile(folder / "CALLBK/callbkc.idx"));
    for (const std::string& callsign : callsigns) {
        const std::string firstLine =
            std::string("\n") + (callsign + "      ").substr(0, 6) + "   ";
        ASSERT_TRUE(fixture.lookup(callsign).starts_with(firstLine)) << callsign;
    }
}

}  // namespace
}  // namespace cbk::testing::books
