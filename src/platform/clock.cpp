#include "platform/clock.h"

namespace cbk::platform {

namespace {

constexpr int daysAround = 2;

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

int yearFarFromNewYear(std::time_t now) {
    std::tm universal;
    if (gmtime_r(&now, &universal) == nullptr) return 0;
    const int year = universal.tm_year + 1900;
    const int days = isLeapYear(year) ? 366 : 365;
    // tm_yday counts from 0: days 0 and 1 lie within two days of the year's start, the last
    // two within two days of its end.
    if (universal.tm_yday < daysAround || universal.tm_yday >= days - daysAround) return 0;
    return year;
}

}  // namespace cbk::platform
