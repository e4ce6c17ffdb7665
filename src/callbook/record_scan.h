#pragma once

#include <string_view>

#include "callbook/bisection.h"
#include "callbook/book_order.h"
#include "callbook/lookup.h"
#include "callbook/lookup_context.h"
#include "common/reply_text.h"

namespace cbk {

/// Alias lines lead on at most this many times from a requested callsign.
constexpr int maxAliasDepth = 8;

/// Reads lines forward from the window's `low` (not bounded by `high`) until one settles the
/// look-up of `key`: a line that sorts after the key, or the end of the book's data, appends
/// the squeezed key and the not-found text; an equal line is an alias (the alias text, then the
/// target's own answer) or a record, which is formatted. When the lines run out otherwise (a
/// failed read, a zero byte, 512 characters without a LF), nothing is appended. The key may be
/// rewritten. `aliasDepth` counts the alias lines already followed.
FoundRecord scanBook(LookupContext& context, CallbookKind kind, ReplyText& resultText,
                     CallsignText& key, const SearchWindow& window, Book& book, int aliasDepth);

/// The answer for a callsign the book does not hold: `shown`, one blank, the not-found text.
void appendNotFound(LookupContext& context, ReplyText& resultText, std::string_view shown);

}  // namespace cbk
