/*
 * Checks how callsigns and route names are picked out of the lines of a request. nextCallsignToken
 * takes one token off a text, and collectCallsigns gathers the tokens at the front of a line.
 * takeTitleRoute cuts the route off a title first, so that the rest can be scanned for callsigns.
 * These three change the text they are given, so a caller that needs the whole line again must
 * keep a copy.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/request_scanning.h"
#include "support/concat.h"

namespace cbk {
namespace {

using namespace std::string_literals;
using testing::concat;

struct ScanCase {
    std::string line;
    std::string tokens;  // what collectCallsigns appends
};

// The accepted words have four to six letters and digits, one or two of them digits: AB12 and
// KA12BC pass, K1A is too short, KA1ABCD too long, and K1A1B1 has three digits. The first word
// that fails ends the line, so K1ABC G4XYZ, VE3ABC gives just K1ABC.
TEST(CollectCallsigns, TakesTheLeadingCallsignTokensOfALine) {
    const ScanCase cases[] = {
        {"K1ABC G4XYZ please", "K1ABC G4XYZ "},
        {"Please look up K1ABC", ""},
        {"K1ABC, G4XYZ", ""},
        {"K1ABC\tG4XYZ", ""},
        {"K1ABC G4XYZ, VE3ABC", "K1ABC "},
        {"   K1ABC", "K1ABC "},
        {"K1ABC   G4XYZ  ", "K1ABC G4XYZ "},
        {"k1abc", "K1ABC "},
        {"AB12", "AB12 "},
        {"1ABC", "1ABC "},
        {"KA12BC", "KA12BC "},
        {"1234", ""},
        {"K1A", ""},
        {"KA1ABCD", ""},
        {"K1A1B1", ""},
        {"ABCD", ""},
        {"G4XYZ 1234 K1ABC", "G4XYZ "},
        {"\xe9K1ABC", ""},
        {"K1\xe9"
         "BC",
         ""},
        {"K1ABC\n", ""},  // the caller cuts the newline first
        {"", ""},
        {"    ", ""},
    };
    for (const ScanCase& test : cases) {
        SCOPED_TRACE(test.line);
        ScanText list;
        list.assign("W1AW ");
        ScanText line;
        line.assign(test.line);
        collectCallsigns(list, line);
        EXPECT_EQ(list.view(), "W1AW " + test.tokens);
        // The line is used up whether or not it held a token.
        EXPECT_TRUE(line.empty());
    }
}

TEST(NextCallsignToken, TakesOneTokenOffTheFrontOfTheText) {
    ScanText token;
    ScanText text;
    text.assign("K1ABC G4XYZ");
    ASSERT_TRUE(nextCallsignToken(token, text));
    EXPECT_EQ(token.view(), "K1ABC ");
    // The token gets a blank at its end even when the text has none there, and the blank before
    // the next word stays in the text for the next call to pass over.
    EXPECT_EQ(text.view(), " G4XYZ");
    ASSERT_TRUE(nextCallsignToken(token, text));
    EXPECT_EQ(token.view(), "G4XYZ ");
    EXPECT_EQ(text.view(), "");
    EXPECT_FALSE(nextCallsignToken(token, text));
    EXPECT_EQ(token.view(), "");
}

TEST(NextCallsignToken, ANonTokenEmptiesTokenAndText) {
    for (const std::string word : {"K1ABC,", "K1A", "KA1ABCD", "K1A1B1", "QRZ?", "\tK1ABC"}) {
        SCOPED_TRACE(word);
        ScanText token;
        token.assign("OLD");
        ScanText text;
        text.assign(word + " G4XYZ");
        EXPECT_FALSE(nextCallsignToken(token, text));
        EXPECT_EQ(token.view(), "");
        EXPECT_EQ(text.view(), "");
    }
}

TEST(NextCallsignToken, AWordAsLongAsALineIsRejectedWhole) {
    ScanText token;
    ScanText text;
    text.assign(std::string(79, 'K'));
    EXPECT_FALSE(nextCallsignToken(token, text));
    EXPECT_TRUE(token.empty());
    EXPECT_TRUE(text.empty());
}

TEST(CollectCallsigns, ATitleOfSeventyNineCharactersKeepsItsLastToken) {
    // Ten tokens of six characters and two of four, single blanks between: 79 characters, and
    // 80 once each token has its blank.
    std::string title;
    for (int i = 0; i < 10; ++i)
        title += concat("K", std::to_string(i), "ABCD ");
    title += "G4XY G5XY";
    ASSERT_EQ(title.size(), 79u);
    ScanText list;
    ScanText line;
    line.assign(title);
    collectCallsigns(list, line);
    EXPECT_EQ(list.view(), title + " ");
    // The blank after the last token brings the list to 80 characters, which must fit without
    // setting cut.
    EXPECT_FALSE(list.cut);
}

struct TitleCase {
    std::string title;
    bool hadRoute;
    std::string route;
    std::string titleAfter;
    std::string tokens;
};

// Blanks and further @ signs after the first are skipped but a tab is not, so a tab there gives an
// empty route. The title keeps what stood before the @, its blank included. Without an @ it stays
// whole, and the old route is cleared. The route may be far longer than the six characters an R:
// line gives.
TEST(TakeTitleRoute, TakesTheRouteAfterTheFirstAtSign) {
    const TitleCase cases[] = {
        {"K1ABC @ F6ABC.FRA.EU", true, "F6ABC", "K1ABC ", "K1ABC "},
        {"QRZ? @@ f6abc", true, "F6ABC", "QRZ? ", ""},
        {"K1ABC @", true, "", "K1ABC ", "K1ABC "},
        {"K1ABC G4XYZ", false, "", "K1ABC G4XYZ", "K1ABC G4XYZ "},
        {"@W3XYZ", true, "W3XYZ", "", ""},
        {"K1ABC @ @ @w3xyz", true, "W3XYZ", "K1ABC ", "K1ABC "},
        {"K1ABC @ \tW3XYZ", true, "", "K1ABC ", "K1ABC "},
        {"K1ABC @ W3XYZ @ F6ABC", true, "W3XYZ", "K1ABC ", "K1ABC "},
        {"HELP @ W3XYZ\n", true, "W3XYZ", "HELP ", ""},
        {"K1ABC @" + std::string(72, 'r'), true, std::string(72, 'R'), "K1ABC ", "K1ABC "},
    };
    for (const TitleCase& test : cases) {
        SCOPED_TRACE(test.title);
        ScanText title;
        title.assign(test.title);
        RouteText route;
        route.assign("OLD");
        EXPECT_EQ(takeTitleRoute(title, route), test.hadRoute);
        EXPECT_EQ(route.view(), test.route);
        EXPECT_EQ(title.view(), test.titleAfter);
        ScanText list;
        collectCallsigns(list, title);
        EXPECT_EQ(list.view(), test.tokens);
    }
}

TEST(IsRLine, OnlyAnUpperCaseRAndAColon) {
    struct Case {
        std::string line;
        bool expected;
    };
    const Case cases[] = {
        {"R:230101/1200Z @:F6ABC.FRA.EU", true},
        {"R:", true},
        {"r:230101/1200Z @:F6ABC.FRA.EU", false},
        {"R", false},
        {"R;", false},
        {" R:", false},
        {"", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        EXPECT_EQ(isRLine(test.line), test.expected);
    }
}

// Anything but a letter or digit is skipped before the route and ends it afterwards: the byte e9
// before W3 is passed over, while a zero byte after AB stops there. A line without an @ still
// empties the route, which the OLD value shows.
TEST(TakeRLineRoute, TakesAtMostSixLettersAndDigitsAfterTheFirstAtSign) {
    struct Case {
        std::string line;
        std::string route;
    };
    const Case cases[] = {
        {"R:230101/1200Z 1234@:W3XYZ.MD.USA", "W3XYZ"},
        {"R:230101/1200Z @ABCDEFGH", "ABCDEF"},
        {"R:230101/1200Z @:f6abc", "F6ABC"},
        {"R:1 @ :;\t-w3xyz", "W3XYZ"},
        {"R:1 @W3XYZ @F6ABC", "W3XYZ"},
        {"R:1 @\xe9W3", "W3"},
        {"R:230101/1200Z no route", ""},
        {"R:1 @", ""},
        {"R:1 @...\n", ""},
        {"R:1 @AB\0CD"s, "AB"},
        {"R:1 @AB\nCD", "AB"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        RouteText route;
        route.assign("OLD");
        takeRLineRoute(test.line, route);
        EXPECT_EQ(route.view(), test.route);
    }
}

}  // namespace
}  // namespace cbk
