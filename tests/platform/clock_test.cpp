#include <gtest/gtest.h>

#include <ctime>

#include "platform/clock.h"

namespace cbk::platform {
namespace {

// Seconds since the epoch of a universal date and time.
std::time_t universalTime(int year, int month, int day, int hour, int minute) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    return timegm(&parts);
}

TEST(Clock, TheUniversalYearStandsOnlyFarFromNewYear) {
    struct Case {
        int year, month, day, hour, minute;
        int expected;
    };
    const Case cases[] = {
        {2031, 6, 15, 12, 0, 2031},    // mid-year
        {2031, 1, 1, 0, 0, 0},         // New Year itself
        {2031, 1, 2, 23, 59, 0},       // less than two days after it
        {2031, 1, 3, 0, 0, 2031},      // two days after it
        {2031, 12, 29, 23, 59, 2031},  // just over two days before the next
        {2031, 12, 30, 0, 0, 0},       // two days before it
        {2031, 12, 31, 23, 59, 0},    {2032, 12, 29, 12, 0, 2032},  // a leap year's 364th day
        {2032, 12, 30, 0, 0, 0},      {2032, 2, 29, 12, 0, 2032},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.year << "-" << test.month << "-" << test.day << " "
                                        << test.hour << ":" << test.minute);
        EXPECT_EQ(yearFarFromNewYear(
                      universalTime(test.year, test.month, test.day, test.hour, test.minute)),
                  test.expected);
    }
}

// Wherever the universal year stands, the local year is the same in the farthest zones.
TEST(Clock, AYearItGivesIsTheLocalYearInEveryZone) {
    for (std::time_t at = universalTime(2030, 12, 20, 0, 0); at < universalTime(2031, 1, 12, 0, 0);
         at += 1800) {
        const int year = yearFarFromNewYear(at);
        if (year == 0) continue;
        for (const int offsetHours : {-26, -12, 14, 26}) {
            const std::time_t shifted = at + std::time_t(offsetHours) * 3600;
            std::tm local;
            ASSERT_NE(gmtime_r(&shifted, &local), nullptr);
            EXPECT_EQ(local.tm_year + 1900, year) << at << " at " << offsetHours << " h";
        }
    }
}

}  // namespace
}  // namespace cbk::platform
