#pragma once

// The US callbook's index, made from the book's bytes as they are read back in order: entry 0
// the first line's key, then for each block n from 1 the key of the first line that begins
// strictly after n × the block size (the server passes over the line in which its block
// begins); a 48-byte header before them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cbkbuild {

/// The index's block size when the book is small enough: a first window already narrower
/// than the server's bisection width, so the scan starts right away.
constexpr std::int32_t smallestBlockSize = 511;

/// The smallest block size from 511 up that keeps the index of a book of `length` bytes
/// within the entries the server can hold.
std::int32_t chooseBlockSize(std::size_t length);

/// The index file of `paddedEntries` (as `addIndexEntries` makes them), one a block of
/// `blockSize`: the header holds the label, the block size, the entry count and the entry
/// size 8 as blank-padded decimal fields at 16, 24 and 32.
std::string usIndexFile(std::int32_t blockSize, std::string_view paddedEntries);

/// Pads `key` to the index's entry size and appends it `copies` times to `entries`.
void addIndexEntries(std::string& entries, std::string_view key, std::size_t copies);

/// Takes the book of `length` bytes a piece at a time, in order, and gives its index.
class UsIndexBuilder {
  public:
    UsIndexBuilder(std::uint64_t length, std::int32_t blockSize);

    void take(std::string_view piece);
    /// The index file, once every byte of the book was taken.
    std::string finish();

    std::int32_t blockSize() const { return blockSize_; }
    std::size_t entryCount() const;

  private:
    std::uint64_t length_;
    std::int32_t blockSize_;
    std::uint64_t offset_ = 0;  // of the next piece in the book
    std::uint64_t nextBlock_;
    std::string entries_;
    std::string key_;     // the key being taken, for `copies_` entries
    std::size_t copies_;  // entries still waiting for `key_`
    bool afterNewline_ = false;
};

}  // namespace cbkbuild
