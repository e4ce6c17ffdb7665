#pragma once

#include <cstdint>
#include <string_view>

#include "callbook/lookup_context.h"
#include "callbook/us_index_layout.h"
#include "common/run_end.h"
#include "platform/raw_file.h"

namespace cbk {

/// Entries still possible: from `lo` to just below `hi`; `mid` is compared next.
struct IndexRange {
    std::int16_t lo = 0;
    std::int16_t hi = 0;
    std::int16_t mid = 0;
};

/// Reads the header values; false when the search cannot hold them: a negative entry count,
/// an entry size outside 6 to 8, a block size below 1, or blocks that reach past the 32-bit
/// offsets.
bool readIndexHeader(const char (&bytes)[indexHeaderSize], UsIndexHeader& header);

/// What is wrong with a header that readIndexHeader refuses.
std::string_view indexHeaderFault(const UsIndexHeader& header);

/// How reading the header of an open index went.
enum class IndexHeaderRead {
    usable,
    unread,    // the read failed or gave fewer than 48 bytes: `reason` says which
    unusable,  // readIndexHeader refuses it: `reason` is its fault
};
IndexHeaderRead readIndexHeader(platform::RawFile& index, UsIndexHeader& header,
                                std::string_view& reason);

/// The byte offset of entry `entry`.
std::int32_t entryOffset(const UsIndexHeader& header, std::int16_t entry);

/// The two halving steps; false when the search stops.
bool takeLowerHalf(IndexRange& range);
bool takeUpperHalf(IndexRange& range);

/// The offset in the data file of the block in which `key` (a complete US key) belongs: the
/// entry equal to it, else the greatest compared entry below it, else block 0. Fills `header`
/// for the window's set-up. Searches what the run keeps of the index: its header from the
/// first use on, and each page of entries from the search that first reads it. -1, with the
/// context's `runEnd` filled, when the index cannot be opened or read, or its header cannot
/// be used.
std::int32_t searchUsIndex(LookupContext& context, std::string_view key, UsIndexHeader& header);

}  // namespace cbk
