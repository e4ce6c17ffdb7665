/*
 * Checks the White Pages index and the record file it points into, the way a station lookup would
 * use them. Each index entry is compared with the one before it for order and repeats, then
 * followed to its record, whose callsign must equal the entry's key. Findings go to the context's
 * report, with the effect on a reply and what to do about it. Without the index nothing more is
 * checked; without records only the index's own order is. Each kind of fault keeps a count that
 * decides which cases are told singly, and the totals come after the loop.
 */
#include <algorithm>

#include "cbkcheck/check_context.h"
#include "common/ascii.h"
#include "common/string_helpers.h"
#include "platform/raw_file.h"
#include "whitepages/wp_files.h"

namespace cbkcheck {

namespace {

namespace platform = cbk::platform;

// Bounds the read buffer whatever the index's size: 4096 entries of 10 bytes are 40960 bytes at a
// time.
constexpr std::size_t entriesPerRead = 4096;

// Numbers count from 0, so the first entry in the file is "entry 0". The key is read no further
// than wpKeySize characters.
std::string entryName(std::size_t n, const cbk::WpIndexEntry& entry) {
    return "entry " + std::to_string(n) + " (" +
           quoted(cbk::boundedText(entry.key, cbk::wpKeySize)) + ")";
}

}  // namespace

// An index that cannot be opened ends the check, while a missing record file only narrows it. Both
// files stay open until after the totals, since records are read one by one inside the index loop.
void checkWhitePages(CheckContext& context) {
    cbk::JoinedPath wpDir;
    cbk::formWpDir(wpDir, context.settings);
    cbk::JoinedPath indexPath;
    cbk::JoinedPath recordsPath;
    cbk::formWpIndexPath(wpDir, indexPath);
    cbk::formWpRecordsPath(wpDir, recordsPath);
    platform::RawFile index;
    if (!cbk::openWpFile(index, context.capture, indexPath)) {
        const std::string runEnds =
            "every run ends at its first found record with \"Cannot "
            "open " +
            std::string(indexPath.view()) + "\"";
        // A true result means the finding has already been made, so the one below, which says the
        // index is not there, must not follow it.
        if (toldUnreadable(context, indexPath.view(), runEnds)) return;
        context.report.problem(indexPath.view(), 0,
                               "the White Pages index is not there: every run ends at its "
                               "first found record with \"Cannot open " +
                                   std::string(indexPath.view()) + "\"",
                               "let the BBS write its White Pages, or correct the system "
                               "folder");
        return;
    }
    platform::RawFile records;
    // Stays 0 when the record file cannot be opened or holds no whole record; the loop takes 0 as
    // the sign to skip every check that needs a record.
    platform::Offset recordCount = 0;
    if (!cbk::openWpFile(records, context.capture, recordsPath)) {
        if (!toldUnreadable(context, recordsPath.view(), "no reply shows a home BBS"))
            context.report.problem(recordsPath.view(), 0,
                                   "the White Pages records cannot be opened: no reply shows a "
                                   "home BBS",
                                   "let the BBS write its White Pages");
    } else {
        const platform::Offset length = rawFileLength(records);
        // Only whole records count: 1000 bytes make 5 records of 194, and the 30 bytes left over
        // bring the warning below.
        recordCount = length < 0 ? 0 : length / platform::Offset(cbk::wpRecordSize);
        if (length % platform::Offset(cbk::wpRecordSize) != 0) {
            context.report.warning(recordsPath.view(), 0,
                                   "it is " + std::to_string(length) +
                                       " bytes long, not a whole number of 194-byte records",
                                   "let the BBS write its White Pages again");
        }
    }
    const platform::Offset length = rawFileLength(index);
    if (length % platform::Offset(cbk::wpIndexEntrySize) != 0) {
        context.report.warning(indexPath.view(), 0,
                               "it is " + std::to_string(length) +
                                   " bytes long, not a whole number of 10-byte entries: the "
                                   "rest is ignored",
                               "let the BBS write its White Pages again");
    }
    // Rounds down to whole entries, so 25 bytes give 2. A negative length gives 0, and the loop
    // then does not run.
    const platform::Offset allEntries =
        length < 0 ? 0 : length / platform::Offset(cbk::wpIndexEntrySize);
    if (allEntries > cbk::wpMostIndexEntries) {
        context.report.problem(indexPath.view(), 0,
                               "it has " + std::to_string(allEntries) + " entries, more than the " +
                                   std::to_string(cbk::wpMostIndexEntries) +
                                   " a search reaches: the stations after them are never found",
                               "let the BBS write its White Pages again");
    }
    // As far as a search reaches, and no further.
    const auto entries =
        std::size_t(std::min(allEntries, platform::Offset(cbk::wpMostIndexEntries)));
    // tell() is called only once a fault is certain, last in its condition, because it counts the
    // case as well as deciding whether to report it singly.
    FaultCount order, duplicates, outside, mismatched, controls;
    // Lives outside both loops so that the first entry of one read is still compared with the last
    // entry of the read before.
    cbk::WpIndexEntry previous;
    std::vector<char> bytes(entriesPerRead * cbk::wpIndexEntrySize);
    for (std::size_t first = 0; first < entries; first += entriesPerRead) {
        // The last read may be shorter: 5000 entries are read as 4096 and then 904, the second
        // starting at byte 40960.
        const std::size_t count = std::min(entriesPerRead, entries - first);
        const std::int64_t got = readRawAt(index, platform::Offset(first * cbk::wpIndexEntrySize),
                                           bytes.data(), count * cbk::wpIndexEntrySize);
        // A failed or short read ends the loop, as the buffer then lacks entries the inner loop
        // would decode. Totals for the entries already seen are still told.
        if (got != std::int64_t(count * cbk::wpIndexEntrySize)) {
            context.report.problem(indexPath.view(), 0,
                                   "it cannot be read: " + context.capture.take(),
                                   "check the disk");
            break;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = first + i;
            char raw[cbk::wpIndexEntrySize];
            std::copy_n(bytes.data() + i * cbk::wpIndexEntrySize, cbk::wpIndexEntrySize, raw);
            const cbk::WpIndexEntry entry = cbk::decodeWpIndexEntry(raw);
            const std::string_view key = cbk::boundedText(entry.key, cbk::wpKeySize);
            // The first entry has no neighbour, and previous holds nothing read from the file yet.
            if (n > 0) {
                const int sign =
                    cbk::compareWpKey(cbk::boundedText(previous.key, cbk::wpKeySize), entry.key);
                if (sign > 0 && order.tell()) {
                    context.report.problem(indexPath.view(), 0,
                                           entryName(n, entry) + " sorts before " +
                                               entryName(n - 1, previous) +
                                               ": the search can miss stations",
                                           "let the BBS write its White Pages again");
                } else if (sign == 0 && duplicates.tell()) {
                    context.report.warning(indexPath.view(), 0,
                                           entryName(n, entry) +
                                               " has the key of the entry "
                                               "before it",
                                           "let the BBS write its White Pages again");
                }
            }
            // Set before any of the continues below, so an entry with a bad record still serves as
            // the next one's neighbour. An entry out of order does too: keys A, C, B, D give one
            // finding, at B.
            previous = entry;
            // With no records to look in, every entry would otherwise be reported as outside them.
            if (recordCount == 0) continue;
            // Record numbers count from 0: with 5 records, 0 to 4 are valid and 5 is outside. This
            // must come before the read, which turns the number into a file offset.
            if (entry.recordNumber < 0 || entry.recordNumber >= recordCount) {
                if (outside.tell()) {
                    context.report.problem(indexPath.view(), 0,
                                           entryName(n, entry) + " names record " +
                                               std::to_string(entry.recordNumber) +
                                               ", outside the " + std::to_string(recordCount) +
                                               " records of WP.SYS: the station gets no home "
                                               "BBS",
                                           "let the BBS write its White Pages again");
                }
                continue;
            }
            cbk::WpRecord record;
            // Record 3 starts at byte 3 * 194 = 582.
            if (readRawAt(records, platform::Offset(entry.recordNumber) * cbk::wpRecordSize,
                          record.bytes, cbk::wpRecordSize) != std::int64_t(cbk::wpRecordSize)) {
                continue;
            }
            const std::string_view callsign = cbk::wpRecordCallsign(record);
            // The match is exact, so a difference in case counts as another callsign. Past this
            // point key and callsign are equal.
            if (callsign != key) {
                if (mismatched.tell()) {
                    context.report.problem(indexPath.view(), 0,
                                           entryName(n, entry) + " names record " +
                                               std::to_string(entry.recordNumber) +
                                               ", which holds " + quoted(callsign) +
                                               ": the station gets no home BBS",
                                           "let the BBS write its White Pages again");
                }
                continue;
            }
            // A request names letters and digits only; a reply shows the home BBS.
            const std::string_view homeBbs = cbk::wpRecordHomeBbs(record);
            // Stays empty when the record has nothing to tell. The callsign is tried first, so a
            // record with both faults gets one finding, the one that costs the station its home
            // BBS.
            std::string what;
            if (cbk::holdsControlCharacter(callsign)) {
                what =
                    "its callsign holds control characters: no request names the station, "
                    "so it gets no home BBS";
            } else if (cbk::holdsControlCharacter(homeBbs)) {
                what = "its home BBS " + quoted(homeBbs) +
                       " holds control characters: a reply shows each as a blank";
            }
            // Counted by index entry, so two entries with the same key and record count that
            // record twice.
            if (!what.empty() && controls.tell()) {
                context.report.warning(recordsPath.view(), 0,
                                       "record " + std::to_string(entry.recordNumber) + " (" +
                                           quoted(callsign) + "): " + what,
                                       "correct the station at the BBS, which writes the "
                                       "record again");
            }
        }
    }
    // Holds pointers, so the totals are read from the counts the loop filled and not from copies.
    const std::pair<const FaultCount*, std::string_view> totals[] = {
        {&order, "entries out of order"},
        {&outside, "entries that name a record outside WP.SYS"},
        {&mismatched, "entries whose record holds another callsign"},
    };
    for (const auto& [told, what] : totals)
        tellTotal(context.report, indexPath.view(), *told, what);
    // Kept out of the table because it concerns the records file, not the index, and is told as a
    // warning.
    tellTotal(context.report, recordsPath.view(), controls, "records with control characters",
              Severity::warning);
    closeRawFile(index);
    closeRawFile(records);
    context.report.note("White Pages: " + cbk::counted(entries, "station", "stations") + " in " +
                        shownPath(context, indexPath.view()));
    // The text is dropped on purpose: anything the capture still holds from this check would
    // otherwise be there for the next take().
    context.capture.take();
}

}  // namespace cbkcheck
