#pragma once

#include <string_view>

#include "callbook/lookup_context.h"
#include "platform/text_file.h"
#include "settings/server_settings.h"

namespace cbk {

/// The book a callsign is looked up in, chosen by its first character.
enum class CallbookKind { US = 0, UK = 1, ITALY = 2, CANADA = 3 };

/// "G" gives UK, "I" ITALY, "V" CANADA; anything else, the empty text included, the US
/// callbook. `callsign` is upper case.
CallbookKind chooseCallbook(std::string_view callsign);

/// The file part that follows `cdRoot` in the book's path.
std::string_view bookFilePart(CallbookKind kind);

/// The six-character US key of an upper-case callsign: prefix in positions 1 and 2 (a
/// one-letter prefix followed by a blank), digit in 3, suffix in 4 to 6 padded with blanks.
/// False, with `key` left empty, when the callsign does not have that form; characters after
/// a third suffix letter are not looked at.
bool makeUsKey(CallsignText& key, std::string_view callsign);

/// Opens the book of `kind` read-only in text mode; ends the run when it cannot.
void openBook(LookupContext& context, CallbookKind kind, Book& book);

/// The book of `kind` ready for a look-up: the run's kept one (opened at its first use) when
/// the run keeps its files, else `local`, opened here for the caller to close.
Book& useBook(LookupContext& context, CallbookKind kind, Book& local);

/// Closes the book when the look-up that opened it is left, also when the run ends through
/// it.
struct BookCloser {
    Book& book;
    ~BookCloser() { closeTextFile(book.file); }
};

}  // namespace cbk
