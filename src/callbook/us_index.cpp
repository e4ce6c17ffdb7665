/*
 * Finds the block of the US book in which a key belongs, by a binary search over the fixed-size
 * entries of the index. `searchUsIndex` drives it: `loadIndex` opens the index and checks its
 * header at the first use, then each probe fetches one entry through `readEntry` and halves an
 * `IndexRange`. The header and the entry pages stay in the context's files, so later searches of
 * the run reuse them. A failure fills the run's end and comes back as -1.
 */
#include "callbook/us_index.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "callbook/book_order.h"
#include "callbook/lookup_trace.h"
#include "common/string_helpers.h"
#include "platform/console.h"

namespace cbk {

namespace {

// Why a read of the index delivered fewer bytes than it asked for.
std::string_view shortReadReason(platform::Platform& platform, std::int64_t got,
                                 std::string_view whenShort) {
    return got < 0 ? platform::systemReason(platform) : whenShort;
}

constexpr std::string_view fewerEntries = "it holds fewer entries than its header names";

// A field's number runs on past the field's end as long as digits follow, but never past the
// header.
std::int32_t headerNumber(const char (&bytes)[indexHeaderSize], std::int32_t field) {
    // Eight digits at 24 to 31 would run on into the entry size at 32, so a shorter number needs a
    // non-digit after it.
    return parseDecimal(std::string_view(bytes + field, std::size_t(indexHeaderSize - field)));
}

// Once one entry is left, `lo` is the result and `mid` keeps its old value. Otherwise `mid` lies
// strictly between `lo` and `hi`, so either half is smaller than the range and the search ends.
bool halveFrom(IndexRange& range) {
    if (range.hi - range.lo <= 1) return false;
    range.mid = std::int16_t(range.lo + (range.hi - range.lo) / 2);
    return true;
}

}  // namespace

bool readIndexHeader(const char (&bytes)[indexHeaderSize], UsIndexHeader& header) {
    header.blockSize = headerNumber(bytes, blockSizeField);
    // The cast comes before the sign check: a count of 40000 turns into -25536 and is refused.
    header.entryCount = static_cast<std::int16_t>(headerNumber(bytes, entryCountField));
    header.entrySize = headerNumber(bytes, entrySizeField);
    if (header.entryCount < 0) return false;
    if (header.entrySize < smallestEntrySize || header.entrySize > largestEntrySize) return false;
    if (header.blockSize < 1) return false;
    // Multiplied in 64 bits, as the product can exceed 32. Blocks of 65536 bytes with 32767
    // entries pass, blocks of 70000 do not. `searchUsIndex` relies on this bound when it
    // multiplies in 32 bits.
    const std::int64_t covered = std::int64_t(header.blockSize) * header.entryCount;
    return covered <= std::numeric_limits<std::int32_t>::max();
}

// The tests repeat those of `readIndexHeader` in the same order, and the last return stands for
// the one left over; change both together.
std::string_view indexHeaderFault(const UsIndexHeader& header) {
    if (header.entryCount < 0) return "its entry count is negative";
    if (header.entrySize < smallestEntrySize || header.entrySize > largestEntrySize)
        return "its entry size is not from 6 to 8";
    if (header.blockSize < 1) return "its block size is not a positive number";
    return "its blocks reach past the largest offset of a book";
}

IndexHeaderRead readIndexHeader(platform::RawFile& index, UsIndexHeader& header,
                                std::string_view& reason) {
    char headerBytes[indexHeaderSize];
    const std::int64_t headerRead = readRawAt(index, 0, headerBytes, sizeof headerBytes);
    if (headerRead != indexHeaderSize) {
        reason =
            shortReadReason(*index.platform, headerRead, "it is shorter than its 48-byte header");
        return IndexHeaderRead::unread;
    }
    if (!readIndexHeader(headerBytes, header)) {
        reason = indexHeaderFault(header);
        return IndexHeaderRead::unusable;
    }
    return IndexHeaderRead::usable;
}

std::int32_t entryOffset(const UsIndexHeader& header, std::int16_t entry) {
    // Entry 3 of size 8 begins at 48 + 24 = 72.
    return indexHeaderSize + std::int32_t(entry) * header.entrySize;
}

bool takeLowerHalf(IndexRange& range) {
    // `hi` is exclusive, so the entry just compared, which sorts after the key, drops out.
    range.hi = range.mid;
    return halveFrom(range);
}

bool takeUpperHalf(IndexRange& range) {
    // The compared entry stays in the range: it is the greatest one so far known to sort below the
    // key.
    range.lo = range.mid;
    return halveFrom(range);
}

namespace {

// Entry `n`: its bytes, or -1 when a read failed, 0 when the file ends before it.
std::int64_t readEntry(platform::RawFile& index, KeptUsIndex& kept, std::int16_t n,
                       char (&entry)[largestEntrySize]) {
    const std::size_t size = std::size_t(kept.header.entrySize);
    // Offsets within the kept pages count from the end of the header, so entry 0 is at 0.
    const platform::Offset at = entryOffset(kept.header, n) - indexHeaderSize;
    const std::int64_t got = readKept(kept.pages, index, indexHeaderSize,
                                      platform::Offset(kept.heldBytes), at, entry, size);
    if (got < 0) return -1;
    // A partly read entry counts as 0, so it is never compared.
    return got == std::int64_t(size) ? got : 0;
}

// At its first use: opens the index and reads and checks its header. Its entries are read as
// the searches come to them. Null, with the run's end filled, when the index cannot be used.
KeptUsIndex* loadIndex(LookupContext& context, const JoinedPath& path) {
    KeptUsIndex& kept = context.files.keptUsIndex;
    if (kept.loaded) return &kept;
    platform::RawFile& index = context.files.usIndex;
    if (!isOpen(index)) {
        if (const OpenResult opened =
                openUsIndex(index, context.platform, context.settings, context.files.tree, path);
            !opened) {
            diagnosticEnd(context.runEnd, {"cannot open callbook index ", path.view()},
                          opened.reason);
            return nullptr;
        }
    }
    std::string_view reason;
    switch (readIndexHeader(index, kept.header, reason)) {
        case IndexHeaderRead::unread:
            diagnosticEnd(context.runEnd, {"cannot read callbook index ", path.view()}, reason);
            return nullptr;
        case IndexHeaderRead::unusable:
            diagnosticEnd(context.runEnd, {"cannot use the header of callbook index ", path.view()},
                          reason);
            return nullptr;
        case IndexHeaderRead::usable:
            break;
    }
    // Entry 0 is read even when the header names none.
    const UsIndexHeader& header = kept.header;
    const std::size_t entries = header.entryCount > 0 ? std::size_t(header.entryCount) : 1;
    kept.heldBytes = entries * std::size_t(header.entrySize);
    // Set last, so that after a failure the next search reads and checks the header again.
    kept.loaded = true;
    return &kept;
}

}  // namespace

std::int32_t searchUsIndex(LookupContext& context, std::string_view key, UsIndexHeader& header) {
    JoinedPath path;
    formUsIndexPath(context.settings, path);
    KeptUsIndex* kept = loadIndex(context, path);
    if (!kept) return -1;
    header = kept->header;

    IndexRange range;
    range.hi = header.entryCount;
    // The first probe skips the test in `halveFrom`, so an index of no entries or one still has
    // entry 0 compared.
    range.mid = std::int16_t((range.hi - range.lo) / 2);
    for (;;) {
        char entry[largestEntrySize];
        const std::int64_t got = readEntry(context.files.usIndex, *kept, range.mid, entry);
        if (got != header.entrySize) {
            diagnosticEnd(context.runEnd, {"cannot read callbook index ", path.view()},
                          shortReadReason(context.platform, got, fewerEntries));
            return -1;
        }
        const int order =
            compareKey(CallbookKind::US, key, std::string_view(entry, std::size_t(got)));
        if (context.trace)
            context.trace->indexProbe(range.mid, std::string_view(entry, std::size_t(got)), order);
        if (order == 0) {
            range.lo = range.mid;
            break;
        }
        // With five entries and a key between entries 2 and 3, the probes are 2 and 3: `lo`
        // becomes 2, then `hi` 3, and the search stops at entry 2. A key below entry 1 leaves `lo`
        // at 0.
        if (!(order < 0 ? takeLowerHalf(range) : takeUpperHalf(range))) break;
    }
    if (context.trace)
        context.trace->indexBlock(range.lo, std::int32_t(range.lo) * header.blockSize, header);
    return std::int32_t(range.lo) * header.blockSize;
}

}  // namespace cbk
