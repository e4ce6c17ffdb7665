#include <gtest/gtest.h>

#include <string>

#include "common/message_tail.h"

namespace cbk {
namespace {

// A reply the BBS has not taken yet, ended as the server ends them.
const std::string earlier = "#\r\nSP W3XYZ < N0BBS\r\nAn earlier reply\r\n/EX\r\n";
// The closing of a message cut in its header or its title.
const std::string cutInHeader = "\r\n(reply cut short)\r\n/EX\r\n";

struct TailCase {
    const char* name;
    std::string text;
    bool unfinished;
    std::size_t length;  // of the last message
    std::string closing;
};

const TailCase tailCases[] = {
    {"an empty file", "", false, 0, ""},
    {"a whole reply", earlier, false, 0, ""},
    {"two whole replies", earlier + earlier, false, 0, ""},
    {"a reply with LF line ends", "#\nSP W3XYZ < N0BBS\nText\n/EX\n", false, 0, ""},
    {"an end of message in lower case", "Text\r\n/ex\r\n", false, 0, ""},
    {"an end-of-message line that goes on", "Text\r\n/Ex and more\r\n", false, 0, ""},
    {"blank lines after the last message", earlier + "\r\n\n", false, 3, ""},
    {"a reply cut after its first line", earlier + "#\r\n", false, 3, ""},
    {"a reply cut in its first line", earlier + "#", true, 1, "\r\n"},
    {"a reply cut in the line end of its first line", earlier + "#\r", true, 2, "\n"},
    {"blank and \"#\" lines after the last message", earlier + "\r\n#\r\n#x\r\n", false, 9, ""},
    {"a reply cut in its header", earlier + "#\r\nSP K1ABC @ R0M71", true, 19, cutInHeader},
    {"a reply cut after its header", earlier + "#\r\nSP K1ABC < N0BBS\r\n", true, 21,
     cutInHeader.substr(2)},
    {"a reply cut in its title", earlier + "#\r\nSP K1ABC < N0BBS\r\nTit", true, 24, cutInHeader},
    {"a reply cut after its title", earlier + "#\r\nSP K1ABC < N0BBS\r\nTitle\r\n", true, 28,
     cutInHeader.substr(2)},
    {"a reply cut in its body", earlier + "#\r\nSP K1ABC < N0BBS\r\nTitle\r\nQRZ", true, 31,
     "\r\n/EX\r\n"},
    {"a reply cut after a body line", earlier + "#\r\nSP K1ABC < N0BBS\r\nTitle\r\nQRZ\r\n", true,
     33, "/EX\r\n"},
    {"a title that begins with \"#\"", earlier + "#\r\nSP K1ABC < N0BBS\r\n#1\r\n", true, 25,
     cutInHeader.substr(2)},
    {"a reply cut between CR and LF", earlier + "#\r\nSP K1ABC < N0BBS\r", true, 20,
     cutInHeader.substr(1)},
    {"a reply cut in its end of message", earlier + "#\r\nText\r\nTitle\r\n/E", true, 18,
     "\r\n/EX\r\n"},
    {"a reply cut before the line end of its end of message", earlier + "#\r\nText\r\n/EX", true,
     12, "\r\n"},
    {"a reply cut between the CR and LF of its end of message", earlier + "#\r\nText\r\n/ex\r",
     true, 13, "\n"},
    {"a lone CR after the last message", earlier + "\r", true, 1, "\n"},
    {"a file without any line end", "some text", true, 9, cutInHeader},
    {"LF line ends and no line end at the end", "#\nSP W3XYZ < N0BBS\nText\nmore", true, 28,
     "\r\n/EX\r\n"},
    {"an end of message without its line end as the whole file", "/EX", true, 3, "\r\n"},
    {"a body line that holds /EX further on",
     earlier + "#\r\nSP K1ABC < N0BBS\r\nTitle\r\nsee /EX\r\n", true, 37, "/EX\r\n"},
    {"a line that begins with a blank before /EX", earlier + "#\r\n /EX\r\n", true, 9,
     cutInHeader.substr(2)},
    {"an end of message after a CR alone, not a line end", "SP\r\nT\r\nText\r/EX\r\n", true, 17,
     "/EX\r\n"},
};

// Reads `text` backwards in pieces of `pieceSize`, as the append reads a file's tail, to its
// start unless the last message's start is found first.
LastMessage lastMessageOf(const std::string& text, std::size_t pieceSize) {
    MessageTailScan scan;
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t from = end > pieceSize ? end - pieceSize : 0;
        if (!scan.takeBefore(std::string_view(text).substr(from, end - from))) break;
        end = from;
    }
    return scan.lastMessage(end == 0);
}

TEST(MessageTail, TheLastMessageIsFinishedOnlyWhenNothingButLineEndsFollowsItsEnd) {
    for (const TailCase& test : tailCases) {
        // Pieces of every size, so that a line start, an end of message or a CR LF falls on
        // each side of a piece's edge.
        for (const std::size_t pieceSize : {1, 2, 3, 4, 5, 7, 4096}) {
            SCOPED_TRACE(std::string(test.name) + ", pieces of " + std::to_string(pieceSize));
            const LastMessage last = lastMessageOf(test.text, pieceSize);
            EXPECT_EQ(last.unfinished, test.unfinished);
            EXPECT_EQ(last.length, test.length);
            EXPECT_TRUE(last.startKnown);
            EXPECT_EQ(last.closing, test.closing);
        }
    }
}

// Once closed, the message is finished: the closing is all it lacked.
TEST(MessageTail, AClosedMessageIsFinished) {
    for (const TailCase& test : tailCases) {
        SCOPED_TRACE(test.name);
        const LastMessage closed = lastMessageOf(test.text + test.closing, 4096);
        EXPECT_FALSE(closed.unfinished);
        EXPECT_EQ(closed.closing, "");
    }
}

// A header without its line end is told with its length, for the line that names the cut
// address; a header that has its line end, or a message whose start is not known, is not.
TEST(MessageTail, AHeaderCutBeforeItsLineEndIsTold) {
    struct HeaderCase {
        std::string text;
        bool headerCut;
        std::size_t headerLength;
    };
    const HeaderCase cases[] = {
        {earlier + "#\r\nSP K1A", true, 6},
        {earlier + "#\r\n#\r\nSP K1ABC @ W3X", true, 14},
        {earlier + "#\r\nSP K1ABC < N0BBS\r", true, 17},
        {"SP K1ABC", true, 8},
        {earlier + "#\r\nSP K1ABC < N0BBS\r\n", false, 0},
        {earlier + "#\r\nSP K1ABC < N0BBS\r\nTitle", false, 0},
        {earlier + "#", false, 0},
    };
    for (const HeaderCase& test : cases) {
        SCOPED_TRACE(test.text);
        for (const std::size_t pieceSize : {1, 3, 4096}) {
            const LastMessage last = lastMessageOf(test.text, pieceSize);
            EXPECT_EQ(last.headerCut, test.headerCut);
            EXPECT_EQ(last.headerLength, test.headerLength);
        }
    }
    MessageTailScan unknownStart;
    unknownStart.takeBefore("SP K1A");
    EXPECT_FALSE(unknownStart.lastMessage(false).headerCut);
    EXPECT_EQ(unknownStart.lastMessage(false).closing, "\r\n/EX\r\n");
}

TEST(MessageTail, TheScanStopsAtTheEndOfTheMessageBefore) {
    const std::string torn = "#\r\nSP K1ABC @ R0M71";
    const std::string text = earlier + earlier + torn;
    MessageTailScan scan;
    std::size_t taken = 0;
    for (std::size_t end = text.size(); end > 0 && scan.takeBefore(text.substr(end - 1, 1)); --end)
        ++taken;
    // The torn reply, the end of message before it and the LF in front of that.
    EXPECT_EQ(taken + 1, torn.size() + std::string("\n/EX\r\n").size());
    EXPECT_EQ(scan.lastMessage(false).length, torn.size());
}

// When the bytes taken do not reach the start of the last message, they tell only what they
// hold: text or a missing line end make it unfinished, line ends alone do not.
TEST(MessageTail, AStartNotReachedLeavesTheLengthOfWhatWasTaken) {
    MessageTailScan text;
    text.takeBefore("more text\r\nand more");
    const LastMessage unfinished = text.lastMessage(false);
    EXPECT_TRUE(unfinished.unfinished);
    EXPECT_FALSE(unfinished.startKnown);
    EXPECT_EQ(unfinished.length, 19u);
    EXPECT_EQ(unfinished.closing, "\r\n/EX\r\n");

    MessageTailScan blank;
    blank.takeBefore("\r\n\r\n");
    EXPECT_FALSE(blank.lastMessage(false).unfinished);

    // Its first line may be the end of a message after all, once the text's start is known.
    MessageTailScan atStart;
    atStart.takeBefore("/EX\r\n");
    EXPECT_TRUE(atStart.lastMessage(false).unfinished);
    EXPECT_FALSE(atStart.lastMessage(true).unfinished);
}

}  // namespace
}  // namespace cbk
