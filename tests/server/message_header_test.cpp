#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "server/message_header.h"

namespace cbk {
namespace {

using namespace std::string_literals;

struct HeaderCase {
    std::string line;
    bool firstHeader;  // accepted as the file's first header
    bool laterHeader;  // accepted as a later one
    std::string sender;
};

TEST(ParseHeader, ChecksTheFirstWordAndTakesTheSender) {
    // When the sixth word is missing the fourth stands: SP CBKSRV @W3XYZ < K1ABC has five words,
    // so the sender becomes the < sign.
    const HeaderCase cases[] = {
        {"SP CBKSRV < K1ABC\n", true, true, "K1ABC"},
        {"SP CBKSRV @ W3XYZ < K1ABC\n", true, true, "K1ABC"},
        {"sp CBKSRV < K1ABC\n", true, false, "K1ABC"},
        {"Sp CBKSRV < K1ABC\n", true, false, "K1ABC"},
        {"sP CBKSRV < K1ABC\n", true, false, "K1ABC"},
        {"SPX CBKSRV < K1ABC\n", true, true, "K1ABC"},
        {"SB CBKSRV < K1ABC\n", false, false, ""},
        {"S\n", false, false, ""},
        {"\n", false, false, ""},
        {"", false, false, ""},
        {" SP CBKSRV < K1ABC\n", true, true, "K1ABC"},
        {"SP\tCBKSRV\t<\tk1abc\n", true, true, "k1abc"},  // taken as written
        {"SP CBKSRV <\n", true, true, ""},
        {"SP\n", true, true, ""},
        {"SP CBKSRV < K1ABC extra words\n", true, true, "K1ABC"},
        // The sixth word only when the third begins with "@".
        {"SP CBKSRV @W3XYZ < K1ABC\n", true, true, "<"},
        {"SP CBKSRV @W3XYZ.MD < K1ABC x\n", true, true, "x"},
        {"SP CBKSRV @ W3XYZ <\n", true, true, "W3XYZ"},
        {"SP CBKSRV < K1ABC @ W3XYZ\n", true, true, "K1ABC"},
        {"SP CBKSRV < K1\0ABC\n"s, true, true, "K1"},
    };
    for (const HeaderCase& test : cases) {
        SCOPED_TRACE(test.line);
        TextBuffer<80> sender;
        // With an old value in place, an accepted line without a sender has to clear it. For a
        // refused line the test does not look at what the sender holds.
        sender.assign("OLD");
        EXPECT_EQ(parseHeader(test.line, HeaderPlace::first, sender), test.firstHeader);
        if (test.firstHeader) {
            EXPECT_EQ(sender.view(), test.sender);
        }
        TextBuffer<80> later;
        EXPECT_EQ(parseHeader(test.line, HeaderPlace::later, later), test.laterHeader);
        if (test.laterHeader) {
            EXPECT_EQ(later.view(), test.sender);
        }
    }
}

// The first piece of a header line that goes on past it holds the whole sender only when white
// space follows the sender word inside the piece.
TEST(HoldsWholeSender, TheSenderWordEndsInsideThePiece) {
    const std::pair<std::string, bool> cases[] = {
        {"SP CBKSRV < K1ABC ", true},
        {"SP CBKSRV < K1ABC\t", true},
        {"SP CBKSRV < K1ABC", false},  // the rest may go on with the sender's next characters
        {"SP CBKSRV < K1AB", false},
        {"SP CBKSRV < ", false},
        {"SP CBKSRV", false},
        {"SP CBKSRV @ W3XYZ < K1ABC xxx", true},
        {"SP CBKSRV @ W3XYZ < K1ABC", false},
        // With "@" third, the sender is the sixth word: a piece that ends before it has none.
        {"SP CBKSRV @ W3XYZ.MD.USA.NOAM < ", false},
        {"SP CBKSRV @ W3XYZ.MD.USA.NOAM", false},
        {"SP CBKSRV @W3XYZ < K1ABC ", false},  // no sixth word in the piece
        {"SP CBKSRV @W3XYZ < K1ABC x ", true},
    };
    for (const auto& [piece, whole] : cases) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(holdsWholeSender(piece), whole);
    }
}

}  // namespace
}  // namespace cbk
