#pragma once

// ASCII character classes. Bytes of 128 and above are neither letters nor digits, and
// upper-casing changes a to z only, whatever the locale.

#include <string_view>

namespace cbk {

constexpr bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isAsciiAlnum(char c) {
    return isAsciiLetter(c) || isAsciiDigit(c);
}
constexpr char toAsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

/// A control character: bytes 0 to 31 and 127. Text that others fill (a record field, a home
/// BBS, a user's name) has them replaced by blanks before it goes into a reply.
constexpr bool isControlCharacter(char c) {
    return static_cast<unsigned char>(c) < 32 || c == 127;
}
/// Whether `text` holds a control character.
constexpr bool holdsControlCharacter(std::string_view text) {
    for (const char c : text) {
        if (isControlCharacter(c)) return true;
    }
    return false;
}

// White space as the C library's isspace knows it in the "C" locale.
constexpr bool isWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toAsciiUpper(a[i]) != toAsciiUpper(b[i])) return false;
    }
    return true;
}

}  // namespace cbk
