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

/// The header values as the search uses them.
struct UsIndexHeader {
    std::int32_t blockSize = 0;
    std::int16_t entryCount = 0;  // the field's low 16 bits
    std::int32_t entrySize = 0;
};

}  // namespace cbk
