#include "callbook/us_index.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "callbook/book_order.h"
#include "callbook/lookup_trace.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "platform/raw_file.h"

namespace cbk {

namespace {

[[noreturn]] void endRun(LookupContext& context, std::string_view failure, const JoinedPath& path,
                         std::string_view reason) {
    platform::endRunWithFailure(context.platform, {failure, path.view()}, reason);
}

// What is wrong with a header that readIndexHeader refuses.
std::string_view headerFault(const UsIndexHeader& header) {
    if (header.entryCount < 0) return "its entry count is negative";
    if (header.entrySize < smallestEntrySize || header.entrySize > largestEntrySize)
        return "its entry size is not from 6 to 8";
    if (header.blockSize < 1) return "its block size is not a positive number";
    return "its blocks reach past the largest offset of a book";
}

// Why a read of the index delivered fewer bytes than it asked for.
std::string_view shortReadReason(LookupContext& context, std::int64_t got,
                                 std::string_view whenShort) {
    return got < 0 ? platform::systemReason(context.platform) : whenShort;
}

constexpr std::string_view fewerEntries = "it holds fewer entries than its header names";

// A field's number runs on past the field's end as long as digits follow, but never past the
// header.
std::int32_t headerNumber(const char (&bytes)[indexHeaderSize], std::int32_t field) {
    return parseDecimal(std::string_view(bytes + field, std::size_t(indexHeaderSize - field)));
}

bool halveFrom(IndexRange& range) {
    if (range.hi - range.lo <= 1) return false;
    range.mid = std::int16_t(range.lo + (range.hi - range.lo) / 2);
    return true;
}

}  // namespace

bool readIndexHeader(const char (&bytes)[indexHeaderSize], UsIndexHeader& header) {
    header.blockSize = headerNumber(bytes, blockSizeField);
    header.entryCount = static_cast<std::int16_t>(headerNumber(bytes, entryCountField));
    header.entrySize = headerNumber(bytes, entrySizeField);
    if (header.entryCount < 0) return false;
    if (header.entrySize < smallestEntrySize || header.entrySize > largestEntrySize) return false;
    if (header.blockSize < 1) return false;
    const std::int64_t covered = std::int64_t(header.blockSize) * header.entryCount;
    return covered <= std::numeric_limits<std::int32_t>::max();
}

std::int32_t entryOffset(const UsIndexHeader& header, std::int16_t entry) {
    return indexHeaderSize + std::int32_t(entry) * header.entrySize;
}

bool takeLowerHalf(IndexRange& range) {
    range.hi = range.mid;
    return halveFrom(range);
}

bool takeUpperHalf(IndexRange& range) {
    range.lo = range.mid;
    return halveFrom(range);
}

namespace {

// Entry `n`: its bytes, or -1 when a read failed, 0 when the file ends before it.
std::int64_t readEntry(platform::RawFile& index, UsIndexCopy& copy, std::int16_t n,
                       char (&entry)[largestEntrySize]) {
    const std::size_t size = std::size_t(copy.header.entrySize);
    const platform::Offset at = entryOffset(copy.header, n) - indexHeaderSize;
    const std::int64_t got = readKept(copy.pages, index, indexHeaderSize,
                                      platform::Offset(copy.heldBytes), at, entry, size);
    if (got < 0) return -1;
    return got == std::int64_t(size) ? got : 0;
}

// At its first use: opens the index and reads and checks its header. Its entries are read as
// the searches come to them.
UsIndexCopy& loadIndex(LookupContext& context, const JoinedPath& path) {
    UsIndexCopy& copy = context.files.usIndexCopy;
    if (copy.loaded) return copy;
    platform::RawFile& index = context.files.usIndex;
    if (!fitsPathLimit(path)) {
        endRun(context, "cannot open callbook index ", path, platform::pathTooLongReason);
    }
    if (!isOpen(index) && !openRawFile(index, context.platform, path.view())) {
        endRun(context, "cannot open callbook index ", path,
               platform::systemReason(context.platform));
    }
    char headerBytes[indexHeaderSize];
    const std::int64_t headerRead = readRawAt(index, 0, headerBytes, sizeof headerBytes);
    if (headerRead != indexHeaderSize) {
        endRun(context, "cannot read callbook index ", path,
               shortReadReason(context, headerRead, "it is shorter than its 48-byte header"));
    }
    if (!readIndexHeader(headerBytes, copy.header)) {
        endRun(context, "cannot use the header of callbook index ", path, headerFault(copy.header));
    }
    // Entry 0 is read even when the header names none.
    const UsIndexHeader& header = copy.header;
    const std::size_t entries = header.entryCount > 0 ? std::size_t(header.entryCount) : 1;
    copy.heldBytes = entries * std::size_t(header.entrySize);
    copy.loaded = true;
    return copy;
}

}  // namespace

std::int32_t searchUsIndex(LookupContext& context, std::string_view key, UsIndexHeader& header) {
    JoinedPath path;
    joinPath(path, context.settings.cdRoot.view(), usIndexFilePart);
    UsIndexCopy& copy = loadIndex(context, path);
    header = copy.header;

    IndexRange range;
    range.hi = header.entryCount;
    range.mid = std::int16_t((range.hi - range.lo) / 2);
    for (;;) {
        char entry[largestEntrySize];
        const std::int64_t got = readEntry(context.files.usIndex, copy, range.mid, entry);
        if (got != header.entrySize) {
            endRun(context, "cannot read callbook index ", path,
                   shortReadReason(context, got, fewerEntries));
        }
        const int order =
            compareKey(CallbookKind::US, key, std::string_view(entry, std::size_t(got)));
        if (context.trace)
            context.trace->indexProbe(range.mid, std::string_view(entry, std::size_t(got)), order);
        if (order == 0) {
            range.lo = range.mid;
            break;
        }
        if (!(order < 0 ? takeLowerHalf(range) : takeUpperHalf(range))) break;
    }
    if (context.trace)
        context.trace->indexBlock(range.lo, std::int32_t(range.lo) * header.blockSize, header);
    return std::int32_t(range.lo) * header.blockSize;
}

}  // namespace cbk
