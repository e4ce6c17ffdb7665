#include "whitepages/home_bbs.h"

#include "common/ascii.h"
#include "settings/text_numbers.h"
#include "whitepages/wp_files.h"

namespace cbk {

std::string_view firstWord(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    std::size_t end = start;
    while (end < text.size() && isAsciiAlnum(text[end]))
        ++end;
    return text.substr(start, end - start);
}

void homeBbsLookup(WhitePagesContext& context, ReplyText& resultText, CallsignText& callsign) {
    callsign.assign(firstWord(callsign.view()));
    JoinedPath wpDir;
    formWpDir(wpDir, context.settings);
    const std::int32_t n = wpIndexSearch(context, wpDir, callsign.view());
    if (n < 0) return;
    WpRecord record;
    const bool read = readWpRecord(context, record, wpDir, n);
    if (context.trace) {
        context.trace->recordRead(n, read, read ? wpRecordCallsign(record) : std::string_view(),
                                  read ? wpRecordHomeBbs(record) : std::string_view());
    }
    if (!read) return;
    // The index may point at another station's record; the record has the last word.
    if (wpRecordCallsign(record) != callsign.view()) return;
    appendText(context.texts, resultText, homeBbsLabel);
    resultText.append(wpRecordHomeBbs(record));
    resultText.append('\n');
}

}  // namespace cbk
