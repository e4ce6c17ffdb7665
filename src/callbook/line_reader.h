#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "callbook/book_order.h"
#include "platform/text_file.h"

namespace cbk {

/// The most characters one read of a book line takes, its LF included.
constexpr std::size_t bookLineLimit = 512;

/// The furthest offset a look-up reaches in a book: its offsets are signed 32-bit numbers, so
/// nothing past it is ever searched.
constexpr platform::Offset furthestBookOffset = std::numeric_limits<std::int32_t>::max();

/// One book line as read: its characters up to and including its LF. The characters that the
/// same read delivered after the LF stay behind it in the buffer, then a zero byte.
struct BookLine {
    char text[bookLineLimit + 1];
    std::size_t length = 0;
    std::size_t delivered = 0;
    /// Where the read began, and whether every character it delivered stands for one byte of
    /// the book (no carriage return dropped), so that offsets within it are the book's own.
    platform::Offset start = 0;
    bool exactOffsets = false;

    std::string_view view() const { return {text, length}; }
    /// What the read delivered after the line: the start of the next line.
    std::string_view following() const { return {text + length, delivered - length}; }
};

/// How a read of a book line ended.
enum class LineStatus {
    line,       // a line was delivered: up to its LF, or the book's last line without one
    failed,     // the read of the system failed, or a zero byte came before the LF
    noLineEnd,  // 512 characters without a LF, or a line end past the 32-bit offsets
    dataEnded,  // the book's data had ended where the read began: no character at all
};

struct LineRead {
    LineStatus status = LineStatus::failed;
    /// For a line: the offset just after it, the position plus the characters delivered up to
    /// and including its LF (dropped CRs do not count).
    std::int32_t next = 0;

    bool isLine() const { return status == LineStatus::line; }
};

/// Reads the line at the book's position with one read of at most 512 characters and, for a
/// line, positions the book just after it. After a zero byte the book stands at the zero byte.
/// A read that the end of the data (its end or a byte 26) cuts short before any LF delivers
/// its characters as the book's last line, which has no LF.
LineRead readLine(BookLine& line, platform::TextFile& book);

/// Copies what a read delivered, its line and the characters after it.
void copyBookLine(BookLine& to, const BookLine& from);

/// The line that the read of `read` delivered whole after its own line: up to and including
/// its LF, with no zero byte before it. It is the line a read at the offset after `read`'s line
/// delivers, so it can be taken without reading it again. False when the read did not deliver
/// all of it.
bool wholeLineAfter(const BookLine& read, std::string_view& line);

/// The same for the line that begins `from` characters into what `read` delivered.
bool wholeLineAt(const BookLine& read, std::size_t from, std::string_view& line);

}  // namespace cbk
