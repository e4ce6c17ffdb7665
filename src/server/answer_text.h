#pragma once

#include <string_view>

#include "callbook/callbook_answer.h"
#include "common/reply_text.h"
#include "settings/texts_file.h"
#include "whitepages/home_bbs.h"

// The turning of the look-ups' answers into reply text, with the texts file's labels, month
// names and not-found and alias texts.

namespace cbk {

/// Appends the callbook's answer: the alias text for each alias line followed, then the
/// formatted record or the not-found answer (nothing for the others). `currentYear` turns the
/// record's two-digit years into full ones. For a record, gives its callsign as the answer
/// shows it, for the home-BBS line that follows; else an empty text.
CallsignText appendCallbookAnswer(TextsFile& texts, ReplyText& resultText,
                                  const CallbookAnswer& answer, int currentYear);

/// Appends the formatted record `line` (a found book line, its newline included, if it has
/// one): the callsign and class, the name, the address, the three dates and the two items.
/// Gives the record's callsign as the answer shows it.
CallsignText formatRecord(TextsFile& texts, ReplyText& resultText, std::string_view line,
                          int currentYear);

/// The answer for a callsign the book does not hold: `shown`, one blank, the not-found text.
void appendNotFound(TextsFile& texts, ReplyText& resultText, std::string_view shown);

/// The line that follows a record whose station the White Pages know: the home-BBS label and
/// the home BBS.
void appendHomeBbsLine(TextsFile& texts, ReplyText& resultText, std::string_view homeBbs);

}  // namespace cbk
