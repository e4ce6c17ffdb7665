/*
 * Checks how a typed callsign is led to a callbook and turned into a search key. The first
 * character picks the book, the key form lines up a US callsign in fixed columns, and squeezing
 * takes the padding out again for display.
 */
#include <gtest/gtest.h>

#include "callbook/book_order.h"
#include "common/string_helpers.h"

namespace cbk {
namespace {

TEST(ChooseCallbook, FirstCharacterAlone) {
    const struct {
        std::string_view callsign;
        CallbookKind kind;
    } cases[] = {
        {"G4XYZ", CallbookKind::UK},     {"GB1AA", CallbookKind::UK},
        {"I2ABC", CallbookKind::ITALY},  {"IK0XYZ", CallbookKind::ITALY},
        {"VE3AB", CallbookKind::CANADA}, {"VK2ZZ", CallbookKind::CANADA},
        {"K1XYZ", CallbookKind::US},     {"4X1AB", CallbookKind::US},
        {"DL1ABC", CallbookKind::US},    {"", CallbookKind::US},
        {"g4XYZ", CallbookKind::US},  // routing sees upper-case text only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseCallbook(c.callsign), c.kind) << c.callsign;
    }
}

TEST(MakeUsKey, CallsignsOfTheKeyForm) {
    // The form is one or two letters, a digit and one to three letters. The prefix is padded to
    // two columns and the suffix to three, so N2AB becomes "N 2AB ", and lower case is raised.
    const struct {
        std::string_view callsign;
        std::string_view key;
    } cases[] = {
        {"K1XYZ", "K 1XYZ"},
        {"N2AB", "N 2AB "},
        {"K1A", "K 1A  "},
        {"KA3B", "KA3B  "},
        {"WB4XYZ", "WB4XYZ"},
        {"AA0AA", "AA0AA "},
        {"K1XYZW", "K 1XYZ"},  // a fourth suffix letter
                               // is not looked at
        {"WB4XYZ9", "WB4XYZ"},
        {"k1xyz", "K 1XYZ"},
    };
    for (const auto& c : cases) {
        CallsignText key;
        ASSERT_TRUE(makeUsKey(key, c.callsign)) << c.callsign;
        EXPECT_EQ(key.view(), c.key) << c.callsign;
    }
}

TEST(MakeUsKey, CallsignsWithoutTheKeyForm) {
    // A digit among the first three suffix characters refuses the callsign, as in K1AB3, and so
    // does a missing suffix, as in K1. The key must stay empty.
    for (const std::string_view callsign :
         {"4X1AB", "K12AB", "KA1B2", "ABC1D", "", "K", "K1", "KA1", "KA", "K-1AB", "K1A2", "K1AB3",
          "K1 AB", "KA12B", "1ABC"}) {
        CallsignText key;
        EXPECT_FALSE(makeUsKey(key, callsign)) << callsign;
        EXPECT_TRUE(key.empty()) << callsign;
    }
}

TEST(SqueezeCallsign, KeepsLengthAndOrder) {
    // Letters and digits move left in order and blanks fill the rest, so "4X-1/B" becomes "4X1B
    // ", still six characters long.
    const struct {
        std::string_view text;
        std::string_view squeezed;
    } cases[] = {
        {"K 1ABX", "K1ABX "},
        {"W 1QX ", "W1QX  "},
        {"WB4XYZ", "WB4XYZ"},
        {"G4XYZ", "G4XYZ"},
        {"K 1A  ", "K1A   "},
        {"4X-1/B", "4X1B  "},
        {"", ""},
        {" \n", "  "},
    };
    for (const auto& c : cases) {
        CallsignText text;
        text.assign(c.text);
        squeezeCallsign(text);
        EXPECT_EQ(text.view(), c.squeezed) << c.text;
    }
}

}  // namespace
}  // namespace cbk
