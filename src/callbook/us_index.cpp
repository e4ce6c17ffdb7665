#include "callbook/us_index.h"

#include <cstring>
#include <limits>

#include "callbook/book_routing.h"
#include "callbook/line_reader.h"
#include "common/run_end.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "platform/raw_file.h"

namespace cbk {

namespace {

constexpr std::string_view indexFilePart = "callbk\\callbkc.idx";

struct IndexCloser {
    platform::RawFile& file;
    ~IndexCloser() { closeRawFile(file); }
};

[[noreturn]] void endRun(LookupContext& context, std::string_view failure, const JoinedPath& path,
                         std::string_view reason) {
    platform::reportFailure(context.platform, {failure, path.view()}, reason);
    throw RunEnd{0};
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

// Where the search takes its entries from: the index file, or the run's copy of it.
struct EntrySource {
    platform::RawFile* file = nullptr;
    const UsIndexCopy* copy = nullptr;
};

std::int64_t readEntry(const EntrySource& source, const UsIndexHeader& header, std::int16_t n,
                       char (&entry)[largestEntrySize]) {
    const std::size_t size = std::size_t(header.entrySize);
    if (source.file) return readRawAt(*source.file, entryOffset(header, n), entry, size);
    const std::size_t at = std::size_t(entryOffset(header, n) - indexHeaderSize);
    if (at + size > source.copy->entryBytes) return source.copy->readFailed ? -1 : 0;
    std::memcpy(entry, source.copy->entries + at, size);
    return std::int64_t(size);
}

// Opens the index (or takes the run's open one) and reads and checks its header; the run's
// copy also gets every entry, read at once.
EntrySource openIndex(LookupContext& context, const JoinedPath& path, platform::RawFile& local,
                      UsIndexHeader& header) {
    UsIndexCopy* copy = context.kept ? &context.kept->usIndexCopy : nullptr;
    if (copy && copy->loaded) {
        readIndexHeader(copy->header, header);
        return {nullptr, copy};
    }
    platform::RawFile* opened = useRawFile(context, &KeptFiles::usIndex, local, path);
    if (!opened) {
        endRun(context, "cannot open callbook index ", path,
               fitsPathLimit(path) ? platform::systemReason(context.platform)
                                   : platform::pathTooLongReason);
    }
    platform::RawFile& index = *opened;
    char headerBytes[indexHeaderSize];
    const std::int64_t headerRead = readRawAt(index, 0, headerBytes, sizeof headerBytes);
    if (headerRead != indexHeaderSize) {
        endRun(context, "cannot read callbook index ", path,
               shortReadReason(context, headerRead, "it is shorter than its 48-byte header"));
    }
    if (!readIndexHeader(headerBytes, header)) {
        endRun(context, "cannot use the header of callbook index ", path, headerFault(header));
    }
    if (!copy) return {&index, nullptr};
    // Entry 0 is read even when the header names none.
    const std::size_t entries = header.entryCount > 0 ? std::size_t(header.entryCount) : 1;
    const std::int64_t got =
        readRawAt(index, indexHeaderSize, copy->entries, entries * std::size_t(header.entrySize));
    std::memcpy(copy->header, headerBytes, sizeof headerBytes);
    copy->entryBytes = got < 0 ? 0 : std::size_t(got);
    copy->readFailed = got < 0;
    copy->loaded = true;
    return {nullptr, copy};
}

}  // namespace

std::int32_t searchUsIndex(LookupContext& context, std::string_view key, UsIndexHeader& header) {
    JoinedPath path;
    joinPath(path, context.settings.cdRoot.view(), indexFilePart);
    platform::RawFile local;
    const IndexCloser closer{local};
    const EntrySource source = openIndex(context, path, local, header);

    IndexRange range;
    range.hi = header.entryCount;
    range.mid = std::int16_t((range.hi - range.lo) / 2);
    for (;;) {
        char entry[largestEntrySize];
        const std::int64_t got = readEntry(source, header, range.mid, entry);
        if (got != header.entrySize) {
            endRun(context, "cannot read callbook index ", path,
                   shortReadReason(context, got, fewerEntries));
        }
        const int order =
            compareKey(CallbookKind::US, key, std::string_view(entry, std::size_t(got)));
        if (order == 0) {
            range.lo = range.mid;
            break;
        }
        if (!(order < 0 ? takeLowerHalf(range) : takeUpperHalf(range))) break;
    }
    return std::int32_t(range.lo) * header.blockSize;
}

}  // namespace cbk
