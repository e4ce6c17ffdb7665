/*
 * Finds a station's home BBS in two steps: the index search gives a record number, and the record
 * read there must carry the same callsign. An index that cannot be opened ends the run; a failed
 * read leaves the answer unknown.
 */
#include "whitepages/home_bbs.h"

#include "common/ascii.h"
#include "whitepages/wp_files.h"

namespace cbk {

// "  N0CALL-7" gives "N0CALL"; a tab in front gives an empty view, as only spaces are skipped.
std::string_view firstWord(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    std::size_t end = start;
    while (end < text.size() && isAsciiAlnum(text[end]))
        ++end;
    return text.substr(start, end - start);
}

HomeBbsAnswer homeBbsLookup(WhitePagesContext& context, std::string_view callsign) {
    HomeBbsAnswer answer;
    if (context.trace != nullptr) context.trace->homeBbsLookupBegins(callsign);
    const std::string_view station = firstWord(callsign);
    JoinedPath wpDir;
    formWpDir(wpDir, context.settings);
    const std::optional<std::int32_t> found = wpIndexSearch(context, wpDir, station);
    if (!found) {
        // `wpIndexSearch` has already filled the context's `runEnd`.
        answer.kind = HomeBbsAnswer::Kind::runEnds;
        return answer;
    }
    const std::int32_t n = *found;
    // -1 means no entry matched or one could not be read; a negative number stored in the index
    // ends here too.
    if (n < 0) return answer;
    WpRecord record;
    const bool read = readWpRecord(context, record, wpDir, n);
    if (context.trace) {
        context.trace->recordRead(n, read, read ? wpRecordCallsign(record) : std::string_view(),
                                  read ? wpRecordHomeBbs(record) : std::string_view());
    }
    if (!read) return answer;
    // The index may point at another station's record; the record has the last word.
    if (wpRecordCallsign(record) != station) return answer;
    answer.kind = HomeBbsAnswer::Kind::known;
    answer.homeBbs.assign(wpRecordHomeBbs(record));
    return answer;
}

}  // namespace cbk
