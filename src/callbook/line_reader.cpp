/*
 * Reads a book one line at a time with a single bounded read, and finds further whole lines in
 * what that read delivered beyond its line. readLine leaves the book just after a delivered line,
 * so successive calls walk through it. The other functions work on the filled buffer alone.
 * `length` stays 0 unless a line was found, and wholeLineAt takes that as having nothing to
 * search.
 */
#include "callbook/line_reader.h"

#include <cstring>
#include <limits>

namespace cbk {

LineRead readLine(BookLine& line, platform::TextFile& book) {
    const platform::Offset start = book.position;
    line.length = 0;
    line.delivered = 0;
    line.text[0] = '\0';
    line.start = start;
    const std::int64_t delivered = readCharacters(book, line.text, bookLineLimit);
    if (delivered < 0) return {LineStatus::failed};
    if (delivered == 0) return {LineStatus::dataEnded};
    line.delivered = std::size_t(delivered);
    line.exactOffsets = book.position - start == delivered;
    line.text[delivered] = '\0';
    constexpr platform::Offset largest = furthestBookOffset;
    // The first LF, and a zero byte before it, if any.
    const auto* newline = static_cast<const char*>(std::memchr(line.text, '\n', line.delivered));
    // A zero byte after the LF belongs to a later line, so the search for one stops at the LF.
    const std::size_t beforeNewline = newline ? std::size_t(newline - line.text) : line.delivered;
    if (const void* zero = std::memchr(line.text, '\0', beforeNewline)) {
        seekText(book, start + platform::Offset(static_cast<const char*>(zero) - line.text));
        return {LineStatus::failed};
    }
    if (newline) {
        // A read at 1000 with its LF at index 79 gives a length of 80 and a next offset of 1080.
        // The limit is checked before the offset is narrowed to 32 bits.
        const platform::Offset after = start + platform::Offset(beforeNewline) + 1;
        if (after > largest) return {LineStatus::noLineEnd};
        line.length = beforeNewline + 1;
        // The read usually went beyond the LF, so the position is moved back to the next line's
        // start.
        seekText(book, after);
        return {LineStatus::line, std::int32_t(after)};
    }
    // What a short read delivered before the data ended is the book's last line, though no LF
    // ends it.
    const platform::Offset after = start + delivered;
    // A full buffer without a LF is an overlong line, even where the data ends with it.
    if (std::size_t(delivered) == bookLineLimit || !book.endOfData || after > largest)
        return {LineStatus::noLineEnd};
    line.length = std::size_t(delivered);
    seekText(book, after);
    return {LineStatus::line, std::int32_t(after)};
}

void copyBookLine(BookLine& to, const BookLine& from) {
    // The extra byte is the end mark; the unused rest of the buffer is not copied.
    std::memcpy(to.text, from.text, from.delivered + 1);
    to.length = from.length;
    to.delivered = from.delivered;
    to.start = from.start;
    to.exactOffsets = from.exactOffsets;
}

bool wholeLineAfter(const BookLine& read, std::string_view& line) {
    return wholeLineAt(read, read.length, line);
}

bool wholeLineAt(const BookLine& read, std::size_t from, std::string_view& line) {
    // A start equal to `delivered` passes, but leaves an empty rest in which no LF is found.
    if (read.length == 0 || from > read.delivered) return false;
    const std::string_view following(read.text + from, read.delivered - from);
    const std::size_t end = following.find('\n');
    if (end == std::string_view::npos) return false;
    // readLine fails on such a line, so it is not handed out as a good one here.
    if (following.substr(0, end).find('\0') != std::string_view::npos) return false;
    // The view points into `read`, so it holds only until that buffer is filled again. With
    // "AB,x\nCD,y\nEF" delivered, a start of 5 gives "CD,y\n" and a start of 10 gives false.
    line = following.substr(0, end + 1);
    return true;
}

}  // namespace cbk
