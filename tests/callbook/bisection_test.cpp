#include <gtest/gtest.h>

#include <string>

#include "callbook/bisection.h"
#include "callbook/callbook_files.h"
#include "common/run_end.h"
#include "support/callbook_fixture.h"
#include "support/concat.h"

namespace cbk::testing::books {
namespace {

using namespace std::literals;

// A DX line of exactly `width` characters with its LF: callsign, comma, then filler.
std::string dxLine(std::string_view callsign, std::size_t width) {
    std::string line = std::string(callsign) + ",";
    line.resize(width - 1, 'x');
    return line + "\n";
}

// `count` lines of `width` characters; line n has the callsign "G" and a three-digit number.
std::string evenBook(int count, std::size_t width) {
    std::string book;
    for (int n = 0; n < count; ++n) {
        const std::string number = std::to_string(1000 + n).substr(1);
        book += dxLine("G" + number, width);
    }
    return book;
}

struct Window : ::testing::Test {
    CallbookFixture fixture;
    Book* opened = nullptr;

    // The run's book that the last set-up used.
    Book& book() { return *opened; }

    Book& openBook(CallbookKind kind) {
        opened = useBook(fixture.platform, fixture.settings, fixture.callbookFiles, kind,
                         fixture.runEnd);
        EXPECT_NE(opened, nullptr);
        return *opened;
    }

