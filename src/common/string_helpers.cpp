/*
 * Cuts texts down to the part a rule keeps and reads decimal numbers out of them. The cutting
 * functions return views into the caller's bytes, so a result lasts no longer than those bytes.
 * cleanLine and cutComment share one test for where a value ends.
 */
#include "common/string_helpers.h"

namespace cbk {

namespace {

bool endsValue(char c) {
    return c == '\0' || c == '\n' || c == ';' || c == '#';
}

// Bytes that cleanLine skips at the front: 1 to 20, and every byte that is negative as a
// signed 8-bit number.
bool isSkippedLeadingByte(char c) {
    // Plain char may be signed or unsigned; the cast makes bytes 128 to 255 negative on either
    // kind.
    const auto value = static_cast<signed char>(c);
    return (value >= 1 && value <= 20) || value < 0;
}

}  // namespace

// Newline (10) is among the skipped leading bytes but blank (32) is not: "\n\t CALL  ;x" gives "
// CALL".
std::string_view cleanLine(std::string_view source) {
    std::size_t start = 0;
    while (start < source.size() && isSkippedLeadingByte(source[start]))
        ++start;
    std::size_t end = start;
    while (end < source.size() && !endsValue(source[end]))
        ++end;
    return trimTrailingBlanks(source.substr(start, end - start));
}

std::string_view cutComment(std::string_view source) {
    std::size_t end = 0;
    while (end < source.size() && !endsValue(source[end]))
        ++end;
    return source.substr(0, end);
}

std::string_view cutAtNewline(std::string_view source) {
    const std::size_t end = source.find('\n');
    return end == std::string_view::npos ? source : source.substr(0, end);
}

std::string_view trimTrailingBlanks(std::string_view source) {
    std::size_t end = source.size();
    while (end > 0 && source[end - 1] == ' ')
        --end;
    return source.substr(0, end);
}

// `at` must not exceed the path's size, or substr throws. "a//b" gives "a", "" and "b"; "a/" gives
// just "a", since `at` then equals the size.
PathPart takePathPart(std::string_view path, std::size_t& at) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const PathPart part{path.substr(at, end - at), end};
    at = end + 1;
    return part;
}

std::int32_t parseDecimal(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && isWhiteSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // Unsigned, so that overflow wraps instead of being undefined: "4294967297" gives 1.
    std::uint32_t value = 0;
    while (at < text.size() && isAsciiDigit(text[at])) {
        value = value * 10u + std::uint32_t(text[at++] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

}  // namespace cbk
