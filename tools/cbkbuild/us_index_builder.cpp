/*
 * Builds the index of a book in one pass over its bytes, without holding the book in memory.
 * `take` follows line starts across pieces, collects a six-character key where an entry is due and
 * appends it once for each block it serves; `finish` writes out what is still waiting and puts the
 * header in front. The pieces must come in book order, since block positions are worked out from
 * the running offset.
 */
#include "cbkbuild/us_index_builder.h"

#include <algorithm>
#include <cstring>

#include "callbook/us_index_layout.h"

namespace cbkbuild {

namespace {

constexpr std::size_t usKeyLength = 6;
constexpr std::size_t indexFieldWidth = 8;
constexpr std::size_t indexEntrySize = std::size_t(cbk::largestEntrySize);
constexpr std::string_view indexLabel = "CALLBKC INDEX";

// Right-aligns the number: 511 becomes five blanks and "511". The value may have at most eight
// digits, as the padding is an unsigned difference.
void putField(std::string& header, std::int32_t at, std::int64_t value) {
    std::string digits = std::to_string(value);
    digits.insert(0, indexFieldWidth - digits.size(), ' ');
    header.replace(std::size_t(at), indexFieldWidth, digits);
}

}  // namespace

std::int32_t chooseBlockSize(std::size_t length) {
    // Division rounded up: a length of 600 times the entry limit needs 600, and one byte more
    // needs 601.
    const std::size_t needed = (length + cbk::mostIndexEntries - 1) / cbk::mostIndexEntries;
    return std::int32_t(std::max<std::size_t>(std::size_t(smallestBlockSize), needed));
}

std::string usIndexFile(std::int32_t blockSize, std::string_view paddedEntries) {
    std::string header(std::size_t(cbk::indexHeaderSize), ' ');
    header.replace(0, indexLabel.size(), indexLabel);
    putField(header, cbk::blockSizeField, blockSize);
    putField(header, cbk::entryCountField, std::int64_t(paddedEntries.size() / indexEntrySize));
    putField(header, cbk::entrySizeField, std::int64_t(indexEntrySize));
    header += paddedEntries;
    return header;
}

void addIndexEntries(std::string& entries, std::string_view key, std::size_t copies) {
    std::string entry(key.substr(0, std::min(key.size(), indexEntrySize)));
    entry.resize(indexEntrySize, ' ');
    for (std::size_t i = 0; i < copies; ++i)
        entries += entry;
}

UsIndexBuilder::UsIndexBuilder(std::uint64_t length, std::int32_t blockSize)
    : length_(length),
      blockSize_(blockSize),
      nextBlock_(std::uint64_t(blockSize)),
      copies_(length > 0 ? 1 : 0) {}  // entry 0, the first line's key

void UsIndexBuilder::take(std::string_view piece) {
    const std::uint64_t block = std::uint64_t(blockSize_);
    const std::size_t size = piece.size();
    for (std::size_t i = 0; i < size;) {
        if (afterNewline_) {
            // Each block whose start this line is the first to begin after.
            const std::uint64_t at = offset_ + i;
            std::size_t blocks = 0;
            // With blocks of 511, a line at offset 1100 passes 511 and 1022 and so owes two
            // entries. A line exactly at 511 owes none for that block, as the comparison is
            // strict.
            for (; nextBlock_ < at; nextBlock_ += block)
                ++blocks;
            if (blocks > 0) {
                if (copies_ > 0) addIndexEntries(entries_, key_, copies_);
                key_.clear();
                copies_ = blocks;
            }
        }
        if (copies_ > 0) {
            // A key may be split between pieces: two characters from the end of one, then four
            // from the start of the next.
            const std::size_t taken = std::min(usKeyLength - key_.size(), size - i);
            key_.append(piece.data() + i, taken);
            if (key_.size() == usKeyLength) {
                addIndexEntries(entries_, key_, copies_);
                copies_ = 0;
            }
        }
        const void* newline = std::memchr(piece.data() + i, '\n', size - i);
        if (newline == nullptr) {
            afterNewline_ = false;
            break;
        }
        i = std::size_t(static_cast<const char*>(newline) - piece.data()) + 1;
        afterNewline_ = true;
    }
    // Moved on only after the loop, because `offset_ + i` counts from the start of this piece.
    offset_ += size;
}

std::string UsIndexBuilder::finish() {
    if (copies_ > 0) addIndexEntries(entries_, key_, copies_);
    // Cleared so that a second call does not append the waiting entries again.
    copies_ = 0;
    // An empty book still has entry 0, which the search always reads.
    if (length_ == 0 && entries_.empty()) addIndexEntries(entries_, "", 1);
    return usIndexFile(blockSize_, entries_);
}

std::size_t UsIndexBuilder::entryCount() const {
    return entries_.size() / indexEntrySize;
}

}  // namespace cbkbuild
