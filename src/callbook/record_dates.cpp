/*
 * Turns a record's five-character date field into year, month and day, and widens two-digit years
 * to full ones. parseDate splits the field and passes both numbers to dayOfYearToDate, which
 * leaves the year at two digits. The caller then picks fullYearPast or fullYearFuture, depending
 * on which side of the current year the date must lie.
 */
#include "callbook/record_dates.h"

#include "common/string_helpers.h"

namespace cbk {

namespace {

constexpr std::size_t yearDigits = 2;
constexpr std::size_t dayDigits = 3;

// The characters of `field` from `start`, at most `count` of them: a field shorter than a date
// leaves the number's missing characters absent.
std::string_view datePart(std::string_view field, std::size_t start, std::size_t count) {
    // substr throws when the start lies past the end, so a short field is caught here.
    if (start >= field.size()) return {};
    return field.substr(start, count);
}

}  // namespace

bool isLeapYear(int year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

RecordDate dayOfYearToDate(std::int16_t yy, std::uint16_t dayOfYear) {
    RecordDate date;
    date.year = yy;
    unsigned left = dayOfYear;
    for (std::size_t m = 0; m < monthLengths.size(); ++m) {
        unsigned length = unsigned(monthLengths[m]);
        if (m == 1 && isLeapYear(yy)) ++length;
        // Day 60 leaves 29 after January: in year 24 that is 29 February, in year 23 it goes on to
        // 1 March.
        if (left <= length) {
            date.month = std::int16_t(m + 1);
            date.day = std::int16_t(left);
            return date;
        }
        left -= length;
    }
    date.month = pastYearEndMonth;
    date.day = 0;
    return date;
}

RecordDate parseDate(std::string_view field) {
    const auto yy = static_cast<std::int16_t>(parseDecimal(datePart(field, 0, yearDigits)));
    const auto day =
        static_cast<std::uint16_t>(parseDecimal(datePart(field, yearDigits, dayDigits)));
    return dayOfYearToDate(yy, day);
}

int fullYearPast(int yy, int currentYear) {
    const int century = currentYear / 100;
    const int yearInCentury = currentYear % 100;
    // In 2024, 30 gives 1930 and 24 gives 2024 itself.
    return (yearInCentury < yy ? century - 1 : century) * 100 + yy;
}

int fullYearFuture(int yy, int currentYear) {
    const int century = currentYear / 100;
    const int yearInCentury = currentYear % 100;
    // In 2024, 10 gives 2110 and 30 gives 2030.
    return (yearInCentury > yy ? century + 1 : century) * 100 + yy;
}

}  // namespace cbk
