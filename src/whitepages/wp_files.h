#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "common/run_end.h"
#include "platform/kept_pages.h"
#include "platform/platform.h"
#include "platform/raw_file.h"
#include "settings/installation_files.h"
#include "settings/server_settings.h"
#include "whitepages/wp_trace.h"

// The BBS's White Pages: the sorted index WP_SYS.NDX and the record file WP.SYS, in the
// folder "wp" of the BBS's system directory. Only the bytes named here are used.

namespace cbk {

constexpr std::string_view wpFolderPart = "\\wp";
constexpr std::string_view wpIndexPart = "\\WP_SYS.NDX";
constexpr std::string_view wpRecordsPart = "\\WP.SYS";

/// One index entry: a callsign key of 6 bytes (a zero byte after a shorter callsign), then
/// the number of the station's record, signed 32-bit, least significant byte first. The
/// entries are sorted by key in byte order.
constexpr std::size_t wpIndexEntrySize = 10;
constexpr std::size_t wpKeySize = 6;
constexpr std::size_t wpRecordNumberOffset = 6;
/// Entry numbers are the BBS's signed 32-bit ones: a search reaches no entry past this many.
constexpr std::int32_t wpMostIndexEntries = std::numeric_limits<std::int32_t>::max();

struct WpIndexEntry {
    char key[wpKeySize] = {};
    std::int32_t recordNumber = 0;
};

WpIndexEntry decodeWpIndexEntry(const char (&bytes)[wpIndexEntrySize]);

/// One station's record; record n begins at byte n * 194. Its callsign and home BBS are texts
/// ended by a zero byte, or by the record's end when no zero byte comes first.
constexpr std::size_t wpRecordSize = 194;
constexpr std::size_t wpCallsignOffset = 0;
constexpr std::size_t wpHomeBbsOffset = 32;

struct WpRecord {
    char bytes[wpRecordSize] = {};
};

std::string_view wpRecordCallsign(const WpRecord& record);
std::string_view wpRecordHomeBbs(const WpRecord& record);

/// The pages of the White Pages index a run has read: its searches take the same first probes
/// and end among entries that lie close together (an index of 52,428 stations fits whole).
constexpr std::size_t wpIndexPagePlaces = 1024;

/// The White Pages files of a run: each opened at its first use and kept open, with the
/// index's length and the entries read, until the run ends.
struct WhitePagesFiles {
    platform::RawFile index;
    platform::Offset indexLength = -1;
    platform::KeptPages<wpIndexPagePlaces> indexPages;
    platform::RawFile records;
};

/// Closes both files and forgets what was kept: the next look-up starts as a run's first.
void closeWhitePagesFiles(WhitePagesFiles& files);

/// What a White Pages look-up reads: the system, the run's settings (`systemDir`) and the
/// run's White Pages files, and the run's end, which a look-up that fails fills.
struct WhitePagesContext {
    platform::Platform& platform;
    const ServerSettings& settings;
    WhitePagesFiles& files;
    RunEnd& runEnd;
    /// An observer of the look-up's steps (wp_trace.h); the server passes none.
    WhitePagesTrace* trace = nullptr;
};

/// `systemDir` followed by "\wp".
void formWpDir(JoinedPath& wpDir, const ServerSettings& settings);

/// The index and the record file: `wpDir` followed by "\WP_SYS.NDX" and by "\WP.SYS".
void formWpIndexPath(const JoinedPath& wpDir, JoinedPath& path);
void formWpRecordsPath(const JoinedPath& wpDir, JoinedPath& path);
OpenResult openWpFile(platform::RawFile& file, platform::Platform& platform,
                      const JoinedPath& path);

/// The index's key order: `searchKey` (zero-terminated at its end) against an entry's key, at
/// most 6 bytes taken unsigned, ending at the first difference or a zero byte.
int compareWpKey(std::string_view searchKey, const char (&entryKey)[wpKeySize]);

/// The record number that the index gives for `callsign` (its first 6 characters, trailing
/// blanks removed; an entry's number may be negative), or -1 when it has no entry for it.
/// Nothing when the index cannot be opened: the run then ends with the console line
/// "Cannot open " and its path, in the context's `runEnd`.
std::optional<std::int32_t> wpIndexSearch(WhitePagesContext& context, const JoinedPath& wpDir,
                                          std::string_view callsign);

/// True when record `n` of the record file was read whole. A record file that cannot be
/// opened gives false, and no message.
bool readWpRecord(WhitePagesContext& context, WpRecord& record, const JoinedPath& wpDir,
                  std::int32_t n);

}  // namespace cbk
