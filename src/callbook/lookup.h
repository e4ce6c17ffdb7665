#pragma once

#include <string_view>

#include "callbook/callbook_answer.h"
#include "callbook/lookup_context.h"

namespace cbk {

/// Alias lines lead on at most this many times from a requested callsign.
constexpr int maxAliasDepth = 8;

/// The single entry of the callbook look-up: the answer for `callsign` (upper-cased first),
/// following alias lines to their targets. `aliasDepth` counts the alias lines already followed
/// to reach `callsign` (a requested callsign is looked up at depth 0).
CallbookAnswer lookupCallsign(LookupContext& context, std::string_view callsign,
                              int aliasDepth = 0);

}  // namespace cbk
