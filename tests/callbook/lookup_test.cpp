/*
 * Checks a callsign look-up from the typed callsign to the reply text, against small callbooks
 * that the tests write in key order. The plain look-ups settle what is found, what is not found,
 * and what gets an empty answer because the scan met a damaged line. The alias tests follow a line
 * to its target callsign, within a book or across books, for at most eight hops. The run-ending
 * tests examine the answer itself, because a failure's message goes to the run's end and not into
 * the reply. Opened books serve later look-ups of the same run, so descriptors left open are
 * counted only after the books are closed.
 */
#include <gtest/gtest.h>

#include <string>

#include "callbook/lookup.h"
#include "common/run_end.h"
#include "server/answer_text.h"
#include "support/callbook_fixture.h"
#include "support/fault_platform.h"
#include "support/temp_folder.h"

namespace cbk::testing::books {
namespace {

std::string repeated(std::string_view text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// A record line: three or more fields, so never an alias line.
std::string record(std::string_view key) {
    // X1 is field 13 and appears beside the callsign in the formatted answer. The comma after it
    // opens a fourteenth field, which takes the newline, so no shown field carries it.
    return std::string(key) + ",Smith,John,12 Main St,,,,,Springfield,,,,X1,\n";
}

struct BookScan : ::testing::Test {
    CallbookFixture fixture;
};

// The scan may stop at the first line that sorts above the key: G4XYZ lies after G4XYA and before
// G4YAA.
TEST_F(BookScan, KeyBetweenTwoLinesIsNotFound) {
    fixture.writeBook(CallbookKind::UK, record("G4XYA") + record("G4YAA"));
    EXPECT_EQ(fixture.lookup("G4XYZ"), "G4XYZ NOT-FOUND\n");
    EXPECT_EQ(fixture.lookup("G0AAA"), "G0AAA NOT-FOUND\n") << "before the first line";
}

// The book holds a US key in columns, as "K 1ABX". The answer drops the inner blank and pads to
// six characters before the separating blank, so W1QX is followed by three blanks. DX callsigns
// are not padded.
TEST_F(BookScan, UsKeyIsShownSqueezedInSixColumns) {
    fixture.writeBook(CallbookKind::US, record("K 1ABC") + record("W 1ZZZ"));
    // One index entry with a block of 4096 characters, longer than the whole book, so the block's
    // end is cut to the book's length and the scan can reach both lines.
    fixture.writeIndex(indexHeader(4096, 1, 8) + "K 1ABC  ");
    EXPECT_EQ(fixture.lookup("K1ABX"), "K1ABX  NOT-FOUND\n");
    EXPECT_EQ(fixture.lookup("W1QX"), "W1QX   NOT-FOUND\n");
}

// A byte 26 ends the data. In the last case G4ZZZ does stand in the file, but behind that byte, so
// it must stay unfound.
TEST_F(BookScan, KeyAfterTheLastLineIsNotFound) {
    const struct {
        const char* name;
        std::string bytes;
    } books[] = {
        {"two lines", record("G4XYA") + record("G4YAA")},
        {"empty", ""},
        {"a byte 26 after the last LF", record("G4XYA") + record("G4YAA") + "\x1a"},
        {"a byte 26 and more after the last LF",
         record("G4XYA") + record("G4YAA") + "\x1aG4ZZZ,x\n"},
    };
    for (const auto& book : books) {
        SCOPED_TRACE(book.name);
        fixture.writeBook(CallbookKind::UK, book.bytes);
        EXPECT_EQ(fixture.lookup("G4ZZZ"), "G4ZZZ NOT-FOUND\n");
    }
    fixture.writeBook(CallbookKind::US, record("K 1ABC") + record("W 1ZZZ"));
    fixture.writeIndex(indexHeader(4096, 1, 8) + "K 1ABC  ");
    // US keys sort by suffix, then digit, then prefix. W9ZZZ shares its suffix with the last line,
    // W 1ZZZ, and sorts after it only by its digit.
    EXPECT_EQ(fixture.lookup("W9ZZZ"), "W9ZZZ  NOT-FOUND\n");
}

TEST_F(BookScan, LastLineWithoutLfIsFound) {
    const std::string ended = record("G4XYA") + record("G4XYZ");
    // Drops only the final LF, so both books hold the same records and must give the same answers.
    const std::string unended = ended.substr(0, ended.size() - 1);
    fixture.writeBook(CallbookKind::UK, ended);
    const std::string answer = fixture.lookup("G4XYZ");
    ASSERT_TRUE(answer.starts_with("\nG4XYZ   X1\n"));
    fixture.writeBook(CallbookKind::UK, unended);
    EXPECT_EQ(fixture.lookup("G4XYZ"), answer);
    // The two records differ only in their callsigns. The answer is a newline at 0, the callsign
    // at 1 to 5 and the common rest from 6, so swapping the callsign gives the text expected for
    // G4XYA.
    EXPECT_EQ(fixture.lookup("G4XYA"), answer.substr(0, 1) + "G4XYA" + answer.substr(6));
    // The last field keeps the line's newline where there is one; a line of twelve fields
    // shows it as an empty line after the postcode.
    const std::string twelveFields = "G4XYZ,Smith,John,12 Main St,,,,,Springfield,,,CB1 2AB";
    fixture.writeBook(CallbookKind::UK, twelveFields + "\n");
    const std::string withNewline = fixture.lookup("G4XYZ");
    fixture.writeBook(CallbookKind::UK, twelveFields);
    const std::string withoutNewline = fixture.lookup("G4XYZ");
    EXPECT_NE(withNewline.find("CB1 2AB\n\n"), std::string::npos) << withNewline;
    std::string expected = withNewline;
    // "CB1 2AB" has 7 characters, so the match's offset plus 7 is the newline that ends the
    // postcode and plus 8 is the one that came from the book's line. Only the second is removed.
    expected.erase(expected.find("CB1 2AB\n\n") + 8, 1);
    EXPECT_EQ(withoutNewline, expected);
    EXPECT_EQ(fixture.lookup("G4ZZZ"), "G4ZZZ NOT-FOUND\n");
    // A single comma makes this an alias line. Its target G4XYA is read up to the end of the data
    // and has no line of its own.
    fixture.writeBook(CallbookKind::UK, "G4XYZ,G4XYA");
    EXPECT_EQ(fixture.lookup("G4XYZ"), std::string(aliasText) + "G4XYA NOT-FOUND\n")
        << "an alias line without LF";
}

// G4CCC stands behind the damaged line, so the scan has to cross it. The answer is empty and not
// NOT-FOUND, because the scan never learned whether the key is there. A line may have at most 512
// characters with its LF; this one has 607.
TEST_F(BookScan, LineTooLongOrWithAZeroByteEndsTheScan) {
    fixture.writeBook(CallbookKind::UK,
                      record("G4AAA") + "G4BBB," + std::string(600, 'x') + "\n" + record("G4CCC"));
    EXPECT_EQ(fixture.lookup("G4CCC"), "");
    // The explicit length of 9 keeps the zero byte and what follows it; built from the bare
    // literal, the string would end after "G4BBB,".
    fixture.writeBook(CallbookKind::UK,
                      record("G4AAA") + std::string("G4BBB,\0,\n", 9) + record("G4CCC"));
    EXPECT_EQ(fixture.lookup("G4CCC"), "");
}

// Three blanks follow the callsign. A US callsign is padded to six characters first, so K1ABX is
// followed by four.
TEST_F(BookScan, FoundRecordIsFormatted) {
    fixture.writeBook(CallbookKind::UK,
                      record("G4XYA") + record("G4XYZ") + "G4XYZA\n" + "G4XYZB,Smith,John\n");
    fixture.writeBook(CallbookKind::US, record("K 1ABX"));
    fixture.writeIndex(indexHeader(4096, 1, 8) + "K 1ABX  ");
    const struct {
        std::string_view callsign;
        std::string_view firstLine;
    } cases[] = {
        {"G4XYZ", "\nG4XYZ   "},
        // Without any comma, or with two, a line is a record all the same.
        {"G4XYZA", "\nG4XYZA   "},
        {"G4XYZB", "\nG4XYZB   "},
        {"K1ABX", "\nK1ABX    "},
        {"k1abx", "\nK1ABX    "},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(fixture.lookup(c.callsign).starts_with(c.firstLine)) << c.callsign;
    }
}

TEST_F(BookScan, CallsignIsUpperCasedAndRoutedByItsFirstLetter) {
    fixture.writeBook(CallbookKind::UK, record("G4XYZ"));
    fixture.writeBook(CallbookKind::ITALY, record("I4XYZ"));
    fixture.writeBook(CallbookKind::CANADA, record("VE3XYZ"));
    const CallbookAnswer answer = fixture.answer("g4xyz");
    EXPECT_EQ(answer.kind, AnswerKind::record);
    // The answer carries the book's line unchanged, its LF included; formatting happens only when
    // the answer is appended to the reply.
    EXPECT_EQ(answer.record.view(), record("G4XYZ"));
    EXPECT_TRUE(fixture.lookup("g4xyz").starts_with("\nG4XYZ   "));
    EXPECT_TRUE(fixture.lookup("i4xyz").starts_with("\nI4XYZ   "));
    EXPECT_TRUE(fixture.lookup("Ve3xyz").starts_with("\nVE3XYZ   "));
}

// A US key has room for three suffix letters, so K1XYZW searches for "K 1XYZ". The answer shows
// the key and not the callsign as typed.
TEST_F(BookScan, FourthSuffixLetterIsIgnored) {
    fixture.writeBook(CallbookKind::US, record("K 1XYZ"));
    fixture.writeIndex(indexHeader(4096, 1, 8) + "K 1XYZ  ");
    EXPECT_TRUE(fixture.lookup("K1XYZW").starts_with("\nK1XYZ    "));
}

// No book is written here, so an attempt to open one would end the run and not give NOT-FOUND. The
// shown text is upper-cased, loses its hyphen and is padded to six characters; the empty callsign
// therefore shows six blanks and the separating one.
TEST_F(BookScan, UsCallsignWithoutAKeyIsNotFoundWithoutOpeningAnything) {
    const struct {
        std::string_view callsign;
        std::string_view answer;
    } cases[] = {
        {"4X1AB", "4X1AB  NOT-FOUND\n"},  {"K12AB", "K12AB  NOT-FOUND\n"},
        {"KA1B2", "KA1B2  NOT-FOUND\n"},  {"ABC1D", "ABC1D  NOT-FOUND\n"},
        {"", "       NOT-FOUND\n"},       {"4x-1a", "4X1A   NOT-FOUND\n"},
        {"123456", "123456 NOT-FOUND\n"},
    };
    const int opensBefore = fixture.platform.opens();
    for (const auto& c : cases) {
        EXPECT_EQ(fixture.lookup(c.callsign), c.answer) << c.callsign;
    }
    EXPECT_EQ(fixture.platform.opens(), opensBefore);
}

TEST_F(BookScan, AnswerIsCutAtTheReplyTextLimit) {
    fixture.writeBook(CallbookKind::UK, record("G4YAA"));
    ReplyText resultText;
    // 505 characters leave room for 6 more, so the reply stops at 511, and of "G4XYZ NOT-FOUND"
    // only "G4XYZ " is kept.
    resultText.append(std::string(505, '-'));
    appendCallbookAnswer(fixture.texts, resultText, fixture.answer("G4XYZ"), 2026);
    EXPECT_EQ(resultText.view(), std::string(505, '-') + "G4XYZ ");
}

struct AliasChain : ::testing::Test {
    CallbookFixture fixture;
};

// Each target is routed afresh by its own first letter and upper-cased like a typed callsign,
// which is why "w1xyz" leads from the UK book to the US one.
TEST_F(AliasChain, HopIntoAnotherBook) {
    fixture.writeBook(CallbookKind::US, "K 1ABX,G4XYZ\n" + record("W 1XYZ"));
    fixture.writeIndex(indexHeader(4096, 1, 8) + "K 1ABX  ");
    fixture.writeBook(CallbookKind::UK, "G4ABC,w1xyz\n" + record("G4XYZ"));
    EXPECT_TRUE(fixture.lookup("K1ABX").starts_with(std::string(aliasText) + "\nG4XYZ   "));
    EXPECT_TRUE(fixture.lookup("G4ABC").starts_with(std::string(aliasText) + "\nW1XYZ    "));
}

TEST_F(AliasChain, TargetIsCutToSixCharacters) {
    fixture.writeBook(CallbookKind::UK, "G4ABC,K1ABCDEF\n" + std::string("G4ABD,G4ABB\n"));
    fixture.writeBook(CallbookKind::US, record("K 1ABC"));
    fixture.writeIndex(indexHeader(4096, 1, 8) + "K 1ABC  ");
    // K1ABCD: its fourth suffix letter is not part of the key.
    EXPECT_TRUE(fixture.lookup("G4ABC").starts_with(std::string(aliasText) + "\nK1ABC    "));
    // A shorter target ends at the line's newline.
    EXPECT_EQ(fixture.lookup("G4ABD"), std::string(aliasText) + "G4ABB NOT-FOUND\n");
}

// The empty target is treated like an empty typed callsign: it has no US key, so six blanks are
// shown.
TEST_F(AliasChain, EmptyTargetIsNotFound) {
    fixture.writeBook(CallbookKind::UK, "G4ABC,\n");
    EXPECT_EQ(fixture.lookup("G4ABC"), std::string(aliasText) + "       NOT-FOUND\n");
}

// Each hop appends the alias text once. When the limit cuts the chain, neither a record nor
// NOT-FOUND follows, so the reply is just eight copies.
TEST_F(AliasChain, SelfAliasStopsAfterEightHops) {
    fixture.writeBook(CallbookKind::UK, "G4ABC,G4ABC\n");
    EXPECT_EQ(fixture.lookup("G4ABC"), repeated(aliasText, 8));
    EXPECT_EQ(fixture.platform.mostOpenAtOnce(), 1u + 2u)
        << "the texts file, and the books' folder and the book, once";
    fixture.endRun();
    EXPECT_EQ(fixture.platform.openDescriptors(), 1u);
    EXPECT_EQ(fixture.platform.closesOfUnopened(), 0);
}

// The eight hops are counted over the whole chain, not for each book. The second look-up belongs
// to the same run and opens nothing more, so the count of opens covers both.
TEST_F(AliasChain, TwoCycleAcrossBooksStopsAfterEightHops) {
    fixture.writeBook(CallbookKind::UK, "G4ABC,K1ABC\n");
    fixture.writeBook(CallbookKind::US, "K 1ABC,G4ABC\n");
    fixture.writeIndex(indexHeader(4096, 1, 8) + "K 1ABC  ");
    EXPECT_EQ(fixture.lookup("G4ABC"), repeated(aliasText, 8));
    EXPECT_EQ(fixture.lookup("K1ABC"), repeated(aliasText, 8));
    EXPECT_EQ(fixture.platform.opens(), 1 + 4)
        << "the texts file, the books' folder, the two books and the index";
    fixture.endRun();
    EXPECT_EQ(fixture.platform.openDescriptors(), 1u);
    EXPECT_EQ(fixture.platform.closesOfUnopened(), 0);
}

// The lines run from G4AAA,G4AAB to G4AAH,G4AAI, which makes eight hops to the record G4AAI.
TEST_F(AliasChain, ChainOfEightHopsIsFollowedToItsEnd) {
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += "G4AA" + std::string(1, char('A' + i)) + ",G4AA" + char('B' + i) + "\n";
    bytes += record("G4AAI");
    fixture.writeBook(CallbookKind::UK, bytes);
    EXPECT_TRUE(fixture.lookup("G4AAA").starts_with(repeated(aliasText, 8) + "\nG4AAI   "));
    // One alias line more, and the ninth is found where the chain is cut: it appends nothing.
    fixture.writeBook(CallbookKind::UK, "G4AA9,G4AAA\n" + bytes);
    // G4AA9 sorts before G4AAA, so the book stays in order. The hop from G4AA9 is the first and
    // the one from G4AAG the eighth; the line of G4AAH is then the ninth alias line.
    EXPECT_EQ(fixture.lookup("G4AA9"), repeated(aliasText, 8));
}

struct RunEnding : ::testing::Test {
    CallbookFixture fixture;

    // The look-up ends the run; returns the line on standard error it gives for the run to
    // write. The look-up itself writes nothing, and no file but the texts stays open.
    std::string lookupEndingRun(std::string_view callsign, int aliasHops = 0) {
        // The console and diagnostics are checked before the run is ended, so that only the
        // look-up's own output can show there. The message is read after that, so ending the run
        // must leave it in place.
        const CallbookAnswer answer = fixture.answer(callsign);
        EXPECT_EQ(answer.kind, AnswerKind::runEnds);
        EXPECT_EQ(answer.aliasHops, aliasHops);
        EXPECT_EQ(fixture.platform.console + fixture.platform.diagnostics, "");
        fixture.endRun();
        EXPECT_EQ(fixture.platform.openDescriptors(), 1u) << fixture.platform.openPaths();
        EXPECT_EQ(fixture.platform.closesOfUnopened(), 0);
        // The expectation above does not leave the function when it fails. Without an answer that
        // ends the run there is no message to examine, so an empty string makes the caller's
        // comparison fail.
        if (answer.kind != AnswerKind::runEnds) return {};
        EXPECT_EQ(fixture.runEnd.output, RunEnd::Output::diagnostic);
        EXPECT_EQ(fixture.runEnd.exitStatus, 0);
        return std::string(fixture.runEnd.text.view());
    }
};

TEST_F(RunEnding, MissingBook) {
    EXPECT_EQ(lookupEndingRun("G4XYZ"),
              "cbksrv: cannot open callbook /cd/DXBOOKS\\UK.CBK: No such file or directory\n");
    // With the index in place, the book is the only US file missing, so the message must name the
    // book.
    fixture.writeIndex(indexHeader(4096, 1, 8) + "K 1ABC  ");
    EXPECT_EQ(lookupEndingRun("K1ABC"),
              "cbksrv: cannot open callbook /cd/CALLBK\\CALLBKC.DAT: No such file or directory\n");
}

TEST_F(RunEnding, BookPathOverTheLimit) {
    // The UK book's file part has 14 characters: a prefix of 65 makes 79, which fits.
    const std::string fits = "/" + std::string(63, 'c') + "/";
    fixture.settings.cdRoot.assign(fits);
    fixture.platform.put(fits + "DXBOOKS/UK.CBK", record("G4XYZ"));
    EXPECT_EQ(fixture.lookup("G4XYY"), "G4XYY NOT-FOUND\n");

    const std::string tooLong = "/" + std::string(64, 'c') + "/";
    // A book opened in a run is used again by its later look-ups, so the run must end before the
    // new prefix can matter.
    fixture.endRun();
    fixture.settings.cdRoot.assign(tooLong);
    // The book does exist under the long prefix of 66 characters. The path of 80 is refused for
    // its length alone, not for a missing file.
    fixture.platform.put(tooLong + "DXBOOKS/UK.CBK", record("G4XYZ"));
    EXPECT_EQ(lookupEndingRun("G4XYY"),
              "cbksrv: cannot open callbook " + tooLong +
                  "DXBOOKS\\UK.CBK: the path is longer than 79 characters\n");
}

TEST_F(RunEnding, MissingIndex) {
    fixture.writeBook(CallbookKind::US, record("K 1ABC"));
    EXPECT_EQ(lookupEndingRun("K1ABC"),
              "cbksrv: cannot open callbook index /cd/callbk\\callbkc.idx: No such file or "
              "directory\n");
}

TEST_F(RunEnding, ShortIndexHeader) {
    fixture.writeBook(CallbookKind::US, record("K 1ABC"));
    // Keeps 40 of the header's 48 bytes, so the index opens but its header cannot be read whole.
    fixture.writeIndex(indexHeader(4096, 1, 8).substr(0, 40));
    EXPECT_EQ(lookupEndingRun("K1ABC"),
              "cbksrv: cannot read callbook index /cd/callbk\\callbkc.idx: it is shorter than its "
              "48-byte header\n");
}

// G4ABC to G4ABD and G4ABD to K1ABC are the two hops. By then the UK book is open, and the failure
// comes at the US index, so the helper's descriptor check covers books opened earlier in the
// chain.
TEST_F(RunEnding, FailureInANestedLookUpClosesEveryBook) {
    fixture.writeBook(CallbookKind::UK, "G4ABC,G4ABD\nG4ABD,K1ABC\n");
    fixture.writeBook(CallbookKind::US, record("K 1ABC"));
    // The answer counts the alias lines followed before the failure; the reply drops it.
    EXPECT_EQ(lookupEndingRun("G4ABC", 2),
              "cbksrv: cannot open callbook index /cd/callbk\\callbkc.idx: No such file or "
              "directory\n");
}

// Runs the look-up on real files in a temporary folder. There is no fixture, so the test builds
// the context and closes the books itself.
TEST(BooksOnDisk, FoundAndMissingThroughTheSystem) {
    TempFolder folder;
    folder.write("cd/DXBOOKS/UK.CBK", record("G4XYZ"));
    folder.write("texts.txt", lookupTexts);
    FaultPlatform platform;
    ServerSettings settings;
    // The file part is joined directly to this prefix, so the prefix must end with a slash.
    settings.cdRoot.assign((folder.path() / "cd").string() + "/");
    settings.systemDir.assign(folder.path().string());
    const auto files = std::make_unique<CallbookFiles>();
    RunEnd runEnd;
    LookupContext context{platform, settings, *files, runEnd};

    const CallbookAnswer missing = lookupCallsign(context, "G4XYY");
    EXPECT_EQ(missing.kind, AnswerKind::notFound);
    EXPECT_EQ(missing.shownKey.view(), "G4XYY");

    const CallbookAnswer noBook = lookupCallsign(context, "I4XYZ");
    ASSERT_EQ(noBook.kind, AnswerKind::runEnds);
    EXPECT_EQ(runEnd.text.view(), "cbksrv: cannot open callbook " +
                                      std::string(settings.cdRoot.view()) +
                                      "DXBOOKS\\ITALY.CBK: No such file or directory\n");
    EXPECT_EQ(platform.diagnostics, "");
    closeCallbookFiles(*files);
    // Nothing here opens the texts file, so the count falls to zero and not to the one that the
    // fixture's tests expect.
    EXPECT_EQ(platform.openDescriptors(), 0u);
}

}  // namespace
}  // namespace cbk::testing::books
