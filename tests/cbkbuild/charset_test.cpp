#include "cbkbuild/charset.h"

#include "cbkbuild/book_lines.h"
#include "cbkbuild/record_line_writer.h"
#include "cbkbuild/tool_support.h"

#include <gtest/gtest.h>

#include <string>

namespace cbkbuild {
namespace {

// Bytes that are not well-formed UTF-8 are each the Latin-1 character they are; well-formed
// sequences stay as they are.
TEST(Charset, Utf8IsWrittenWellFormedWhateverTheInput) {
    const struct {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain ASCII", "MAIN ST", "MAIN ST"},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xbb",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xbb"},
        {"the last code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"a Latin-1 letter", "JOS\xc9", "JOS\xc3\x89"},
        {"a five-byte form", "\xf8\xa1\xa1\xa1\xa1", "\xc3\xb8\xc2\xa1\xc2\xa1\xc2\xa1\xc2\xa1"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
        {"an overlong slash", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
        {"an overlong three-byte form", "\xe0\x80\xaf", "\xc3\xa0\xc2\x80\xc2\xaf"},
        {"an overlong four-byte form", "\xf0\x8f\xbf\xbf", "\xc3\xb0\xc2\x8f\xc2\xbf\xc2\xbf"},
        {"a surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
        {"a stray continuation byte",
         "A\x80"
         "B",
         "A\xc2\x80"
         "B"},
        {"a sequence cut off at the end", "A\xe2\x82", "A\xc3\xa2\xc2\x82"},
        {"a sequence cut off by ASCII",
         "\xe2\x82"
         "A",
         "\xc3\xa2\xc2\x82"
         "A"},
        {"bytes FE and FF", "\xfe\xff", "\xc3\xbe\xc3\xbf"},
    };
    TextConverter converter(Charset::utf8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(validUtf8(c.in), c.out);
        EXPECT_EQ(converter.convert(c.in), c.out);
        EXPECT_TRUE(isValidUtf8(c.out));
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.out);
    }
}

// Every byte value, alone and after each lead byte, comes out well-formed.
TEST(Charset, EveryPairOfBytesGivesWellFormedUtf8) {
    TextConverter converter(Charset::utf8);
    for (int lead = 0x80; lead < 0x100; ++lead) {
        for (int next = 0; next < 0x100; ++next) {
            const std::string in{char(lead), char(next), '\x80', '\x80'};
            ASSERT_TRUE(isValidUtf8(converter.convert(in))) << lead << " " << next;
        }
    }
}

TEST(Charset, BytesThatAreNotUtf8AreLatin1InTheOtherCharsets) {
    const struct {
        Charset charset;
        std::string out;
    } cases[] = {
        {Charset::ascii, "JOSE o"},
        {Charset::latin1, "JOS\xc9 \xf8"},
        {Charset::cp437, "JOS\x90 o"},  // no ø in code page 437
    };
    for (const auto& c : cases) {
        TextConverter converter(c.charset);
        EXPECT_EQ(converter.convert("JOS\xc9 \xf8"), c.out);
    }
}

// The server's control characters are so in every charset; the C1 controls U+0080 to U+009F
// only in Latin-1 (one byte) and UTF-8 (C2 and a byte 80 to 9F). Code page 437 has letters in
// bytes 80 to 9F, and ASCII has no bytes there.
TEST(Charset, ControlCharactersHangOnTheCharset) {
    constexpr Charset all[] = {Charset::ascii, Charset::utf8, Charset::latin1, Charset::cp437};
    const struct {
        const char* what;
        std::string text;
        std::size_t ascii, utf8, latin1, cp437;  // the control character's bytes, or 0
    } cases[] = {
        {"ESC", "\x1b[", 1, 1, 1, 1},
        {"byte 26", "\x1a", 1, 1, 1, 1},
        {"DEL", "\x7f", 1, 1, 1, 1},
        {"a blank", " ", 0, 0, 0, 0},
        {"byte 80, C1's first", "\x80", 0, 0, 1, 0},
        {"byte 9B, CSI", "\x9b[2J", 0, 0, 1, 0},
        {"byte 9F, C1's last", "\x9f", 0, 0, 1, 0},
        {"byte A0, no break space", "\xa0", 0, 0, 0, 0},
        {"U+0080", "\xc2\x80", 0, 2, 0, 0},
        {"U+009B, CSI",
         "\xc2\x9b"
         "2J",
         0, 2, 0, 0},
        {"U+009F", "\xc2\x9f", 0, 2, 0, 0},
        {"U+00A0", "\xc2\xa0", 0, 0, 0, 0},
        {"U+00C5, a letter ending in 85", "\xc3\x85", 0, 0, 0, 0},
        {"a lead byte C2 cut off", "\xc2", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t expected[] = {c.ascii, c.utf8, c.latin1, c.cp437};
        for (std::size_t i = 0; i < std::size(all); ++i) {
            SCOPED_TRACE(charsetName(all[i]));
            EXPECT_EQ(controlCharacterLength(c.text, all[i]), expected[i]);
        }
    }
}

// Converted and cleaned as the builds clean a field: a C1 control is one blank in the charsets
// that have it, a "?" in those that do not, and a letter of code page 437 stays.
TEST(Charset, C1ControlsAreCleanedAsTheCharsetHasThem) {
    const std::string field =
        "\xc2\x85"
        "A\xc2\x9b"
        "2J, B\x9b"
        "C\xc3\xbc\xc2\x9f";
    const struct {
        Charset charset;
        std::string cleaned;
        bool held;
    } cases[] = {
        {Charset::ascii, "?A?2J  B?Cu?", false},
        {Charset::cp437, "?A?2J  B?C\x81?", false},
        {Charset::latin1, "A 2J  B C\xfc", true},
        {Charset::utf8, "A 2J  B C\xc3\xbc", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(charsetName(c.charset));
        TextConverter converter(c.charset);
        const std::string converted = converter.convert(field);
        EXPECT_EQ(holdsControlCharacter(converted, c.charset), c.held);
        EXPECT_EQ(cleanValue(converted, c.charset), c.cleaned);
        EXPECT_FALSE(holdsControlCharacter(cleanValue(converted, c.charset), c.charset));
    }
    EXPECT_EQ(controlsAsBlanks("A\xc2\x9b"
                               "2J\x1b",
                               Charset::utf8),
              "A 2J ");
    EXPECT_EQ(controlsAsBlanks("A\x9b\x1b", Charset::latin1), "A  ");
    EXPECT_EQ(controlsAsBlanks("A\x81\x1b", Charset::cp437), "A\x81 ");
}

// A field cut to the 80 bytes the server reads, or shortened to fit a book line, keeps whole
// characters in UTF-8; the other charsets have one byte a character.
TEST(Charset, RecordFieldsAreCutBetweenUtf8Characters) {
    RecordValues values;
    values[cbk::keyField] = "VE2ABC";
    std::string city;
    for (int i = 0; i < 50; ++i)
        city += "\xc3\xa9";  // 100 bytes, é at every even byte
    values[cbk::cityField] = "A" + city;
    const auto cut = recordLine(values, {}, Charset::utf8);
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(isValidUtf8(*cut));
    EXPECT_NE(cut->find("A" + city.substr(0, 78) + ","), std::string::npos);

    values[cbk::cityField] = "";
    values[cbk::streetField] = std::string(79, 'x') + "\xe2\x82\xac";
    for (const cbk::RecordField f : {cbk::lastNameField, cbk::firstNameField})
        values[f] = std::string(79, 'y');
    const auto shortened = recordLine(values, {cbk::streetField}, Charset::utf8);
    ASSERT_TRUE(shortened.has_value());
    EXPECT_LE(shortened->size(), longestBookLine);
    EXPECT_TRUE(isValidUtf8(*shortened));

    values[cbk::streetField] = std::string(100, '\xe9');
    const auto latin1 = recordLine(values, {cbk::streetField}, Charset::latin1);
    ASSERT_TRUE(latin1.has_value());
    EXPECT_EQ(latin1->size(), longestBookLine);
}

}  // namespace
}  // namespace cbkbuild