    SearchWindow setUp(CallbookKind kind, std::string_view key, bool expectUsable = true) {
        openBook(kind);
        SearchWindow window;
        EXPECT_EQ(setUpWindow(fixture.context, kind, key, window, book()) == WindowResult::ready,
                  expectUsable);
        return window;
    }
};

TEST_F(Window, DxBookStartsOverTheWholeFile) {
    fixture.writeBook(CallbookKind::UK, evenBook(20, 100));
    const SearchWindow window = setUp(CallbookKind::UK, "G005");
    EXPECT_EQ(window.low, 0);
    EXPECT_EQ(window.high, 2000);
    EXPECT_EQ(window.span, 2000);
    // The midpoint 1000 is a line start: that line is passed over.
    EXPECT_EQ(window.probe, 1100);
    EXPECT_FALSE(window.stopped);
}

TEST_F(Window, MidpointOnALfMakesTheProbeTheNextCharacter) {
    // 1000 characters with a LF at the midpoint 500: the probe is 501.
    fixture.writeBook(CallbookKind::UK, dxLine("G1", 501) + dxLine("G2", 499));
    const SearchWindow window = setUp(CallbookKind::UK, "G1");
    EXPECT_EQ(window.probe, 501);
}

TEST_F(Window, BooksNarrowerThan512CompareNoLine) {
    for (const std::string& bytes : {std::string(), evenBook(5, 100), evenBook(1, 511)}) {
        fixture.writeBook(CallbookKind::UK, bytes);
        SearchWindow window = setUp(CallbookKind::UK, "G003");
        EXPECT_EQ(window.low, 0);
        EXPECT_EQ(window.high, std::int32_t(bytes.size()));
        EXPECT_EQ(narrowWindow(fixture.context, CallbookKind::UK, "G003", window, book()),
                  WindowResult::ready);
        EXPECT_EQ(window.low, 0);
        fixture.endRun();
    }
}

TEST_F(Window, KeyEqualToTheProbeLineMovesHighToItsStart) {
    fixture.writeBook(CallbookKind::UK, evenBook(20, 100));
    SearchWindow window = setUp(CallbookKind::UK, "G011");
    ASSERT_EQ(window.probe, 1100);
    ASSERT_EQ(narrowWindow(fixture.context, CallbookKind::UK, "G011", window, book()),
              WindowResult::ready);
    EXPECT_EQ(window.high, 1100);
    EXPECT_EQ(window.low, 600);
    EXPECT_LT(window.span, 512);
}

TEST_F(Window, ProbeOnTheLfOfACrLfLineComparesTheLineAfterIt) {
    // 20 lines of 100 characters, CR and LF included. The probe after the midpoint 1000 is the
    // LF of line 10 (the CR is not counted), whose line alone would sort below every key.
    std::string bytes;
    for (int n = 0; n < 20; ++n) {
        bytes += dxLine(std::string("G") + std::to_string(100 + n), 99);
        bytes.insert(bytes.size() - 1, 1, '\r');
    }
    fixture.writeBook(CallbookKind::UK, bytes);
    SearchWindow window = setUp(CallbookKind::UK, "G101");
    ASSERT_EQ(window.probe, 1099);
    ASSERT_EQ(narrowWindow(fixture.context, CallbookKind::UK, "G101", window, book()),
              WindowResult::ready);
    EXPECT_EQ(window.low, 0) << "line 11 at the probe sorts above the key";
    fixture.endRun();
    EXPECT_EQ(fixture.lookup("G101"), std::string(aliasText) + notFoundAnswer("XXXXXX"));
    EXPECT_EQ(fixture.lookup("G118"), std::string(aliasText) + notFoundAnswer("XXXXXX"));
}

TEST_F(Window, UsBlockGivesTheFirstWindow) {
    // Lines of 9 characters begin at 0, 9, 18 and 27.
    const std::string fourLines = "K 1AAA,x\nK 1BBB,x\nK 1CCC,x\nK 1DDD,x\n";
    const struct {
        const char* name;
        std::string index;
        const char* key;
        std::int32_t low, high;
    } cases[] = {
        {"block 0 starts at the book's start", indexHeader(9, 3, 8) + "K 1AAA  K 1BBB  K 1CCC  ",
         "K 1AAB", 0, 9},
        // Block 1 begins at 9, exactly where K 1BBB does: that line is passed over all the same.
        {"a block passes over the line in which it begins",
         indexHeader(9, 3, 8) + "K 1AAA  K 1CCC  K 1DDD  ", "K 1CCC", 18, 27},
        // Block 1 begins at 20, inside K 1CCC; its end 27 + 20 lies past the book's end.
        {"a block's end is cut to the book's length", indexHeader(20, 2, 8) + "K 1AAA  K 1DDD  ",
         "K 1DDD", 27, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.writeBook(CallbookKind::US, fourLines);
        fixture.writeIndex(c.index);
        const SearchWindow window = setUp(CallbookKind::US, c.key);
        EXPECT_EQ(window.low, c.low);
        EXPECT_EQ(window.high, c.high);
    }
}

TEST_F(Window, UsBlockInTheLastLineStartsAtTheBooksEnd) {
    // The index points into the last line: no line starts after it, so the key sorts after
    // every line the scan can read. With a LF or without, that line ends at the book's end.
    for (const std::string_view lastLineEnd : {"\n", ""}) {
        const std::string bytes = "K 1AAA,x\nK 1BBB,x" + std::string(lastLineEnd);
        fixture.writeBook(CallbookKind::US, bytes);
        fixture.writeIndex(indexHeader(12, 2, 8) + "K 1AAA  K 1BBB  ");
        const SearchWindow window = setUp(CallbookKind::US, "K 1BBB");
        EXPECT_EQ(window.low, std::int32_t(bytes.size()));
        EXPECT_EQ(window.high, window.low);
        fixture.endRun();
        EXPECT_EQ(fixture.lookup("K1BBB"), "K1BBB  NOT-FOUND\n");
    }
}

TEST_F(Window, UsBlockPastTheBooksEndIsAnsweredWithNothing) {
    fixture.writeBook(CallbookKind::US, "K 1AAA,x\nK 1BBB,x\n");
    fixture.writeIndex(indexHeader(100, 2, 8) + "K 1AAA  K 1BBB  ");
    setUp(CallbookKind::US, "K 1BBB", false);
    fixture.endRun();
    EXPECT_EQ(fixture.lookup("K1BBB"), "");
}

TEST_F(Window, ProbeBeyondTheWindowStopsTheNarrowing) {
    // Lines of 300 and 400 characters: the first line end after the midpoint is the book's
    // end, so the window cannot be narrowed and the scan walks on from 0.
    fixture.writeBook(CallbookKind::UK, dxLine("G1", 300) + dxLine("G2", 400));
    SearchWindow window = setUp(CallbookKind::UK, "G2");
    EXPECT_TRUE(window.stopped);
    EXPECT_EQ(narrowWindow(fixture.context, CallbookKind::UK, "G2", window, book()),
              WindowResult::ready);
    EXPECT_EQ(window.low, 0);
}

TEST_F(Window, ZeroByteInTheSetUpReadEndsTheRun) {
    std::string bytes = evenBook(20, 100);
    bytes[1050] = '\0';
    fixture.writeBook(CallbookKind::UK, bytes);
    Book& book = openBook(CallbookKind::UK);
    SearchWindow window;
    EXPECT_EQ(setUpWindow(fixture.context, CallbookKind::UK, "G001", window, book),
              WindowResult::failed);
    const std::string line =
        "cbksrv: cannot read callbook /cd/DXBOOKS\\UK.CBK: a zero byte comes before the end of "
        "a line\n";
    EXPECT_EQ(fixture.runEnd.text.view(), line);
    EXPECT_EQ(fixture.runEndOf("G001"), line);
}

TEST_F(Window, ZeroByteInTheProbeLineLeavesTheAnswerEmpty) {
    std::string bytes = evenBook(20, 100);
    bytes[1150] = '\0';
    fixture.writeBook(CallbookKind::UK, bytes);
    SearchWindow window = setUp(CallbookKind::UK, "G001");
    EXPECT_EQ(narrowWindow(fixture.context, CallbookKind::UK, "G001", window, book()),
              WindowResult::nothing);
    fixture.endRun();
    EXPECT_EQ(fixture.lookup("G001"), "");
    EXPECT_EQ(fixture.lookup("G0011"), "");
}

TEST_F(Window, FailedReadInANarrowingStepEndsTheRun) {
    // A book large enough for a few halvings before the window is read ahead whole: the
    // set-up's probe read and the next probe's read succeed, the third read fails.
    fixture.writeBook(CallbookKind::UK, evenBook(400, 100));
    fixture.platform.failReadsOf("UK.CBK", 2);
    EXPECT_EQ(fixture.runEndOf("G001"),
              "cbksrv: cannot read callbook /cd/DXBOOKS\\UK.CBK: Input/output error\n");
    EXPECT_EQ(fixture.platform.diagnostics, "");
    fixture.endRun();
    EXPECT_EQ(fixture.platform.openDescriptors(), 1u) << "only the texts file stays open";
}

// The reads of one book in the calls so far.
std::size_t readsOf(const MemoryPlatform& platform, std::string_view book) {
    std::size_t reads = 0;
    for (const MemoryPlatform::Call& call : platform.calls()) {
        if (call.kind == MemoryPlatform::CallKind::read && call.path.ends_with(book)) ++reads;
    }
    return reads;
}

TEST_F(Window, AWindowThatFitsTheReadAheadIsReadAtOnce) {
    // 40,000 characters: halvings from 40,000 down to 2,500, then one read of the window.
    fixture.writeBook(CallbookKind::UK, evenBook(400, 100));
    const std::string answer = fixture.lookup("G123");
    std::size_t reads = 0;
    for (const MemoryPlatform::Call& call : fixture.platform.calls()) {
        if (call.kind == MemoryPlatform::CallKind::read && call.path.ends_with("UK.CBK")) ++reads;
    }
    EXPECT_EQ(answer, std::string(aliasText) + notFoundAnswer("XXXXXX"));
    EXPECT_LE(reads, 1u + 4u + 1u) << "the set-up's probe, four halvings, the window";
}

TEST(ProbeReads, ARunsLaterLookUpsTakeTheProbesItsEarlierOnesRead) {
    CallbookFixture fixture;
    fixture.writeBook(CallbookKind::UK, evenBook(1000, 100));
    std::vector<std::string> keys;
    for (int n = 0; n < 1000; n += 37)
        keys.push_back(concat("G", std::to_string(1000 + n).substr(1)));
    // Each key alone, in a run of its own.
    std::vector<std::string> alone;
    std::size_t readsAlone = 0;
    for (const std::string& key : keys) {
        fixture.endRun();
        const std::size_t before = readsOf(fixture.platform, "UK.CBK");
        alone.push_back(fixture.lookup(key));
        readsAlone += readsOf(fixture.platform, "UK.CBK") - before;
    }
    // All of them in one run: the same answers, fewer reads, and fewer for the later ones.
    fixture.endRun();
    const std::size_t start = readsOf(fixture.platform, "UK.CBK");
    std::size_t firstReads = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(fixture.lookup(keys[i]), alone[i]) << keys[i];
        if (i == 0) firstReads = readsOf(fixture.platform, "UK.CBK") - start;
    }
    const std::size_t readsTogether = readsOf(fixture.platform, "UK.CBK") - start;
    EXPECT_LT(readsTogether, readsAlone);
    EXPECT_LT(readsTogether - firstReads, (keys.size() - 1) * firstReads);
}

}  // namespace
}  // namespace cbk::testing::books
