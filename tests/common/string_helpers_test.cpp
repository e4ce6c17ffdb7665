/*
 * Checks the text helpers mainly against tables of input and expected output, with a trace that
 * shows which row failed. The cutting, trimming and parsing helpers are called on a string and
 * their result is compared, while squeezeCallsign and appendOutsideText change a TextBuffer in
 * place, so their tests fill a buffer first and look at its view afterwards. The rows fix the
 * edges where the helpers differ from one another: which marks end a text, which leading bytes are
 * dropped and which blanks survive.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/string_helpers.h"

namespace cbk {
namespace {

using namespace std::string_literals;

// Both members are std::string because some rows hold a NUL inside the text, as in "val\0ue"s; a
// plain character pointer would end there and the row would no longer test the NUL.
struct RuleCase {
    std::string source;
    std::string expected;
};

// A blank, byte 21 or a NUL stops the skipping in front, so "  D:\\" keeps its blanks and
// "\0value" comes out empty. In "\t; only a comment" the tab is skipped, the ";" then ends the
// text at once, and nothing is left.
TEST(CleanLine, SkipsControlAndHighBytesInFrontCutsAtTheFirstEndMarkAndTrimsBlanks) {
    const RuleCase cases[] = {
        {"D:\\CALLBOOK\\", "D:\\CALLBOOK\\"},
        {"D:\\   ; comment", "D:\\"},
        {"  D:\\", "  D:\\"},  // leading blanks stay
        {"\t\r\n\x01\x14X", "X"},
        {"\x15X", "\x15X"},  // 21 is not skipped
        {"\x80\xff\xe9X", "X"},
        {"\t\x80\tX", "X"},
        {"X\xe9 ", "X\xe9"},  // high bytes inside stay
        {"value # comment", "value"},
        {"value\nmore", "value"},
        {"val\0ue"s, "val"},
        {"\0value"s, ""},
        {"value\t", "value\t"},  // only blanks are trimmed
        {"value \t ", "value \t"},
        {"    ", ""},
        {"\t; only a comment", ""},
        {"", ""},
    };
    for (const RuleCase& test : cases) {
        SCOPED_TRACE(test.source);
        EXPECT_EQ(cleanLine(test.source), test.expected);
    }
}

// The tab and the high byte are skipped, so the kept text begins two bytes into the same buffer it
// is then assigned to. The assignment has to cope with that overlap, and a shorter result must not
// set the cut flag.
TEST(CleanLine, CanBeStoredBackIntoItsOwnBuffer) {
    TextBuffer<32> line;
    line.assign("\t\x90  K1ABC G4XYZ  ;x");
    line.assign(cleanLine(line.view()));
    EXPECT_EQ(line.view(), "  K1ABC G4XYZ");
    EXPECT_FALSE(line.cut);
}

// Unlike cleanLine, this neither skips leading bytes nor trims: the tab in front and the blanks
// before a mark stay. With two marks the earlier one decides, whichever it is.
TEST(CutComment, CutsAtTheFirstEndMarkAndKeepsEverythingElse) {
    const RuleCase cases[] = {
        {"  text  ; comment", "  text  "},
        {"E:\\BBS\\SYSTEM\\ ; comment", "E:\\BBS\\SYSTEM\\ "},
        {"a#b;c", "a"},
        {"a;b#c", "a"},
        {"line\n", "line"},
        {"li\0ne"s, "li"},
        {"\ttabbed", "\ttabbed"},
        {"# all comment", ""},
        {"no marks", "no marks"},
        {"", ""},
    };
    for (const RuleCase& test : cases) {
        SCOPED_TRACE(test.source);
        EXPECT_EQ(cutComment(test.source), test.expected);
    }
}

// Only the newline counts here; a ";" is ordinary text and stays.
TEST(CutAtNewline, EndsTheTextAtItsFirstNewline) {
    const RuleCase cases[] = {
        {"K1ABC\n", "K1ABC"}, {"K1ABC", "K1ABC"}, {"a\nb\n", "a"},
        {"\n", ""},           {"a;b\n", "a;b"},   {"", ""},
    };
    for (const RuleCase& test : cases) {
        SCOPED_TRACE(test.source);
        EXPECT_EQ(cutAtNewline(test.source), test.expected);
    }
}

TEST(TrimTrailingBlanks, RemovesBlanksOnlyAtTheEnd) {
    const RuleCase cases[] = {
        {"K1ABC ", "K1ABC"},
        {"K1ABC   ", "K1ABC"},
        {"  K1ABC", "  K1ABC"},
        {"K1ABC\t", "K1ABC\t"},
        {"K1ABC \t ", "K1ABC \t"},
        {"K1ABC\n ", "K1ABC\n"},
        {"   ", ""},
        {"", ""},
    };
    for (const RuleCase& test : cases) {
        SCOPED_TRACE(test.source);
        EXPECT_EQ(trimTrailingBlanks(test.source), test.expected);
    }
}

// The places freed by dropped characters are filled with blanks at the end: "G 4-X Y" has seven
// characters, four are kept, and three blanks follow.
TEST(SqueezeCallsign, MovesLettersAndDigitsForwardAndKeepsTheLength) {
    const RuleCase cases[] = {
        {"K 1ABX", "K1ABX "}, {"K1ABC ", "K1ABC "},
        {"K1ABC", "K1ABC"},   {"G 4-X Y", "G4XY   "},
        {"\xe9K1A", "K1A "},  // a high byte is no letter
        {"--", "  "},         {"", ""},
    };
    for (const RuleCase& test : cases) {
        SCOPED_TRACE(test.source);
        TextBuffer<16> text;
        text.assign(test.source);
        squeezeCallsign(text);
        EXPECT_EQ(text.view(), test.expected);
        // The view alone would not show a lost terminator, so the byte just past the length is
        // checked as well.
        EXPECT_EQ(text.c_str()[text.length], '\0');
    }
}

struct NumberCase {
    std::string text;
    std::int32_t expected;
};

// Reading stops at the first character that does not fit, and without digits the result is 0.
// Larger values keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, and 2147483648 is 2^31
// and gives INT32_MIN.
TEST(ParseDecimal, ReadsLikeTheCLibraryAndWrapsAt32Bits) {
    const NumberCase cases[] = {
        {"12", 12},
        {"12 ; comment", 12},
        {"  \t\n\v\f\r7", 7},
        {"+5", 5},
        {"-1", -1},
        {"007", 7},
        {"12abc", 12},
        {"1 2", 1},
        {"abc", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MIN},
        {"4294967297", 1},
        {"-4294967295", 1},
        {"70000", 70000},
    };
    for (const NumberCase& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(parseDecimal(test.text), test.expected);
    }
}

// A value that others fill, appended after what the text holds: the "/EX" rule is judged on the
// line as built, at its start and at each place where a reader in pieces of 79 characters
// begins a piece.
TEST(AppendOutsideText, NoLineNorPieceBeginsWithTheEndOfMessage) {
    struct Case {
        const char* name;
        std::string before;
        std::string value;
        bool keepNewline;
        std::string expected;
    };
    // Pieces begin at offsets 0, 79 and 158 of a line. After 79 columns a value therefore starts
    // on an edge, and after 78 its second character does. In the row that spans two pieces, the
    // blank goes in at 79, "/EX" takes 80 to 82 and the 75 letters end at 157, so "/ex" lands on
    // 158 and needs a blank too.
    const std::string columns78(78, '.');
    const std::string columns79(79, '.');
    const Case cases[] = {
        {"a value at a line's start", "", "/EX", false, " /EX"},
        {"in any case", "x\n", "/eXit", false, "x\n /eXit"},
        {"inside a line it stays", "x", "/EX", false, "x/EX"},
        {"a value completes what is before it", "/", "EX8ABC", false, " /EX8ABC"},
        {"after the sysop's \"/E\"", "ab\n/E", "X", false, "ab\n /EX"},
        {"a line already begun otherwise", "/E ", "X", false, "/E X"},
        {"\"/EX\" before the value is not the value's", "/EX", "Y", false, "/EXY"},
        {"at column 80, where the second piece begins", columns79, "/EX", false,
         columns79 + " /EX"},
        {"the value reaches the second piece", columns78, "x/EX", false, columns78 + "x /EX"},
        {"column 81 is inside a piece", columns79 + ".", "/EX", false, columns79 + "./EX"},
        {"the third piece", columns79 + columns79, "/EX", false, columns79 + columns79 + " /EX"},
        // The blank before the first "/EX" moves the second to where the third piece begins.
        {"a value that spans two pieces", std::string(70, '.'),
         std::string(9, 'x') + "/EX" + std::string(75, 'y') + "/ex", false,
         std::string(70, '.') + std::string(9, 'x') + " /EX" + std::string(75, 'y') + " /ex"},
        {"a line begun inside the value", "", "ab\n/EX\n", true, "ab\n /EX\n"},
        {"control characters first become blanks", "", "\x01/EX", false, " /EX"},
        {"a control character between", "/",
         "\x07"
         "EX",
         false, "/ EX"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TextBuffer<512> text;
        text.assign(test.before);
        appendOutsideText(text, test.value, test.keepNewline);
        EXPECT_EQ(text.view(), test.expected);
    }
}

// The buffer has room for five characters and the terminator. "/EX12" would just fill it, but the
// blank in front pushes the "2" out, and that loss has to show in the cut flag.
TEST(AppendOutsideText, AFullTextGivesUpItsLastCharacterForTheBlank) {
    TextBuffer<6> text;
    text.assign("/");
    appendOutsideText(text, "EX12");
    EXPECT_EQ(text.view(), " /EX1");
    EXPECT_TRUE(text.cut);
}

}  // namespace
}  // namespace cbk
