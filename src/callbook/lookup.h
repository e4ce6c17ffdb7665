#pragma once

#include <string_view>

#include "callbook/line_reader.h"
#include "callbook/lookup_context.h"
#include "common/callsign_text.h"

namespace cbk {

/// How a look-up in the books ends.
enum class AnswerKind {
    record,      // the callsign's record line
    notFound,    // the book does not hold it
    aliasLimit,  // an alias line past the most a run follows: nothing more is answered
    nothing,     // the lines ran out before one settled it: nothing is answered
    runEnds,     // a book or the index failed: the run ends as the context's `runEnd` says,
                 // and the answer is not written
};

/// What a look-up found, for the reply to turn into text.
struct CallbookAnswer {
    /// The alias lines followed before the answer; the reply shows the alias text for each.
    int aliasHops = 0;
    AnswerKind kind = AnswerKind::nothing;
    /// notFound: the key as the answer shows it (letters and digits, left-aligned; a US key in
    /// six columns).
    CallsignText shownKey;
    /// record: the book line, its newline included when it has one.
    TextBuffer<bookLineLimit + 1> record;
};

/// Alias lines lead on at most this many times from a requested callsign.
constexpr int maxAliasDepth = 8;

/// The single entry of the callbook look-up: the answer for `callsign` (upper-cased first),
/// following alias lines to their targets. `aliasDepth` counts the alias lines already followed
/// to reach `callsign` (a requested callsign is looked up at depth 0).
CallbookAnswer lookupCallsign(LookupContext& context, std::string_view callsign,
                              int aliasDepth = 0);

}  // namespace cbk
