#pragma once

#include <cstddef>
#include <cstdint>

namespace cbk {

/// The US callbook index: a 48-byte header with three decimal text fields, then fixed-size
/// entries, one per block of the data file, each beginning with the key of that block's first
/// whole line. The search counts entries in 16 bits.
constexpr std::int32_t indexHeaderSize = 48;
constexpr std::int32_t blockSizeField = 16;
constexpr std::int32_t entryCountField = 24;
constexpr std::int32_t entrySizeField = 32;
constexpr std::int32_t smallestEntrySize = 6;
constexpr std::int32_t largestEntrySize = 8;
constexpr std::int32_t mostIndexEntries = 32767;

/// The index as a run holds it after its first use: the header as read and the bytes of its
/// entries, as many as the header names (entry 0 at least) and the file holds.
struct UsIndexCopy {
    // The entries are not cleared: a run whose index is small never touches most of them.
    UsIndexCopy() {}

    bool loaded = false;
    bool readFailed = false;  // the read of the entries failed, rather than found fewer
    char header[indexHeaderSize] = {};
    std::size_t entryBytes = 0;
    char entries[std::size_t(mostIndexEntries) * largestEntrySize];
};

}  // namespace cbk
