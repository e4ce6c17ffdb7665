/*
 * Turns field values into the comma-separated lines of a book. cleanValue() rids a text of commas
 * and control characters, recordDate() brings a date to five digits by way of dayOfYear() and
 * yydddText(), and recordLine() shortens the values and joins them. recordLine() does not clean
 * what it is given: a comma left in a value would shift the fields after it. A date or line that
 * cannot be made comes back as nullopt, without a report.
 */
#include "cbkbuild/record_line_writer.h"

#include <algorithm>

#include "cbkbuild/book_lines.h"
#include "cbkbuild/tool_support.h"
#include "common/ascii.h"

namespace cbkbuild {

namespace {

// `value` cut to at most `size` bytes; in UTF-8 at the start of the character the cut falls in.
void cutTo(std::string& value, std::size_t size, Charset charset) {
    if (value.size() <= size) return;
    if (charset == Charset::utf8) {
        // Steps back over continuation bytes (10xxxxxx). "aé" is 61 C3 A9: cut to 2, the byte at 2
        // is A9, so the size drops to 1, where C3 starts a character, and "a" remains.
        while (size > 0 && (static_cast<unsigned char>(value[size]) & 0xc0) == 0x80)
            --size;
    }
    value.resize(size);
}

}  // namespace

std::optional<std::string> recordLine(RecordValues values,
                                      std::initializer_list<cbk::RecordField> shortenFirst,
                                      Charset charset) {
    std::size_t length = cbk::recordFieldCount;  // the commas and the newline
    for (std::string& value : values) {
        cutTo(value, cbk::longestFieldText, charset);
        length += value.size();
    }
    for (const cbk::RecordField field : shortenFirst) {
        if (length <= longestBookLine) break;
        std::string& shortened = values[field];
        const std::size_t before = shortened.size();
        // The field gives up the excess or all it has, whichever is less: 5 bytes too many and a
        // field of 3 empties it and leaves 2 for the next. In UTF-8 the cut may take more than
        // asked, so the length is lowered by what really went.
        cutTo(shortened, before - std::min(before, length - longestBookLine), charset);
        length -= before - shortened.size();
    }
    if (length > longestBookLine) return std::nullopt;
    std::string line;
    line.reserve(length);
    for (std::size_t i = 0; i < cbk::recordFieldCount; ++i) {
        if (i > 0) line += ',';
        line += values[i];
    }
    line += '\n';
    return line;
}

namespace {

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The digits of `text` as a number, or -1 when it holds anything else.
int digits(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return text.empty() ? -1 : value;
}

}  // namespace

std::optional<int> dayOfYear(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    const auto length = [year](int m) { return monthDays[m - 1] + (m == 2 && isLeap(year)); };
    if (day > length(month)) return std::nullopt;
    // The whole months before are added to the day: 2024-03-01 gives 1 + 31 + 29 = 61.
    for (int m = 1; m < month; ++m)
        day += length(m);
    return day;
}

std::optional<std::string> recordDate(std::string_view text) {
    if (text.size() == 5) {
        // Text that is not all digits gives -1, which the test for day < 1 refuses along with 000.
        const int day = digits(text.substr(2));
        if (digits(text.substr(0, 2)) < 0 || day < 1 || day > 366) return std::nullopt;
        return std::string(text);
    }
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const int year = digits(text.substr(0, 4));
    const int month = digits(text.substr(5, 2));
    const int day = digits(text.substr(8, 2));
    if (year < 0 || month < 0 || day < 0) return std::nullopt;
    const auto days = dayOfYear(year, month, day);
    if (!days) return std::nullopt;
    return yydddText(year, *days);
}

std::string yydddText(int year, int day) {
    const int yy = year % 100;
    // Leading zeros are kept, so the text has five characters: 2024 and day 61 give "24061". The
    // day must have at most three digits.
    return {char('0' + yy / 10), char('0' + yy % 10), char('0' + day / 100),
            char('0' + day / 10 % 10), char('0' + day % 10)};
}

std::string cleanValue(std::string_view value, Charset charset) {
    // Commas and control characters become blanks; blanks at either end go. In place: a
    // control character is never shorter than its blank.
    std::string out(value);
    std::size_t written = 0;
    for (std::size_t at = 0; at < out.size(); ++at) {
        const char c = out[at];
        const bool printableAscii = c >= ' ' && c < 127;  // most are, in every charset
        const std::size_t control =
            printableAscii ? 0 : controlCharacterLength(std::string_view(out).substr(at), charset);
        // A control character of several bytes leaves one blank, and its other bytes are skipped
        // below. `written` never passes `at`, so bytes not yet examined are not overwritten.
        out[written++] = control > 0 || c == ',' ? ' ' : c;
        at += control > 0 ? control - 1 : 0;
    }
    out.resize(written);
    const std::size_t end = out.find_last_not_of(' ');
    if (end == std::string::npos) return {};
    out.resize(end + 1);
    out.erase(0, out.find_first_not_of(' '));
    return out;
}

}  // namespace cbkbuild
