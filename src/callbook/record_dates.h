#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace cbk {

/// A date of a callbook record. `year` holds the two-digit year as read until a century rule
/// makes it a full year; month 13 stands for a day count past the year's end.
struct RecordDate {
    std::int16_t year = 0;
    std::int16_t month = 0;
    std::int16_t day = 0;
};

/// January to December; February counts one more in a leap year.
inline constexpr std::array<std::int16_t, 12> monthLengths = {31, 28, 31, 30, 31, 30,
                                                              31, 31, 30, 31, 30, 31};

/// The month that a day count past December falls in.
inline constexpr std::int16_t pastYearEndMonth = 13;

/// The Gregorian rule. The books apply it to the two-digit year itself, so every year
/// divisible by 4 counts, 00 included.
bool isLeapYear(int year);

/// Month and day of day `dayOfYear` (1 is the first of January) of the two-digit year `yy`.
/// Day 0 gives month 1, day 0; a day past the year's end gives month 13, day 0.
RecordDate dayOfYearToDate(std::int16_t yy, std::uint16_t dayOfYear);

/// A YYDDD field: the number in its first two characters is the year, the number in its
/// third to fifth the day of the year; each read the C library's way, absent characters
/// giving 0.
RecordDate parseDate(std::string_view field);

/// The latest year ending in `yy` that is not after `currentYear`.
int fullYearPast(int yy, int currentYear);

/// The earliest year ending in `yy` that is not before `currentYear`.
int fullYearFuture(int yy, int currentYear);

}  // namespace cbk
