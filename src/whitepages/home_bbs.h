#pragma once

#include <string_view>

#include "common/callsign_text.h"
#include "common/reply_text.h"
#include "whitepages/wp_files.h"

namespace cbk {

/// Leading blanks skipped, then the run of ASCII letters and digits that follows.
std::string_view firstWord(std::string_view text);

/// Appends single-line text 18 and the station's home BBS when the BBS's White Pages hold
/// `callsign` (rewritten in place to its first word). Ends the run when the index cannot be
/// opened.
void homeBbsLookup(WhitePagesContext& context, ReplyText& resultText, CallsignText& callsign);

}  // namespace cbk
