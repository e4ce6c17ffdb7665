#pragma once

#include <cstddef>
#include <string_view>

#include "common/callsign_text.h"

// Which book a callsign is looked up in, the key it is looked up by and the order the books
// are sorted in. Nothing here touches a file, so the programs that write books share it.

namespace cbk {

/// The book a callsign is looked up in, chosen by its first character.
enum class CallbookKind { US = 0, UK = 1, ITALY = 2, CANADA = 3 };

/// A book: its kind, the word that names it on cbkbuild's command line, and where it lies
/// under the callbook prefix (`cdRoot`): its folder and file, and the two joined as the
/// server forms the path.
struct BookName {
    CallbookKind kind;
    std::string_view word;
    std::string_view folder;
    std::string_view file;
    std::string_view filePart;
};

/// Every book, by kind.
inline constexpr BookName bookNames[] = {
    {CallbookKind::US, "us", "CALLBK", "CALLBKC.DAT", "CALLBK\\CALLBKC.DAT"},
    {CallbookKind::UK, "uk", "DXBOOKS", "UK.CBK", "DXBOOKS\\UK.CBK"},
    {CallbookKind::ITALY, "italy", "DXBOOKS", "ITALY.CBK", "DXBOOKS\\ITALY.CBK"},
    {CallbookKind::CANADA, "canada", "DXBOOKS", "CANADA.CBK", "DXBOOKS\\CANADA.CBK"},
};

inline constexpr const BookName& bookName(CallbookKind kind) {
    return bookNames[static_cast<int>(kind)];
}

/// The US callbook's index, under the callbook prefix; it lies in the US book's folder.
inline constexpr std::string_view usIndexFilePart = "callbk\\callbkc.idx";
inline constexpr std::string_view usIndexFile = "callbkc.idx";

/// "G" gives UK, "I" ITALY, "V" CANADA; anything else, the empty text included, the US
/// callbook. `callsign` is upper case.
CallbookKind chooseCallbook(std::string_view callsign);

/// The six-character US key of an upper-case callsign: prefix in positions 1 and 2 (a
/// one-letter prefix followed by a blank), digit in 3, suffix in 4 to 6 padded with blanks.
/// False, with `key` left empty, when the callsign does not have that form; characters after
/// a third suffix letter are not looked at.
bool makeUsKey(CallsignText& key, std::string_view callsign);

/// What a book line sorts by: six bytes, compared as unsigned bytes and, as C strings are, no
/// further than the first zero byte. US: the line's first six characters, its key, taken as
/// suffix, digit, prefix: the key's characters 4, 5, 6, 3, 1, 2. DX: the callsign up to its
/// comma, at most six characters, padded with zero bytes. Characters past the end of the text
/// count as zero bytes. A key sorts by the same bytes of itself, so the server's compare, the
/// check of a book's order and the builds' sorts are one order.
inline constexpr std::size_t sortKeyLength = 6;

struct SortKey {
    char bytes[sortKeyLength];

    std::string_view view() const { return {bytes, sortKeyLength}; }
};

SortKey sortKeyOf(CallbookKind kind, std::string_view text);

/// The sign of `key` against `line` (a book line or an index entry) in the book's sort order:
/// negative when the key sorts before it, 0 when equal over the compared characters.
int compareKey(CallbookKind kind, std::string_view key, std::string_view line);

}  // namespace cbk
