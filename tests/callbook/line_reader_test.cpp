#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callbook/callbook_fixture.h"
#include "callbook/line_reader.h"

namespace cbk::testing::books {
namespace {

using namespace std::literals;

struct ReadResult {
    std::int32_t result;
    std::string line;
};

// Every readLine result from `start` on, up to and including the first that is not an offset.
std::vector<ReadResult> readAll(std::string bytes, platform::Offset start = 0) {
    MemoryPlatform files;
    files.addFile("/book", std::move(bytes));
    platform::TextFile book;
    EXPECT_TRUE(openTextFileAsGiven(book, files, "/book"));
    seekText(book, start);
    std::vector<ReadResult> results;
    for (;;) {
        BookLine line;
        const std::int32_t result = readLine(line, book);
        results.push_back({result, std::string(line.view())});
        if (result <= 0) break;
        EXPECT_EQ(book.position, result) << "the book stands just after the line";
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
    EXPECT_EQ(offsets(results), (std::vector<std::int32_t>{3, 7, 8, 10, -1}));
    EXPECT_EQ(results[0].line, "AB\n");
    EXPECT_EQ(results[1].line, "CDE\n");
    EXPECT_EQ(results[2].line, "\n");
}

TEST(ReadLine, CrLfLinesCountWithoutTheirCrs) {
    // The offset after a line is that of its LF, so the next read delivers the LF alone.
    const auto results = readAll("AB\r\nCDE\r\n");
    EXPECT_EQ(offsets(results), (std::vector<std::int32_t>{3, 4, 8, 9, -1}));
    EXPECT_EQ(results[0].line, "AB\n");
    EXPECT_EQ(results[1].line, "\n");
    EXPECT_EQ(results[2].line, "CDE\n");
    EXPECT_EQ(results[3].line, "\n");
}

TEST(ReadLine, ReadsFromAnyOffsetToTheNextLf) {
    EXPECT_EQ(offsets(readAll("ABCD\nEF\n", 2)), (std::vector<std::int32_t>{5, 8, -1}));
    // From a LF: the LF alone.
    EXPECT_EQ(readAll("ABCD\nEF\n", 4).front().line, "\n");
}

TEST(ReadLine, DeliversALastLineWithoutLfAsALine) {
    // The end of the data, the file's or a byte 26, ends the last line; it is then the book's
    // last line, and the read after it delivers nothing.
    const auto atTheEnd = readAll("AB\nCD");
    EXPECT_EQ(offsets(atTheEnd), (std::vector<std::int32_t>{3, 5, -1}));
    EXPECT_EQ(atTheEnd[1].line, "CD");
    const auto atAByte26 = readAll(
        "AB\nC\x1a"
        "D\n");
    EXPECT_EQ(offsets(atAByte26), (std::vector<std::int32_t>{3, 4, -1}));
    EXPECT_EQ(atAByte26[1].line, "C");
    // A byte 26 right after the last LF adds no line.
    EXPECT_EQ(offsets(readAll("AB\n\x1a")), (std::vector<std::int32_t>{3, -1}));
    EXPECT_EQ(offsets(readAll("")), (std::vector<std::int32_t>{-1}));
    // A zero byte before the end is no last line.
    EXPECT_EQ(offsets(readAll(std::string("AB\nC\0D", 6))), (std::vector<std::int32_t>{3, 0}));
}

TEST(ReadLine, TakesAtMost512CharactersWithTheLf) {
    const std::string longest(511, 'x');
    EXPECT_EQ(offsets(readAll(longest + "\nA\n")), (std::vector<std::int32_t>{512, 514, -1}));
    EXPECT_EQ(offsets(readAll(longest + "x\nA\n")), (std::vector<std::int32_t>{-1}));
    // 512 characters without a LF are no last line, even where the data ends.
    EXPECT_EQ(offsets(readAll(longest + "x")), (std::vector<std::int32_t>{-1}));
    EXPECT_EQ(offsets(readAll(longest)), (std::vector<std::int32_t>{511, -1}));
}

TEST(ReadLine, ZeroByteBeforeTheLfFails) {
    MemoryPlatform files;
    files.addFile("/book", "AB\nC\0D\nE\n"s);
    platform::TextFile book;
    ASSERT_TRUE(openTextFileAsGiven(book, files, "/book"));
    BookLine line;
    EXPECT_EQ(readLine(line, book), 3);
    EXPECT_EQ(readLine(line, book), 0);
    EXPECT_EQ(book.position, 4) << "the book stands at the zero byte";
    closeTextFile(book);
}

TEST(ReadLine, FailedReadGivesZero) {
    MemoryPlatform files;
    files.addFile("/book", "AB\nCD\n");
    WatchingPlatform platform(files);
    platform.failReadsOf("/book", 1);
    platform::TextFile book;
    ASSERT_TRUE(openTextFileAsGiven(book, platform, "/book"));
    BookLine line;
    EXPECT_EQ(readLine(line, book), 3);
    EXPECT_EQ(readLine(line, book), 0);
    closeTextFile(book);
}

}  // namespace
}  // namespace cbk::testing::books
