#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/ascii.h"
#include "common/text_buffer.h"

// The small text rules that several parts of the server share. Each returns the part of its
// source that the rule keeps, so a caller may store the result back into the source's own
// buffer (TextBuffer::assign copies overlapping views safely).

namespace cbk {

/// Leading bytes 1 to 20 and 128 to 255 skipped, cut at the first zero byte, newline, ";" or
/// "#", trailing blanks (32 only) removed.
std::string_view cleanLine(std::string_view source);

/// Cut at the first zero byte, newline, ";" or "#".
std::string_view cutComment(std::string_view source);

/// Cut at the first newline (the newline goes too).
std::string_view cutAtNewline(std::string_view source);

/// Trailing blanks (32 only) removed.
std::string_view trimTrailingBlanks(std::string_view source);

/// One part of a path whose parts are separated by "/": its text, and where it ends in the path.
struct PathPart {
    std::string_view text;
    std::size_t end = 0;
};

/// The part of `path` that begins at `at`, up to the next "/" or the path's end; `at` moves past
/// that "/", so a walk goes on while `at` is less than the path's size.
PathPart takePathPart(std::string_view path, std::size_t& at);

/// Letters and digits moved forward in order, every other character removed and made up for
/// by one blank after the last kept one: the text keeps its length.
template <std::size_t Size>
void squeezeCallsign(TextBuffer<Size>& text) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.length; ++i) {
        if (isAsciiAlnum(text.text[i])) text.text[kept++] = text.text[i];
    }
    for (std::size_t i = kept; i < text.length; ++i)
        text.text[i] = ' ';
}

/// True when `text` begins with "/EX" in any case: a line that reads as the end of a message.
constexpr bool beginsWithEndOfMessage(std::string_view text) {
    return text.size() >= 3 && text[0] == '/' && toAsciiUpper(text[1]) == 'E' &&
           toAsciiUpper(text[2]) == 'X';
}

/// A reader that takes a long line in pieces (as this server reads its requests: 79
/// characters each) begins a piece at every multiple of this column of the line.
constexpr std::size_t readerPieceLength = 79;

/// Puts a blank in front of each place of `text` where a line, or a piece of a long line as a
/// reader in pieces takes it, would begin with "/EX", among the places whose first three
/// characters reach `from` or beyond: what was appended from `from` on may have completed
/// them. A text begins a line. When the text is full, its last character makes room.
template <std::size_t Size>
void guardEndOfMessage(TextBuffer<Size>& text, std::size_t from) {
    std::size_t lineStart = from < text.length ? from : text.length;
    while (lineStart > 0 && text.text[lineStart - 1] != '\n')
        --lineStart;
    constexpr std::size_t marker = 3;  // "/EX"
    for (std::size_t at = lineStart; at < text.length; ++at) {
        if (text.text[at] == '\n') {
            lineStart = at + 1;
            continue;
        }
        if ((at - lineStart) % readerPieceLength != 0 || at + marker <= from) continue;
        if (!beginsWithEndOfMessage(text.view().substr(at))) continue;
        if (text.length == TextBuffer<Size>::capacity) {
            text.cut = true;
            --text.length;
        }
        std::memmove(text.text + at + 1, text.text + at, text.length - at);
        text.text[at] = ' ';
        text.text[++text.length] = '\0';
        if (at < from) ++from;
    }
}

/// Appends a value that others fill (a record field, a home BBS, a user's name or callsign)
/// to a text that becomes reply lines: each control character becomes a blank (but, with
/// `keepNewline`, the newline that ends a record line's last field), and where the line as
/// built, or a piece of it as a reader in pieces takes it, would then begin with "/EX", a blank
/// goes in front (guardEndOfMessage), so that no data can end the message or start another,
/// alone or side by side with what comes before it.
template <std::size_t Size>
void appendOutsideText(TextBuffer<Size>& text, std::string_view value, bool keepNewline = false) {
    // Like every append, the value ends at a zero byte.
    value = value.substr(0, TextBuffer<Size>::lengthBeforeZero(value));
    const std::size_t from = text.length;
    const auto kept = [keepNewline](char c) {
        return !isControlCharacter(c) || (keepNewline && c == '\n');
    };
    std::size_t at = 0;
    while (at < value.size()) {
        std::size_t plain = at;
        while (plain < value.size() && kept(value[plain]))
            ++plain;
        text.append(value.substr(at, plain - at));
        if (plain == value.size()) break;
        text.append(' ');
        at = plain + 1;
    }
    guardEndOfMessage(text, from);
}

/// A decimal number read the C library's way: leading white space skipped, an optional sign,
/// then digits up to the first other byte; no digits give 0. The value wraps at 32 bits.
std::int32_t parseDecimal(std::string_view text);

}  // namespace cbk
