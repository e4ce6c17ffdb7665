#pragma once

#include "callbook/lookup_context.h"
#include "common/callsign_text.h"
#include "common/reply_text.h"

namespace cbk {

/// What a look-up found: when its answer ends with a formatted record (reached through alias
/// lines or not), that record's callsign as the answer shows it, for the home-BBS line that the
/// reply adds after it.
struct FoundRecord {
    bool found = false;
    CallsignText callsign;
};

/// The single entry of the callbook look-up: appends the answer for `callsign` (upper-cased
/// in place) to `resultText`: its record, its not-found text, an alias hop, or nothing. Ends
/// the run (RunEnd) when a book, the index or a read fails.
FoundRecord lookupCallsign(LookupContext& context, ReplyText& resultText, CallsignText& callsign);

/// The same for the target of an alias line, `aliasDepth` alias lines away from the requested
/// callsign (which is looked up at depth 0).
FoundRecord lookupCallsign(LookupContext& context, ReplyText& resultText, CallsignText& callsign,
                           int aliasDepth);

}  // namespace cbk
