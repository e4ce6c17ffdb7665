#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callbook/line_reader.h"
#include "support/callbook_fixture.h"

namespace cbk::testing::books {
namespace {

using namespace std::literals;

// A read's outcome in one number: the offset after the line it delivered, or one of these.
constexpr std::int32_t failed = 0;
constexpr std::int32_t noLineEnd = -1;
constexpr std::int32_t dataEnded = -2;

std::int32_t outcome(const LineRead& read) {
    switch (read.status) {
        case LineStatus::line:
            return read.next;
        case LineStatus::failed:
            return failed;
        case LineStatus::noLineEnd:
            return noLineEnd;
        case LineStatus::dataEnded:
            return dataEnded;
    }
    return failed;
}

struct ReadResult {
    std::int32_t result;
    std::string line;
};

// Every readLine result from `start` on, up to and including the first that is not a line.
std::vector<ReadResult> readAll(std::string bytes, platform::Offset start = 0) {
    MemoryPlatform files;
    files.put("/book", bytes);
    platform::TextFile book;
    EXPECT_TRUE(openTextFileAsGiven(book, files, "/book"));
    seekText(book, start);
    std::vector<ReadResult> results;
    for (;;) {
        BookLine line;
        const LineRead read = readLine(line, book);
        results.push_back({outcome(read), std::string(line.view())});
        if (!read.isLine()) break;
        EXPECT_EQ(book.position, read.next) << "the book stands just after the line";
    }
    closeTextFile(book);
    return results;
}

std::vector<std::int32_t> offsets(const std::vector<ReadResult>& results) {
    std::vector<std::int32_t> values;
    for (const ReadResult& r : results)
        values.push_back(r.result);
    return values;
}

TEST(ReadLine, LfLinesGiveTheOffsetAfterEachLf) {
    const auto results = readAll("AB\nCDE\n\nF\n");
    EXPECT_EQ(offsets(results), (std::vector<std::int32_t>{3, 7, 8, 10, dataEnded}));
    EXPECT_EQ(results[0].line, "AB\n");
    EXPECT_EQ(results[1].line, "CDE\n");
    EXPECT_EQ(results[2].line, "\n");
}

TEST(ReadLine, CrLfLinesCountWithoutTheirCrs) {
    // The offset after a line is that of its LF, so the next read delivers the LF alone.
    const auto results = readAll("AB\r\nCDE\r\n");
    EXPECT_EQ(offsets(results), (std::vector<std::int32_t>{3, 4, 8, 9, dataEnded}));
    EXPECT_EQ(results[0].line, "AB\n");
    EXPECT_EQ(results[1].line, "\n");
    EXPECT_EQ(results[2].line, "CDE\n");
    EXPECT_EQ(results[3].line, "\n");
}

TEST(ReadLine, ReadsFromAnyOffsetToTheNextLf) {
    EXPECT_EQ(offsets(readAll("ABCD\nEF\n", 2)), (std::vector<std::int32_t>{5, 8, dataEnded}));
    // From a LF: the LF alone.
    EXPECT_EQ(readAll("ABCD\nEF\n", 4).front().line, "\n");
}

TEST(ReadLine, DeliversALastLineWithoutLfAsALine) {
    // The end of the data, the file's or a byte 26, ends the last line; it is then the book's
    // last line, and the read after it delivers nothing.
    const auto atTheEnd = readAll("AB\nCD");
    EXPECT_EQ(offsets(atTheEnd), (std::vector<std::int32_t>{3, 5, dataEnded}));
    EXPECT_EQ(atTheEnd[1].line, "CD");
    const auto atAByte26 = readAll(
        "AB\nC\x1a"
        "D\n");
    EXPECT_EQ(offsets(atAByte26), (std::vector<std::int32_t>{3, 4, dataEnded}));
    EXPECT_EQ(atAByte26[1].line, "C");
    // A byte 26 right after the last LF adds no line.
    EXPECT_EQ(offsets(readAll("AB\n\x1a")), (std::vector<std::int32_t>{3, dataEnded}));
    EXPECT_EQ(offsets(readAll("")), (std::vector<std::int32_t>{dataEnded}));
    // A zero byte before the end is no last line.
    EXPECT_EQ(offsets(readAll(std::string("AB\nC\0D", 6))), (std::vector<std::int32_t>{3, failed}));
}

TEST(ReadLine, TakesAtMost512CharactersWithTheLf) {
    const std::string longest(511, 'x');
    EXPECT_EQ(offsets(readAll(longest + "\nA\n")),
              (std::vector<std::int32_t>{512, 514, dataEnded}));
    EXPECT_EQ(offsets(readAll(longest + "x\nA\n")), (std::vector<std::int32_t>{noLineEnd}));
    // 512 characters without a LF are no last line, even where the data ends.
    EXPECT_EQ(offsets(readAll(longest + "x")), (std::vector<std::int32_t>{noLineEnd}));
    EXPECT_EQ(offsets(readAll(longest)), (std::vector<std::int32_t>{511, dataEnded}));
}

TEST(ReadLine, ZeroByteBeforeTheLfFails) {
    MemoryPlatform files;
    files.put("/book", "AB\nC\0D\nE\n"s);
    platform::TextFile book;
    ASSERT_TRUE(openTextFileAsGiven(book, files, "/book"));
    BookLine line;
    EXPECT_EQ(outcome(readLine(line, book)), 3);
    EXPECT_EQ(outcome(readLine(line, book)), failed);
    EXPECT_EQ(book.position, 4) << "the book stands at the zero byte";
    closeTextFile(book);
}

TEST(ReadLine, FailedReadGivesZero) {
    MemoryPlatform platform;
    platform.put("/book", "AB\nCD\n");
    platform.failReadsOf("/book", 1);
    platform::TextFile book;
    ASSERT_TRUE(openTextFileAsGiven(book, platform, "/book"));
    BookLine line;
    EXPECT_EQ(outcome(readLine(line, book)), 3);
    EXPECT_EQ(outcome(readLine(line, book)), failed);
    closeTextFile(book);
}

}  // namespace
}  // namespace cbk::testing::books
