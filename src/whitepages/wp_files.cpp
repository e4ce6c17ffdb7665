#include "whitepages/wp_files.h"

#include <algorithm>
#include <cstring>

#include "common/string_helpers.h"
#include "platform/raw_file.h"

namespace cbk {

namespace {

// The state of the index search: entry numbers, and the two flags of its last steps.
struct WpSearch {
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    std::int32_t probe = 0;
    bool lastStep = false;
    bool finalProbe = false;
};

// The run keeps the index's length once it has it.
std::int32_t entryCount(WhitePagesFiles& files) {
    if (files.indexLength < 0) files.indexLength = rawFileLength(files.index);
    const platform::Offset length = files.indexLength;
    if (length < 0) return 0;
    const platform::Offset count = length / platform::Offset(wpIndexEntrySize);
    return std::int32_t(std::min<platform::Offset>(count, wpMostIndexEntries));
}

// Narrows the range after a probe that did not match; false when no entry is left to probe.
// Once one entry number is left, entry lo is probed, then entry hi last.
bool nextProbe(WpSearch& search, bool keyBeforeEntry) {
    if (search.finalProbe) return false;
    if (keyBeforeEntry) {
        search.hi = search.probe;
    } else {
        search.lo = search.probe;
    }
    const std::int32_t d = search.hi - search.lo;
    if (d < 1) return false;
    if (d > 1) {
        search.probe = search.lo + d / 2;
    } else if (search.lastStep) {
        search.probe = search.hi;
        search.finalProbe = true;
    } else {
        search.probe = search.lo;
        search.lastStep = true;
    }
    return true;
}

}  // namespace

WpIndexEntry decodeWpIndexEntry(const char (&bytes)[wpIndexEntrySize]) {
    WpIndexEntry entry;
    std::copy(bytes, bytes + wpKeySize, entry.key);
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        number |= std::uint32_t(static_cast<unsigned char>(bytes[wpRecordNumberOffset + i]))
                  << (8 * i);
    }
    entry.recordNumber = static_cast<std::int32_t>(number);
    return entry;
}

std::string_view wpRecordCallsign(const WpRecord& record) {
    return boundedText(record.bytes + wpCallsignOffset, wpRecordSize - wpCallsignOffset);
}

std::string_view wpRecordHomeBbs(const WpRecord& record) {
    return boundedText(record.bytes + wpHomeBbsOffset, wpRecordSize - wpHomeBbsOffset);
}

void formWpDir(JoinedPath& wpDir, const ServerSettings& settings) {
    joinPath(wpDir, settings.systemDir.view(), wpFolderPart);
}

void formWpIndexPath(const JoinedPath& wpDir, JoinedPath& path) {
    joinPath(path, wpDir.view(), wpIndexPart);
}

void formWpRecordsPath(const JoinedPath& wpDir, JoinedPath& path) {
    joinPath(path, wpDir.view(), wpRecordsPart);
}

OpenResult openWpFile(platform::RawFile& file, platform::Platform& platform,
                      const JoinedPath& path) {
    return openRaw(file, platform, path);
}

int compareWpKey(std::string_view searchKey, const char (&entryKey)[wpKeySize]) {
    for (std::size_t i = 0; i < wpKeySize; ++i) {
        const auto a = static_cast<unsigned char>(i < searchKey.size() ? searchKey[i] : '\0');
        const auto b = static_cast<unsigned char>(entryKey[i]);
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
    return 0;
}

namespace {

// Entry `n` of the index; false when it cannot be read whole. The file's length, known by
// now, spares a read that would only find its end.
bool readIndexEntry(WhitePagesFiles& files, std::int32_t n, char (&bytes)[wpIndexEntrySize]) {
    const platform::Offset offset = platform::Offset(n) * platform::Offset(wpIndexEntrySize);
    return readKept(files.indexPages, files.index, 0, files.indexLength, offset, bytes,
                    sizeof bytes) == std::int64_t(sizeof bytes);
}

// Opens the run's file at `path` at its first use. False when it cannot be opened; a path
// longer than the limit cannot.
bool useRawFile(WhitePagesContext& context, platform::RawFile& file, const JoinedPath& path) {
    return isOpen(file) || openWpFile(file, context.platform, path);
}

}  // namespace

std::optional<std::int32_t> wpIndexSearch(WhitePagesContext& context, const JoinedPath& wpDir,
                                          std::string_view callsign) {
    const std::string_view searchKey = trimTrailingBlanks(callsign.substr(0, wpKeySize));

    JoinedPath path;
    formWpIndexPath(wpDir, path);
    if (!useRawFile(context, context.files.index, path)) {
        consoleEnd(context.runEnd, {"Cannot open ", path.view(), "\n"});
        return std::nullopt;
    }

    WpSearch search;
    search.hi = entryCount(context.files);
    search.probe = search.hi / 2;
    if (context.trace) context.trace->searchBegins(searchKey, search.hi);
    // Every probe narrows the range or sets one of the flags, so the walk ends.
    for (;;) {
        char bytes[wpIndexEntrySize];
        if (!readIndexEntry(context.files, search.probe, bytes)) {
            if (context.trace) context.trace->indexProbeUnread(search.probe);
            return -1;
        }
        const WpIndexEntry entry = decodeWpIndexEntry(bytes);
        const int order = compareWpKey(searchKey, entry.key);
        if (context.trace) {
            context.trace->indexProbe(search.probe, boundedText(entry.key, wpKeySize),
                                      entry.recordNumber, order);
        }
        if (order == 0) return entry.recordNumber;
        if (!nextProbe(search, order < 0)) return -1;
    }
}

bool readWpRecord(WhitePagesContext& context, WpRecord& record, const JoinedPath& wpDir,
                  std::int32_t n) {
    if (n < 0) return false;
    JoinedPath path;
    formWpRecordsPath(wpDir, path);
    platform::RawFile& records = context.files.records;
    if (!useRawFile(context, records, path)) return false;
    const platform::Offset offset = platform::Offset(n) * platform::Offset(wpRecordSize);
    return readRawAt(records, offset, record.bytes, wpRecordSize) == std::int64_t(wpRecordSize);
}

void closeWhitePagesFiles(WhitePagesFiles& files) {
    closeRawFile(files.index);
    closeRawFile(files.records);
    files.indexLength = -1;
    platform::forgetPages(files.indexPages);
}

}  // namespace cbk
