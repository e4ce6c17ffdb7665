#pragma once

#include <string_view>

#include "callbook/bisection.h"
#include "callbook/book_routing.h"
#include "callbook/lookup_context.h"
#include "common/reply_text.h"

namespace cbk {

/// Alias lines lead on at most this many times from a requested callsign: a chain, cyclic or
/// not, holds at most nine books open.
constexpr int maxAliasDepth = 8;

/// Reads lines forward from the window's `low` (not bounded by `high`) until one settles the
/// look-up of `key`: a line that sorts after the key appends the squeezed key and the
/// not-found text; an equal line is an alias (the alias text, then the target's own answer) or
/// a record, which is formatted. When the lines run out first, nothing is appended. The key
/// may be rewritten. `aliasDepth` counts the alias lines already followed.
void scanBook(LookupContext& context, CallbookKind kind, ReplyText& resultText, CallsignText& key,
              const SearchWindow& window, Book& book, int aliasDepth);

/// True when `line` holds exactly one comma before its newline: `target` is then the text
/// after the comma, at most six characters (a newline among them stays). Otherwise false,
/// `target` untouched.
bool aliasTarget(std::string_view line, CallsignText& target);

/// The answer for a callsign the book does not hold: `shown`, one blank, the not-found text.
void appendNotFound(LookupContext& context, ReplyText& resultText, std::string_view shown);

}  // namespace cbk
