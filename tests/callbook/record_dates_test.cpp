/*
 * Checks how the date text of a record becomes a calendar date, with tables of inputs and expected
 * results. The leap-year rule decides which month a day number falls in, parsing first splits the
 * text into year and day, and the century rules turn a two-digit year into a full one with the
 * help of the current year.
 */
#include <gtest/gtest.h>

#include "callbook/record_dates.h"

namespace cbk {
namespace {

TEST(RecordDates, LeapYearsOfTwoDigitYears) {
    struct Case {
        int year;
        bool leap;
    };
    // Two-digit years are tested as they stand, without a century: 0 is a leap year because 400
    // divides it, while 100 is not.
    const Case cases[] = {
        {0, true},    {4, true},   {95, false},   {96, true},   {99, false}, {1, false},
        {100, false}, {400, true}, {1900, false}, {2000, true}, {-4, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isLeapYear(c.year), c.leap) << c.year;
    }
}

TEST(RecordDates, DayOfYearToMonthAndDay) {
    struct Case {
        std::int16_t yy;
        std::uint16_t day;
        std::int16_t month;
        std::int16_t dayOfMonth;
    };
    // In 95 January and February hold 31 + 28 = 59 days, so day 60 is March 1; in 96 it is
    // February 29. A day past the year's end gives month 13 and day 0, however far past it lies.
    const Case cases[] = {
        {95, 0, 1, 0},     {95, 1, 1, 1},    {95, 31, 1, 31},   {95, 32, 2, 1},
        {95, 59, 2, 28},   {95, 60, 3, 1},   {96, 59, 2, 28},   {96, 60, 2, 29},
        {96, 61, 3, 1},    {0, 60, 2, 29},   {95, 181, 6, 30},  {95, 182, 7, 1},
        {95, 334, 11, 30}, {95, 335, 12, 1}, {95, 365, 12, 31}, {95, 366, 13, 0},
        {96, 366, 12, 31}, {96, 367, 13, 0}, {95, 999, 13, 0},  {95, 65535, 13, 0},
    };
    for (const Case& c : cases) {
        const RecordDate date = dayOfYearToDate(c.yy, c.day);
        EXPECT_EQ(date.year, c.yy);
        EXPECT_EQ(date.month, c.month) << c.yy << " day " << c.day;
        EXPECT_EQ(date.day, c.dayOfMonth) << c.yy << " day " << c.day;
    }
}

TEST(RecordDates, ParseDateReadsTwoYearDigitsThenThreeDayDigits) {
    struct Case {
        const char* field;
        std::int16_t yy;
        std::int16_t month;
        std::int16_t day;
        const char* why;
    };
    // Day 200 of 04, a leap year, is July 18, because 182 days come before July. In " 5045" the
    // blank uses up one of the two year characters, so the day is still 045. In "95-10" the day
    // -10 wraps to 65526 in 16 unsigned bits, far past the year's end.
    const Case cases[] = {
        {"93045", 93, 2, 14, "a plain date"},
        {"04200\n", 4, 7, 18, "the last field of a line keeps the newline"},
        {"950451234", 95, 2, 14, "characters after the fifth are not read"},
        {"95", 95, 1, 0, "no day digits: day 0"},
        {"9", 9, 1, 0, "one year digit"},
        {"", 0, 1, 0, "an empty text"},
        {"0412", 4, 1, 12, "two day digits"},
        {" 5045", 5, 2, 14, "leading white space of a number is skipped"},
        {"00123", 0, 5, 2, "00 counts as a leap year"},
        {"01123", 1, 5, 3, "01 does not"},
        {"ab123", 0, 5, 2, "no year digits: year 0"},
        {"95-10", 95, 13, 0, "a negative day is a huge unsigned one"},
        {"9536x", 95, 2, 5, "the day stops at its first non-digit"},
        {"95366", 95, 13, 0, "day 366 of a common year"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const RecordDate date = parseDate(c.field);
        EXPECT_EQ(date.year, c.yy);
        EXPECT_EQ(date.month, c.month);
        EXPECT_EQ(date.day, c.day);
    }
}

TEST(RecordDates, CenturyRules) {
    struct Case {
        int currentYear;
        int yy;
        int past;
        int future;
    };
    // r is the last two digits of the current year. A past year greater than r moves back a
    // century, a future year less than r moves on a century, and a year equal to r stays in the
    // current one.
    const Case cases[] = {
        // r = 95: the past rule puts 96 in the century before; the future rule 94 and 00 in
        // the century after.
        {2095, 96, 1996, 2096},
        {2095, 95, 2095, 2095},
        {2095, 94, 2094, 2194},
        {2095, 0, 2000, 2100},
        {2095, 93, 2093, 2193},
        {2095, 4, 2004, 2104},
        {1995, 96, 1896, 1996},
        {1995, 0, 1900, 2000},
        {1995, 4, 1904, 2004},
        // r = 24
        {2024, 30, 1930, 2030},
        {2024, 24, 2024, 2024},
        {2024, 4, 2004, 2104},
        {2024, 25, 1925, 2025},
        {2024, 23, 2023, 2123},
        {2000, 0, 2000, 2000},
        {2000, 99, 1999, 2099},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fullYearPast(c.yy, c.currentYear), c.past) << c.currentYear << " " << c.yy;
        EXPECT_EQ(fullYearFuture(c.yy, c.currentYear), c.future) << c.currentYear << " " << c.yy;
    }
}

}  // namespace
}  // namespace cbk
