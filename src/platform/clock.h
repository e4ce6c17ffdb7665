#pragma once

#include <ctime>

// The year of the local date, from the system clock.

namespace cbk::platform {

/// The year of the local date at `now`, when the universal date alone tells it: every time
/// zone lies less than two days from universal time, so a date at least two days from every
/// New Year has the same year in all of them. 0 when `now` is closer to one.
int yearFarFromNewYear(std::time_t now);

}  // namespace cbk::platform
