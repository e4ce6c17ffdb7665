#pragma once

#include <string_view>

#include "callbook/bisection.h"
#include "callbook/book_order.h"
#include "callbook/callbook_answer.h"
#include "callbook/lookup_context.h"
#include "callbook/lookup_trace.h"

namespace cbk {

/// An alias line holds exactly one comma before its newline: `target` is then the text after
/// the comma, at most six characters, up to the newline.
bool aliasTarget(std::string_view line, CallsignText& target);

/// Reads lines forward from the window's `low` (not bounded by `high`) until one settles the
/// look-up of `key`: a line that sorts after the key, or the end of the book's data, gives
/// notFound with the squeezed key; an equal line is an alias (ScanEnd::alias, its target in
/// `target`) or a record, whose line the answer takes. When the lines run out otherwise (a
/// failed read, a zero byte, 512 characters without a LF), the answer is nothing.
ScanEnd scanBook(LookupContext& context, CallbookKind kind, CallsignText& key,
                 const SearchWindow& window, Book& book, CallbookAnswer& answer,
                 CallsignText& target);

}  // namespace cbk
