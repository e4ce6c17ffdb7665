/*
 * Checks look-ups against generated books by working out the right answer from the same entries
 * that built the book. Sorted, distinct entries become the book's lines, and checkEveryAnswer
 * writes those through a CallbookFixture, looks up each stored callsign and then a batch of random
 * ones. Expected answers come from a binary search over the entries, so an entry's order string
 * must rank exactly as the look-up under test compares keys. One random generator, seeded from the
 * shape, is passed through all the steps, so adding or moving a draw changes what follows it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/callbook_fixture.h"

// Generated books, DX and US, with every line an alias line whose target is a callsign of no
// key form: the answer for a line found is then the alias text and that target's not-found
// text, which names the very line. Lines that are not found follow from a plain model of the
// book's order. Every book is tried with LF and with CR LF line ends, each with and without the
// line end of its last line.

namespace cbk::testing::books {
namespace {

// One callsign in the four forms a check needs. For the US callsign K1AB they are "K1AB", "K 1AB
// ", "K1AB  " and "AB 1K "; for a DX callsign all four are the same text.
struct Entry {
    std::string callsign;  // as requested
    std::string key;       // as the book holds it
    std::string shown;     // in a not-found answer
    std::string order;     // sorts as the book does
};

// A book's size is given in one of two ways: a negative total means that lines counts, otherwise
// total decides and lines is ignored. The blockSize matters for US books alone, which have an
// index.
struct Shape {
    std::string name;
    int lines = 0;            // with lengths at random, or
    std::int64_t total = -1;  // the book's exact size in bytes
    std::int32_t blockSize = 4096;
};

constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view alphanumerics = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view digits = "0123456789";
// Line end included, so random lines stay well below the 512 characters that readLine accepts.
constexpr std::size_t longestLine = 255;

// The distribution includes both of its bounds, hence size() - 1; an empty set would wrap that
// around.
char pick(std::string_view from, std::mt19937& random) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

// Two to six characters starting with G, which leads to the UK book. Six is also the number of
// characters a DX comparison looks at, so two different entries never compare equal.
Entry dxEntry(std::mt19937& random) {
    Entry entry;
    entry.callsign = "G";
    const int more = std::uniform_int_distribution<int>(1, 5)(random);
    for (int i = 0; i < more; ++i)
        entry.callsign += pick(alphanumerics, random);
    entry.key = entry.shown = entry.order = entry.callsign;
    return entry;
}

Entry usEntry(std::mt19937& random) {
    std::string prefix(1, 'G');
    while (prefix[0] == 'G' || prefix[0] == 'I' || prefix[0] == 'V')
        prefix[0] = pick(letters, random);
    if (random() % 2) prefix += pick(letters, random);
    const char digit = pick(digits, random);
    std::string suffix;
    const int suffixLength = std::uniform_int_distribution<int>(1, 3)(random);
    for (int i = 0; i < suffixLength; ++i)
        suffix += pick(letters, random);

    Entry entry;
    entry.callsign = prefix + digit + suffix;
    // Each part is padded with more blanks than it can need and then cut to its width: prefix "K"
    // gives "K ", suffix "AB" gives "AB ".
    entry.key = (prefix + "  ").substr(0, 2) + digit + (suffix + "   ").substr(0, 3);
    entry.shown = (entry.callsign + "      ").substr(0, 6);
    // The US order compares suffix, then digit, then prefix, so the key's columns are rearranged
    // to let a plain string comparison give the same result.
    entry.order = entry.key.substr(3, 3) + entry.key[2] + entry.key.substr(0, 2);
    return entry;
}

Entry makeEntry(CallbookKind kind, std::mt19937& random) {
    return kind == CallbookKind::US ? usEntry(random) : dxEntry(random);
}

bool byOrder(const Entry& a, const Entry& b) {
    return a.order < b.order;
}

// The map both sorts the entries and drops those whose order is already taken, so the loop draws
// until enough differ. The count must stay below the number of callsigns the generator can form,
// or the loop would not end.
std::vector<Entry> distinctEntries(CallbookKind kind, std::size_t count, std::mt19937& random) {
    std::map<std::string, Entry> byItsOrder;
    while (byItsOrder.size() < count) {
        Entry entry = makeEntry(kind, random);
        byItsOrder.emplace(entry.order, std::move(entry));
    }
    std::vector<Entry> entries;
    for (auto& [order, entry] : byItsOrder)
        entries.push_back(std::move(entry));
    return entries;
}

// A target that routes to the US callbook but has no US key, unique for each line.
std::string aliasTargetOf(std::size_t line) {
    std::string target = "0";
    for (std::size_t place = 0, rest = line; place < 5; ++place, rest /= 36)
        target += alphanumerics[rest % 36];
    return target;
}

std::string foundAnswer(std::size_t line) {
    return std::string(aliasText) + notFoundAnswer(aliasTargetOf(line));
}

// Line lengths, line ends included: at random, or adding up to the shape's total.
std::vector<std::size_t> lineLengths(const Shape& shape, std::size_t shortest,
                                     std::mt19937& random) {
    if (shape.total < 0) {
        std::vector<std::size_t> lengths(std::size_t(shape.lines));
        for (std::size_t& length : lengths)
            length = std::uniform_int_distribution<std::size_t>(shortest, longestLine)(random);
        return lengths;
    }
    const std::size_t total = std::size_t(shape.total);
    // About 60 bytes a line, with the remainder spread one byte each over the first lines: 511
    // bytes make 8 lines, seven of 64 and one of 63.
    const std::size_t count = std::max<std::size_t>(1, total / 60);
    std::vector<std::size_t> lengths(count, total / count);
    for (std::size_t i = 0; i < total % count; ++i)
        ++lengths[i];
    return lengths;
}

struct GeneratedBook {
    std::vector<Entry> entries;
    std::string bytes;
};

GeneratedBook generateBook(CallbookKind kind, const Shape& shape, std::string_view lineEnd,
                           std::mt19937& random) {
    // Room for key, comma and target: 14 bytes with LF, 15 with CR LF. A smaller length would be
    // overrun by the line's fixed part, and the book would miss its exact total.
    const std::size_t shortest = (kind == CallbookKind::US ? 6 : 6) + 1 + 6 + lineEnd.size();
    const std::vector<std::size_t> lengths = lineLengths(shape, shortest, random);
    GeneratedBook book;
    book.entries = distinctEntries(kind, lengths.size(), random);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        std::string line = book.entries[i].key + "," + aliasTargetOf(i);
        const std::size_t content = lengths[i] - lineEnd.size();
        // The filler directly follows the six-character target, where the look-up cuts it off. It
        // holds no comma, since a third field would turn the alias line into a record.
        while (line.size() < content)
            line += random() % 4 ? char('a' + random() % 26) : ' ';
        book.bytes += line + std::string(lineEnd);
    }
    if (shape.total >= 0) {
        EXPECT_EQ(book.bytes.size(), std::size_t(shape.total)) << shape.name;
    }
    return book;
}

struct LineEnds {
    std::string_view name;
    std::string_view lineEnd;
    bool lastLineEnded;
};

// Entries and lines share their numbering, so the position found is also the line number that the
// alias target encodes.
std::string expectedAnswer(const GeneratedBook& book, const Entry& query) {
    const auto at = std::lower_bound(book.entries.begin(), book.entries.end(), query, byOrder);
    if (at == book.entries.end()) return notFoundAnswer(query.shown);
    if (at->order == query.order) return foundAnswer(std::size_t(at - book.entries.begin()));
    return notFoundAnswer(query.shown);
}

void checkEveryAnswer(CallbookKind kind, const Shape& shape, const LineEnds& ends) {
    SCOPED_TRACE(shape.name + " " + std::string(ends.name));
    std::mt19937 random(std::uint32_t(shape.lines * 7919 + shape.total + shape.blockSize));
    GeneratedBook book = generateBook(kind, shape, ends.lineEnd, random);
    // Cut after generation, so an unended book is one or two bytes smaller than its shape's total.
    // The index below is built from the bytes as cut.
    if (!ends.lastLineEnded && !book.bytes.empty())
        book.bytes.resize(book.bytes.size() - ends.lineEnd.size());
    CallbookFixture fixture;
    fixture.writeBook(kind, book.bytes);
    if (kind == CallbookKind::US) fixture.writeIndex(usIndexFor(book.bytes, shape.blockSize));

    for (std::size_t i = 0; i < book.entries.size(); ++i) {
        ASSERT_EQ(fixture.lookup(book.entries[i].callsign), foundAnswer(i))
            << book.entries[i].callsign << " line " << i;
    }
    std::vector<Entry> queries;
    // A random query may happen to be in the book; expectedAnswer covers both outcomes.
    for (int i = 0; i < 1000; ++i)
        queries.push_back(makeEntry(kind, random));
    // Before the first line and after the last that any book can hold.
    queries.push_back(kind == CallbookKind::US ? Entry{"A0A", "A 0A  ", "A0A   ", "A    0A "}
                                               : Entry{"G", "G", "G", "G"});
    queries.push_back(kind == CallbookKind::US ? Entry{"ZZ9ZZZ", "ZZ9ZZZ", "ZZ9ZZZ", "ZZZ9ZZ"}
                                               : Entry{"GZZZZZ", "GZZZZZ", "GZZZZZ", "GZZZZZ"});
    for (const Entry& query : queries) {
        ASSERT_EQ(fixture.lookup(query.callsign), expectedAnswer(book, query)) << query.callsign;
    }
    fixture.endRun();
    // The one descriptor left is the fixture's texts file.
    EXPECT_EQ(fixture.platform.openDescriptors(), 1u) << "every book and index closed";
    EXPECT_EQ(fixture.platform.closesOfUnopened(), 0);
}

// Sizes just below, at and just above 512, 1024 and 1536 bytes, besides a few very small books.
std::vector<Shape> smallShapes() {
    std::vector<Shape> shapes = {{"empty", 0}, {"one line", 1}, {"three lines", 3}};
    for (const std::int64_t total : {100, 511, 512, 513, 1023, 1024, 1025, 1535, 1536, 1537}) {
        shapes.push_back({std::to_string(total) + " bytes", 0, total});
    }
    return shapes;
}

class GeneratedBooks : public ::testing::TestWithParam<LineEnds> {};

TEST_P(GeneratedBooks, DxBookOfEverySize) {
    for (const Shape& shape : smallShapes())
        checkEveryAnswer(CallbookKind::UK, shape, GetParam());
    checkEveryAnswer(CallbookKind::UK, {"3000 lines", 3000}, GetParam());
}

TEST_P(GeneratedBooks, UsBookOfEverySizeAndBlockSize) {
    for (const Shape& shape : smallShapes())
        checkEveryAnswer(CallbookKind::US, shape, GetParam());
    // Blocks around 512 bytes let many lines cross a block boundary. With 1 << 20 the whole book
    // fits in one block, as 3000 lines of at most 255 bytes make 765,000.
    for (const std::int32_t blockSize : {511, 512, 513, 1 << 20}) {
        checkEveryAnswer(
            CallbookKind::US,
            {"3000 lines in blocks of " + std::to_string(blockSize), 3000, -1, blockSize},
            GetParam());
    }
}

// The names become part of the test names, where GoogleTest accepts letters and digits but no
// blanks or dashes.
INSTANTIATE_TEST_SUITE_P(LineEnds, GeneratedBooks,
                         ::testing::Values(LineEnds{"Lf", "\n", true},
                                           LineEnds{"CrLf", "\r\n", true},
                                           LineEnds{"LfLastLineUnended", "\n", false},
                                           LineEnds{"CrLfLastLineUnended", "\r\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cbk::testing::books
