#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "callbook/book_routing.h"

namespace cbk {

/// The most characters one read of a book line takes, its LF included.
constexpr std::size_t bookLineLimit = 512;

/// One book line as read: its characters up to and including its LF. The characters that the
/// same read delivered after the LF stay behind it in the buffer, then a zero byte.
struct BookLine {
    char text[bookLineLimit + 1] = {};
    std::size_t length = 0;
    std::size_t delivered = 0;
    /// Where the read began, and whether every character it delivered stands for one byte of
    /// the book (no carriage return dropped), so that offsets within it are the book's own.
    platform::Offset start = 0;
    bool exactOffsets = false;

    std::string_view view() const { return {text, length}; }
    /// After a result of -1: the data had ended where the read began.
    bool atEndOfData() const { return delivered == 0; }
    /// What the read delivered after the line: the start of the next line.
    std::string_view following() const { return {text + length, delivered - length}; }
};

/// Reads the line at the book's position with one read of at most 512 characters. Returns the
/// offset just after its LF (the position plus the characters delivered, so dropped CRs do not
/// count), with the book positioned there; 0 when the read failed or a zero byte came before
/// the LF (the book then stands at the zero byte); -1 when no LF was among the characters
/// delivered, or when it lies past the 32-bit offsets. A read that the end of the data (its end
/// or a byte 26) cut short before any LF delivers its characters as the book's last line, which
/// has no LF; a read that delivers no character at all gives -1 with `delivered` 0.
std::int32_t readLine(BookLine& line, platform::TextFile& book);

/// The line that the read of `read` delivered whole after its own line: up to and including
/// its LF, with no zero byte before it. It is the line a read at the offset after `read`'s line
/// delivers, so it can be taken without reading it again. False when the read did not deliver
/// all of it.
bool wholeLineAfter(const BookLine& read, std::string_view& line);

/// The same for the line that begins `from` characters into what `read` delivered.
bool wholeLineAt(const BookLine& read, std::size_t from, std::string_view& line);

/// The sign of `key` against `line` (a book line or an index entry) in the book's sort order:
/// negative when the key sorts before it, 0 when equal over the compared characters.
/// US: the six key characters in the order 4, 5, 6, 3, 1, 2 (suffix, digit, prefix). DX: the
/// callsign up to its comma, at most six characters. Bytes compare unsigned, and the compare
/// ends at a zero byte as C strings do; characters past the end of `line` count as zero bytes.
int compareKey(CallbookKind kind, std::string_view key, std::string_view line);

}  // namespace cbk
