/*
 * Checks that a fixed-size text buffer cuts what does not fit, remembers that it did, and stays
 * terminated through appends, assigns and shortening. Most tests end in a shared check that text,
 * length and terminator agree. ReplyText is held to the same rules at its larger size, and
 * boundedText is checked on character fields that may lack a terminator.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/reply_text.h"
#include "common/text_buffer.h"

namespace cbk {
namespace {

using namespace std::string_literals;

// Every change must leave the terminator right after the text.
template <std::size_t Size>
void expectTerminated(const TextBuffer<Size>& buffer) {
    // ASSERT, because a length beyond the capacity would make the next line read outside the
    // array. It leaves only this helper; the calling test goes on.
    ASSERT_LE(buffer.length, TextBuffer<Size>::capacity);
    EXPECT_EQ(buffer.text[buffer.length], '\0');
    // The C string ends at its first zero byte, so this also catches a zero inside the text.
    EXPECT_EQ(std::string(buffer.c_str()), std::string(buffer.view()));
}

// Size counts the terminator, so six places hold five characters. A text that just fills them is
// not cut; the next character is.
TEST(TextBuffer, AppendIsCutAtTheCapacityAndSaysSo) {
    TextBuffer<6> buffer;
    buffer.append("abc");
    EXPECT_EQ(buffer.view(), "abc");
    EXPECT_FALSE(buffer.cut);
    buffer.append("de");
    EXPECT_EQ(buffer.view(), "abcde");
    EXPECT_FALSE(buffer.cut);
    EXPECT_EQ(buffer.room(), 0u);
    buffer.append("f");
    EXPECT_EQ(buffer.view(), "abcde");
    EXPECT_TRUE(buffer.cut);
    expectTerminated(buffer);

    TextBuffer<6> partly;
    partly.append("abcdefgh");
    EXPECT_EQ(partly.view(), "abcde");
    EXPECT_TRUE(partly.cut);
    expectTerminated(partly);
}

TEST(TextBuffer, CutStaysUntilTheTextIsReplaced) {
    TextBuffer<4> buffer;
    buffer.append("abcd");
    ASSERT_TRUE(buffer.cut);
    buffer.keep(1);
    // This piece fits, yet the flag must stay: the text still lacks what was lost before. Only
    // assign and clear start afresh.
    buffer.append("x");
    EXPECT_TRUE(buffer.cut);
    buffer.assign("xy");
    EXPECT_FALSE(buffer.cut);
    buffer.append("zzz");
    EXPECT_TRUE(buffer.cut);
    buffer.clear();
    EXPECT_FALSE(buffer.cut);
    EXPECT_TRUE(buffer.empty());
    expectTerminated(buffer);
}

// What follows the zero is not counted as cut, and the buffer takes further text after it.
TEST(TextBuffer, AppendStopsAtAZeroByteOfThePiece) {
    TextBuffer<16> buffer;
    buffer.append("ab\0cd"s);
    buffer.append('\0');
    buffer.append('e');
    EXPECT_EQ(buffer.view(), "abe");
    EXPECT_FALSE(buffer.cut);
    expectTerminated(buffer);
}

TEST(TextBuffer, AssignIsCutAtTheCapacity) {
    TextBuffer<4> buffer;
    buffer.assign("abcdef");
    EXPECT_EQ(buffer.view(), "abc");
    EXPECT_TRUE(buffer.cut);
    // Seven bytes are more than the capacity of 3, but only the two before the zero count, so
    // nothing is cut.
    buffer.assign("ab\0cdef"s);
    EXPECT_EQ(buffer.view(), "ab");
    EXPECT_FALSE(buffer.cut);
    expectTerminated(buffer);
}

TEST(TextBuffer, AssignAndAppendTakeViewsIntoTheBufferItself) {
    TextBuffer<16> buffer;
    buffer.assign("  K1ABC G4XYZ");
    buffer.assign(buffer.view().substr(2));
    EXPECT_EQ(buffer.view(), "K1ABC G4XYZ");
    buffer.assign(buffer.view().substr(0, 5));
    EXPECT_EQ(buffer.view(), "K1ABC");
    buffer.append(buffer.view());
    EXPECT_EQ(buffer.view(), "K1ABCK1ABC");
    // Ten characters are appended to ten with room for five, so the source view lies in the same
    // array that is being written, and the result is cut at 15.
    buffer.append(buffer.view());
    EXPECT_EQ(buffer.view(), "K1ABCK1ABCK1ABC");
    EXPECT_TRUE(buffer.cut);
    expectTerminated(buffer);
}

TEST(TextBuffer, KeepOnlyShortens) {
    TextBuffer<8> buffer;
    buffer.assign("abcdef");
    buffer.keep(10);
    EXPECT_EQ(buffer.view(), "abcdef");
    buffer.keep(2);
    EXPECT_EQ(buffer.view(), "ab");
    EXPECT_EQ(buffer.last(), 'b');
    // last() must give a zero for an empty text instead of reading before the array.
    buffer.keep(0);
    EXPECT_EQ(buffer.last(), '\0');
    expectTerminated(buffer);
}

TEST(TextBuffer, ReplyTextHoldsAtMost511Characters) {
    ReplyText reply;
    reply.append(std::string(500, 'a'));
    reply.append(std::string(20, 'b'));
    EXPECT_EQ(reply.length, 511u);
    EXPECT_EQ(reply.view(), std::string(500, 'a') + std::string(11, 'b'));
    EXPECT_TRUE(reply.cut);
    expectTerminated(reply);
}

// A field filled to its last byte has no terminator, so the size passed in must stop the search;
// with size 0 no byte belongs to the text.
TEST(BoundedText, EndsAtTheTerminatorOrAtTheFieldsEnd) {
    const char terminated[6] = {'K', '1', 'A', '\0', 'X', 'Y'};
    EXPECT_EQ(boundedText(terminated, sizeof terminated), "K1A");
    const char full[6] = {'K', '1', 'A', 'B', 'C', 'D'};
    EXPECT_EQ(boundedText(full, sizeof full), "K1ABCD");
    EXPECT_EQ(boundedText(full, 0), "");
}

}  // namespace
}  // namespace cbk
