#include "cbkbuild/us_index_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/book_model.h"

namespace cbkbuild::testing {
namespace {

// A book of US lines of 8 to 60 characters, short keys among them ("K 1A  ").
std::string randomBook(std::size_t lines, unsigned seed) {
    std::mt19937 random(seed);
    std::string book;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string key = "K " + std::to_string(random() % 10);
        for (std::size_t n = 0, length = 1 + random() % 3; n < length; ++n)
            key += char('A' + random() % 26);
        key.resize(6, ' ');
        book += key + "," + std::string(1 + random() % 53, 'x') + "\n";
    }
    return book;
}

// The book taken in pieces of every size from one byte, so that a piece ends inside a key, on
// a line's end and on a block's start: the index is the one the model finds over the whole
// book at once.
TEST(UsIndexBuilder, ThePiecesTheBookIsReadInChangeNothing) {
    const std::vector<std::string> books = {"", "K 1AAA,x\n", "K 1AAA,xx\nK 1BBB,xx\n",
                                            randomBook(300, 1), randomBook(2000, 2)};
    for (const std::string& book : books) {
        for (const std::int32_t blockSize : {7, 10, 15, 64, 511}) {
            const std::string expected = usIndexBytes(book, blockSize);
            for (const std::size_t pieceSize :
                 {std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(6), std::size_t(9),
                  std::size_t(4096), book.size() + 1}) {
                UsIndexBuilder builder(book.size(), blockSize);
                for (std::size_t at = 0; at < book.size(); at += pieceSize)
                    builder.take(std::string_view(book).substr(at, pieceSize));
                ASSERT_EQ(builder.finish(), expected) << book.size() << " bytes, blocks of "
                                                      << blockSize << ", pieces of " << pieceSize;
                EXPECT_EQ(builder.entryCount(), (expected.size() - 48) / 8);
            }
        }
    }
}

}  // namespace
}  // namespace cbkbuild::testing
