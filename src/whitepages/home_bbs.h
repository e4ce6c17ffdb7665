#pragma once

#include <string_view>

#include "common/text_buffer.h"
#include "whitepages/wp_files.h"

// The home-BBS look-up in the White Pages.

namespace cbk {

/// Leading blanks skipped, then the run of ASCII letters and digits that follows.
std::string_view firstWord(std::string_view text);

/// What the White Pages say of a station.
struct HomeBbsAnswer {
    enum class Kind {
        unknown,  // no entry, or none whose record holds the station: no home-BBS line
        known,    // `homeBbs` is the station's home BBS
        runEnds,  // the index cannot be opened: the run ends as the context's `runEnd` says
    };
    Kind kind = Kind::unknown;
    TextBuffer<wpRecordSize - wpHomeBbsOffset + 1> homeBbs;
};

/// The home BBS of the station `callsign` (of which its first word is looked up) when the
/// BBS's White Pages hold it.
HomeBbsAnswer homeBbsLookup(WhitePagesContext& context, std::string_view callsign);

}  // namespace cbk
