/*
 * Checks how a server run picks its texts file from the settings file, opens it, and takes single
 * texts or whole blocks out of it with macros replaced. Three fixtures carry the work. The first
 * loads settings bytes and asks which line a language number selects. The second builds on it and
 * goes on to open the file that line names. The third skips the settings file and opens texts
 * bytes directly, so numbering, comments, macros and the reply bound can be checked alone. The
 * fixtures write real files into a temporary folder and record calls and messages through a
 * FaultPlatform.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/run_end.h"
#include "settings/settings_file.h"
#include "settings/texts_file.h"
#include "support/concat.h"
#include "support/fault_platform.h"
#include "support/run_end_text.h"
#include "support/temp_folder.h"

namespace cbk {
namespace {

using namespace std::string_literals;
using testing::concat;
using testing::FaultPlatform;
using testing::TempFolder;

// Exactly four counted lines, so whatever a test appends starts at the fifth, the first that can
// name a texts file. Adding or removing a line here shifts the expected choice of the tests that
// build on it.
const std::string fourSettings = "host.cfg\ncd\\\nhelp.txt\n10\n";

class TextsChoiceTest : public ::testing::Test {
  protected:
    FaultPlatform platform;
    RunEnd end;
    TempFolder folder;
    ServerSettings settings;
    AskingUser user;

    void SetUp() override { settings.settingsPath.assign((folder / "cbksrv.CFG").string()); }

    // Writes the settings file and reads it as a run's start-up does.
    void loadSettingsFile(const std::string& settingsBytes) {
        folder.write("cbksrv.CFG", settingsBytes);
        // Loops load several files into the same settings object, so the count goes back to zero
        // first. Otherwise lines of an earlier case could be taken for lines of this one.
        settings.textsFileLines.count = 0;
        EXPECT_TRUE(loadSettings(platform, settings, (folder / "cbksrv").string(), end))
            << end.text.view();
    }

    struct Choice {
        std::string line;
        TextsChoice choice;
    };

    // The language passes through a cast to eight bits, so cases must stay within 0 to 255; 256
    // would arrive as 0.
    Choice choose(const std::string& settingsBytes, int language) {
        loadSettingsFile(settingsBytes);
        user.language = std::uint8_t(language);
        std::string_view line;
        const TextsChoice choice = chooseTextsFile(settings, user, line);
        // Copying the view into a string keeps the result usable after the next load, whatever
        // storage the view refers to.
        return {std::string(line), choice};
    }
};

TEST_F(TextsChoiceTest, LanguageChoosesItsLineOrTheDefault) {
    // Language 0 takes the fifth counted line and language 1 the sixth. Language 2 has no line and
    // falls back to the fifth, which gives the same text as language 0, so only the choice value
    // tells the two apart. The chosen line has lost its leading blanks but keeps its comment and
    // line end; cleaning comes later, when the file is opened.
    const std::string bytes = fourSettings + "  english.txt  ; English\ngerman.txt\n";
    struct Case {
        int language;
        const char* line;
        TextsChoice choice;
    };
    const Case cases[] = {
        {0, "english.txt  ; English\n", TextsChoice::languageLine},
        {1, "german.txt\n", TextsChoice::languageLine},
        {2, "english.txt  ; English\n", TextsChoice::defaultLine},
        {127, "english.txt  ; English\n", TextsChoice::defaultLine},
        {200, "english.txt  ; English\n", TextsChoice::defaultLine},
        {255, "english.txt  ; English\n", TextsChoice::defaultLine},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.language);
        const Choice chosen = choose(bytes, test.language);
        EXPECT_EQ(chosen.line, test.line);
        EXPECT_EQ(chosen.choice, test.choice);
    }
}

TEST_F(TextsChoiceTest, CountsLinesByItsOwnRule) {
    struct Case {
        const char* name;
        std::string bytes;
        int language;
        std::string line;
    };
    // Most cases ask for language 1, the sixth counted line, so a wrongly counted line shows up as
    // T0 instead of T1. A leading tab is not treated as a blank: "\t; comment" is counted as the
    // fifth line, which moves T0 to the sixth. In the case of 255 bytes the run of x fills one
    // piece and is the fifth line, so the "T1" right behind it becomes the sixth without a line
    // break between them.
    const Case cases[] = {
        {"blanks and a comment are not counted", fourSettings + "   ; comment\nT0\nT1\n", 1,
         "T1\n"},
        {"blanks and a hash are not counted", fourSettings + "  # comment\nT0\nT1\n", 1, "T1\n"},
        {"blank lines are not counted", fourSettings + "\n   \nT0\nT1\n", 1, "T1\n"},
        {"a tab and a comment are counted", fourSettings + "\t; comment\nT0\nT1\n", 1, "T0\n"},
        {"a tab and a comment can be chosen", fourSettings + "\t; comment\nT0\nT1\n", 0,
         "\t; comment\n"},
        {"comments among the settings", "; head\nhost\n\ncd\n# x\nhelp\n10 ; most\nT0\nT1\n", 1,
         "T1\n"},
        {"the rest of a line of 255 bytes is a line of its own",
         fourSettings + std::string(255, 'x') + "T1\nT2\n", 1, "T1\n"},
        {"carriage returns are dropped", "h\r\nc\r\nh\r\n1\r\nT0\r\nT1\r\n", 1, "T1\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(choose(test.bytes, test.language).line, test.line);
    }
}

TEST_F(TextsChoiceTest, FewerThanFiveCountedLinesNameNoTextsFile) {
    const Choice chosen = choose(fourSettings + "; no texts\n", 0);
    EXPECT_EQ(chosen.choice, TextsChoice::noneNamed);
}

// Nothing is loaded here, so the settings hold no texts lines. The choice must then report
// noneNamed from memory alone, without a single platform call.
TEST_F(TextsChoiceTest, TheChoiceReadsNoFile) {
    std::string_view line;
    EXPECT_EQ(chooseTextsFile(settings, user, line), TextsChoice::noneNamed);
    EXPECT_TRUE(platform.calls().empty());
}

TEST_F(TextsChoiceTest, LanguagesUpTo127CanBeNamed) {
    std::string bytes = fourSettings;
    // The file names 130 texts files, T0 to T129, so languages 128 and 129 do have a line of their
    // own. Language 127 still gets T127, while 128 gets T0: the bound lies in the number of lines
    // that can be chosen, not in the length of the file.
    for (int language = 0; language < 130; ++language)
        bytes += concat("T", std::to_string(language), "\n");
    for (const int language : {0, 1, 126, 127, 128, 200}) {
        SCOPED_TRACE(language);
        const Choice chosen = choose(bytes, language);
        EXPECT_EQ(chosen.line, language <= 127 ? concat("T", std::to_string(language), "\n")
                                               : std::string("T0\n"));
    }
}

class OpenTextsTest : public TextsChoiceTest {
  protected:
    TextsFile texts;
    // Tests here may end with the file open or never opened, so the close has to be harmless in
    // both states.
    void TearDown() override { platform::closeTextFile(texts.file); }

    void writeSettings(const std::string& textsLine) { loadSettingsFile(fourSettings + textsLine); }
};

TEST_F(OpenTextsTest, TheChosenLineIsCleanedIntoThePath) {
    folder.write("Texts/English.Txt", "Hello\n");
    // The line carries everything cleaning must remove: leading blanks, a control byte, blanks
    // before the comment, and the comment itself. The path is also written in lower case while the
    // file on disk is Texts/English.Txt, so opening succeeds only if the name is matched without
    // regard to case.
    writeSettings("  \x01" + (folder / "texts/english.txt").string() + "   ; English texts\n");
    EXPECT_TRUE(openTextsFile(platform, settings, user, texts, end)) << end.text.view();
    ASSERT_TRUE(platform::isOpen(texts.file));
    ReplyText reply;
    appendText(texts, reply, 1);
    EXPECT_EQ(reply.view(), "Hello ");
}

TEST_F(OpenTextsTest, AMissingTextsFileEndsTheRunNamingTheCleanedPath) {
    const std::string path = (folder / "texts/none.txt").string();
    writeSettings(path + "  ; comment\n");
    EXPECT_EQ(testing::consoleText(openTextsFile(platform, settings, user, texts, end), end),
              "Cannot open " + path);
    // The message is handed back through the run's end and not printed on the spot, so the
    // platform's console stays empty.
    EXPECT_EQ(platform.console, "");
}

// A texts file that is no regular file (a device that never ends, a FIFO that would hold the
// open) is not read: the run ends as it does without one.
TEST_F(OpenTextsTest, ATextsFileThatIsNoRegularFileEndsTheRunAsAMissingOneDoes) {
    std::filesystem::create_directories(folder / "texts");
    std::filesystem::create_symlink("/dev/zero", folder / "texts/zero.txt");
    ASSERT_EQ(::mkfifo((folder / "texts/fifo.txt").c_str(), 0600), 0);
    for (const char* name : {"zero.txt", "fifo.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = (folder / "texts" / name).string();
        writeSettings(path + "\n");
        EXPECT_EQ(testing::consoleText(openTextsFile(platform, settings, user, texts, end), end),
                  "Cannot open " + path);
        EXPECT_EQ(platform.console, "");
    }
}

TEST_F(OpenTextsTest, ATextsPathOverTheLimitIsRefusedWhole) {
    // The filler makes the path 87 characters long whatever the temporary folder is called: with a
    // folder of 20 characters it is 20 + 1 + 60 + 6. The folder's own path must be shorter than 80
    // characters, or the unsigned subtraction breaks down. The file really exists, so the refusal
    // comes from the length, and the message shows the path uncut.
    const std::string relative = std::string(80 - folder.path().string().size(), 't') + "/x.txt";
    folder.write(relative, "Hello\n");
    const std::string path = (folder / relative).string();
    writeSettings(path + "\n");
    EXPECT_EQ(testing::consoleText(openTextsFile(platform, settings, user, texts, end), end),
              "Cannot open " + path);
}

TEST_F(OpenTextsTest, NoLineNamingATextsFileEndsTheRunNamingTheSettingsFile) {
    writeSettings("; no texts file\n");
    EXPECT_EQ(testing::consoleText(openTextsFile(platform, settings, user, texts, end), end),
              "No texts file is named in " + std::string(settings.settingsPath.view()) + "\n");
}

// A texts file is read as far as textsFileReadLimit: the texts past it are not there, and the
// stop is told once a run, however often the file is read to the limit. A file far longer,
// of zero bytes (sparse: one block of empty texts), ends there too.
TEST_F(OpenTextsTest, NothingPastTheReadLimitIsReadAndTheStopIsToldOnce) {
    const std::string path = (folder / "texts.txt").string();
    std::string commentLines;
    // Two bytes are added at a time until the limit is reached, so "Hello" starts at or past it
    // and must not be found as text 1.
    while (commentLines.size() < std::size_t(textsFileReadLimit))
        commentLines += "#\n";
    struct Case {
        const char* name;
        std::string bytes;  // empty: zero bytes, far more than the read limit
        std::string firstText;
        std::string firstBlock;
    };
    const Case cases[] = {
        {"texts after comment lines that run to the limit", commentLines + "Hello\n", "", ""},
        {"a file of zero bytes far longer", "", " ", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(path);
        folder.write("texts.txt", test.bytes);
        // Growing the empty file gives 64 times the limit in zero bytes without writing them. Its
        // first text is empty yet present, so it still gets the closing blank, whereas text 1 of
        // the other case does not exist and adds nothing.
        if (test.bytes.empty())
            std::filesystem::resize_file(path, std::uintmax_t(64) * textsFileReadLimit);
        writeSettings(path + "\n");
        platform.forgetCalls();
        platform.diagnostics.clear();
        TextsFile opened;
        ASSERT_TRUE(openTextsFile(platform, settings, user, opened, end)) << end.text.view();
        // Both rounds run into the limit for the text and again for the block, yet the diagnostics
        // checked after the loop must hold one stop line.
        for (int ask = 0; ask < 2; ++ask) {
            ReplyText text;
            appendText(opened, text, 1);
            EXPECT_EQ(text.view(), test.firstText);
            ReplyText block;
            appendTextBlock(opened, block, 1);
            EXPECT_EQ(block.view(), test.firstBlock);
        }
        // TearDown closes only the fixture's own texts file, so this local one is closed by hand.
        platform::closeTextFile(opened.file);
        EXPECT_EQ(platform.diagnostics, "cbksrv: stopped reading the texts file " + path +
                                            ": it is longer than " +
                                            std::to_string(textsFileReadLimit) + " bytes\n");
    }
}

// The texts file of the worked example: comments, two runs of text lines and a blank line.
const std::string exampleTexts =
    "# comment\n"
    "A1\n"
    "A2 ; comment\n"
    "; comment\n"
    "B1\n"
    "\n"
    "B3\n"
    "# comment\n"
    "# comment\n"
    "C1\n";

class TextsTest : public ::testing::Test {
  protected:
    FaultPlatform platform;
    RunEnd end;
    TempFolder folder;
    ServerSettings settings;
    AskingUser user;
    TextsFile texts;

    void SetUp() override {
        user.firstName.assign("John");
        settings.bbsCall.assign("N0BBS");
        user.callsign.assign("K1ABC");
        settings.hostTextV.assign("HostV");
        settings.hostTextC.assign("HostC");
        // These are pointers to the fixture's members, so a test that changes a setting or the
        // user after SetUp sees the change in the next text it asks for.
        texts.settings = &settings;
        texts.user = &user;
    }
    void TearDown() override { platform::closeTextFile(texts.file); }

    void open(const std::string& bytes) {
        platform::closeTextFile(texts.file);
        texts.places = TextsPlaces{};  // another file: its texts are placed anew
        folder.write("texts.txt", bytes);
        ASSERT_TRUE(platform::openTextFile(texts.file, platform, (folder / "texts.txt").string()));
    }
    std::string text(int number) {
        ReplyText reply;
        appendText(texts, reply, number);
        return std::string(reply.view());
    }
    std::string block(int number) {
        ReplyText reply;
        appendTextBlock(texts, reply, number);
        return std::string(reply.view());
    }
    std::string expanded(std::string_view line) {
        ReplyText reply;
        expandMacros(settings, user, reply, line);
        return std::string(reply.view());
    }
};

struct NumberedCase {
    int number;
    std::string expected;
};

TEST_F(TextsTest, SingleLineTextsOfTheWorkedExample) {
    open(exampleTexts);
    // A text is cut at its comment sign and then gets one blank: "A2 ; comment" becomes "A2 " and
    // then "A2  ". The empty line between B1 and B3 counts as text 4. Numbers below 1 or past the
    // last text add nothing, not even the blank, and asking for 2 again at the end shows that the
    // order of requests does not matter.
    const NumberedCase cases[] = {
        {1, "A1 "}, {2, "A2  "}, {3, "B1 "}, {4, " "}, {5, "B3 "},
        {6, "C1 "}, {7, ""},     {0, ""},    {-1, ""}, {2, "A2  "},
    };
    for (const NumberedCase& test : cases) {
        SCOPED_TRACE(test.number);
        EXPECT_EQ(text(test.number), test.expected);
    }
}

TEST_F(TextsTest, TextBlocksOfTheWorkedExample) {
    open(exampleTexts);
    // Comment lines separate blocks, and several in a row make one separation, so C1 is block 3
    // and the opening comment creates no empty block. An empty line stays inside its block. Unlike
    // single texts, block lines keep a trailing "; comment".
    const NumberedCase cases[] = {
        {1, "A1\nA2 ; comment\n"}, {2, "B1\n\nB3\n"}, {3, "C1\n"}, {4, ""}, {0, ""}, {-1, ""},
        {1, "A1\nA2 ; comment\n"},
    };
    for (const NumberedCase& test : cases) {
        SCOPED_TRACE(test.number);
        EXPECT_EQ(block(test.number), test.expected);
    }
}

TEST_F(TextsTest, AppendingGoesAfterWhatTheBufferHolds) {
    open(exampleTexts);
    ReplyText reply;
    reply.append("X");
    appendText(texts, reply, 1);
    appendTextBlock(texts, reply, 3);
    appendText(texts, reply, 7);
    EXPECT_EQ(reply.view(), "XA1 C1\n");
}

TEST_F(TextsTest, ALineThatBeginsWithABlankIsNeverAComment) {
    // Only a sign in the first column makes a comment line. " #x" is therefore text 2, cut at its
    // sign to one blank and then given the closing one, while ";c" is skipped and splits the
    // blocks.
    open("A1\n #x\n ;y\n;c\nB1\n");
    EXPECT_EQ(text(2), "  ");
    EXPECT_EQ(text(3), "  ");
    EXPECT_EQ(text(4), "B1 ");
    EXPECT_EQ(block(1), "A1\n #x\n ;y\n");
    EXPECT_EQ(block(2), "B1\n");
}

TEST_F(TextsTest, LongLinesAreReadInPiecesOf255Bytes) {
    // The 256 x fill one piece of 255 and leave "x" as text 2, though a block joins both pieces
    // again. After the 255 z the remainder starts with "#", so it counts as a comment line: it
    // ends block 2, which therefore has no line end.
    open(std::string(256, 'x') + "\nY\n;\n" + std::string(255, 'z') + "#rest\nW\n");
    EXPECT_EQ(text(1), std::string(255, 'x') + " ");
    EXPECT_EQ(text(2), "x ");
    EXPECT_EQ(text(3), "Y ");
    EXPECT_EQ(text(4), std::string(255, 'z') + " ");
    EXPECT_EQ(text(5), "W ");  // the rest began with "#": a comment
    EXPECT_EQ(block(1), std::string(256, 'x') + "\nY\n");
    EXPECT_EQ(block(2), std::string(255, 'z'));
    EXPECT_EQ(block(3), "W\n");
}

// A run places the texts at its first one and reads each from its place: texts and blocks in
// any order and again give what reading the file through gives, those past the places' table
// included, and a file of more than one read ahead as well.
TEST_F(TextsTest, EachTextIsFoundWhereverItStandsAndHoweverOftenItIsAsked) {
    const std::string filler(50, '-');
    std::string bytes;
    for (int block = 1; block <= 40; ++block) {
        bytes += concat("# block ", std::to_string(block), "\n");
        for (int line = 1; line <= 2; ++line)
            bytes += concat("T", std::to_string(block), ".", std::to_string(line), filler, "\n");
    }
    ASSERT_GT(bytes.size(), platform::TextFile::readAheadSize);
    open(bytes);
    for (const int number : {80, 1, 64, 65, 2, 79, 81, 80}) {
        SCOPED_TRACE(number);
        const int block = (number + 1) / 2, line = 2 - number % 2;
        EXPECT_EQ(text(number), number > 80 ? std::string()
                                            : "T" + std::to_string(block) + "." +
                                                  std::to_string(line) + filler + " ");
    }
    for (const int number : {40, 1, 32, 33, 41, 40}) {
        SCOPED_TRACE(number);
        const std::string name = "T" + std::to_string(number);
        EXPECT_EQ(block(number), number > 40
                                     ? std::string()
                                     : name + ".1" + filler + "\n" + name + ".2" + filler + "\n");
    }
}

// Once the places' tables are full, the walk that places the texts reads no further.
TEST_F(TextsTest, ThePlacingWalkStopsOnceBothTablesAreFull) {
    std::string bytes;
    // One block more than the table holds makes sure both tables fill up before the long tail
    // begins.
    for (int block = 1; block <= TextsPlaces::mostBlocks + 1; ++block)
        bytes += concat("#\nT", std::to_string(block), ".1\nT", std::to_string(block), ".2\n");
    const std::size_t placed = bytes.size();
    for (int line = 0; line < 10000; ++line)
        bytes += "a text line that no reply asks for\n";
    open(bytes);
    EXPECT_EQ(text(1), "T1.1 ");
    EXPECT_EQ(text(TextsPlaces::mostTexts), "T32.2 ");
    EXPECT_EQ(block(TextsPlaces::mostBlocks), "T32.1\nT32.2\n");
    // The part that fills the tables must fit into one read ahead. Only then does a count of one
    // read prove that the walk stopped before the tail.
    ASSERT_LT(placed, platform::TextFile::readAheadSize);
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::read), 1u);
    // A text past the tables is still found, by a walk of its own.
    EXPECT_EQ(text(TextsPlaces::mostTexts + 1), "T33.1 ");
}

TEST_F(TextsTest, CarriageReturnsAndByte26) {
    // Carriage returns vanish, and byte 26 ends the file, so A3 is no text. The literal is split
    // after \x1a because the A and 3 would otherwise be read as further hex digits.
    open(
        "A1\r\nA2\r\n\x1a"
        "A3\n");
    EXPECT_EQ(text(2), "A2 ");
    EXPECT_EQ(text(3), "");
    EXPECT_EQ(block(1), "A1\nA2\n");
}

TEST_F(TextsTest, MacrosAreReplacedByTheirValues) {
    struct Case {
        std::string line;
        std::string expected;
    };
    // Pairs are consumed from left to right: "$$U" yields "$" and then a plain U, and in "$$$" the
    // last sign has no partner and is dropped. A line end after "$" is swallowed with it, which
    // joins L1 and L2. A zero byte ends the line, even as the second half of a pair; the s suffix
    // keeps such bytes in the test strings.
    const Case cases[] = {
        {"$U", "K1ABC"},      {"$I $O $U $V $c", "John N0BBS K1ABC HostV HostC"},
        {"$$", "$"},          {"$$U", "$U"},
        {"$$$", "$"},         {"a$Wb", "a\nb"},
        {"$i$C$x$u$ $1", ""},  // case matters; other characters drop the pair
        {"ab$", "ab"},        {"$", ""},
        {"L1$\nL2", "L1L2"},  {"\xe9$O\xe9", "\xe9N0BBS\xe9"},
        {"$\xe9x", "x"},      {"ab\0cd"s, "ab"},
        {"ab$\0U"s, "ab"},    {"no macros", "no macros"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        EXPECT_EQ(expanded(test.line), test.expected);
    }
}

TEST_F(TextsTest, InsertedValuesAreNotExpandedAgain) {
    user.firstName.assign("$U$$");
    settings.hostTextC.assign("$W");
    EXPECT_EQ(expanded("$I $c"), "$U$$ $W");
}

TEST_F(TextsTest, AnUnreadUserRecordInsertsNothing) {
    user.firstName.clear();
    user.callsign.clear();
    EXPECT_EQ(expanded("Hello $I ($U)"), "Hello  ()");
}

TEST_F(TextsTest, MacrosInTextsAndBlocks) {
    // The comment is cut before macros are replaced: in "AB$;comment" the pair "$;" would
    // otherwise vanish and leave "ABcomment". In block 2 the "$" at the line end swallows the
    // break, so two lines of the file become one line of the reply.
    open("Title for $I$\nAB$;comment\nA$WB\n;\nHello $U $\nfrom $O\n");
    EXPECT_EQ(text(1), "Title for John ");
    EXPECT_EQ(text(2), "AB ");
    EXPECT_EQ(text(3), "A\nB ");
    EXPECT_EQ(block(2), "Hello K1ABC from N0BBS\n");
}

TEST_F(TextsTest, ReplyTextIsBoundAt511Characters) {
    settings.hostTextV.assign(std::string(80, 'v'));
    // Seven values of 80 characters would give 560, so the text fills all 511 places and its
    // closing blank finds no room. In the block, two lines with their ends take 502 characters,
    // which leaves 9 of the third. Both times the cut flag records the loss.
    open("$V$V$V$V$V$V$V\n;\n" + std::string(250, 'b') + "\n" + std::string(250, 'b') + "\n" +
         std::string(250, 'b') + "\n");
    ReplyText reply;
    appendText(texts, reply, 1);
    EXPECT_EQ(reply.view(), std::string(511, 'v'));
    EXPECT_TRUE(reply.cut);
    reply.clear();
    appendTextBlock(texts, reply, 2);
    EXPECT_EQ(reply.length, 511u);
    EXPECT_EQ(reply.view(),
              (std::string(250, 'b') + "\n" + std::string(250, 'b') + "\n" + std::string(250, 'b'))
                  .substr(0, 511));
    EXPECT_TRUE(reply.cut);
}

}  // namespace
}  // namespace cbk
