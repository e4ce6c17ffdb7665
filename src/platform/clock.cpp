#include "platform/clock.h"

#include <chrono>

namespace cbk::platform {

// Worked out from the count of days: the C library's conversions read the time zone's rules
// even for universal time.
int yearFarFromNewYear(std::time_t now) {
    using namespace std::chrono;
    constexpr int daysAround = 2;
    const sys_days day = floor<days>(system_clock::from_time_t(now));
    const year_month_day date{day};
    const auto dayOfYear = (day - sys_days{date.year() / January / 1}).count();
    const int daysInYear = date.year().is_leap() ? 366 : 365;
    // Days 0 and 1 lie within two days of the year's start, the last two within two days of
    // its end.
    if (dayOfYear < daysAround || dayOfYear >= daysInYear - daysAround) return 0;
    return int(date.year());
}

}  // namespace cbk::platform
