#include "callbook/lookup.h"

namespace cbk {

// The look-up is not built yet: every callsign gets an empty answer.
void lookupCallsign(LookupContext&, ReplyText&, CallsignText&) {}

}  // namespace cbk
