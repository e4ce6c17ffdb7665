#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/run_end.h"
#include "platform/platform.h"

// The lines a run writes on the console and on standard error.

namespace cbk::platform {

/// Writes one line to standard error: "cbksrv: ", the pieces, ": ", the reason and a newline.
/// The pieces name the file; the reason says why, as systemReason() or in words of our own
/// where no system call failed. For failures that leave one piece out and let the run go on.
void reportFailure(Platform& platform, std::initializer_list<std::string_view> pieces,
                   std::string_view reason);

/// The line of reportFailure for a file that a run stops reading at a bound it sets: the
/// reason is "it is longer than ", the bound and `unit` ("bytes", "records").
void reportLongerThan(Platform& platform, std::initializer_list<std::string_view> pieces,
                      std::int64_t bound, std::string_view unit);

/// Writes the text of a run's end where it goes: the console or standard error.
void writeRunEnd(Platform& platform, const RunEnd& end);

/// The system's text for the platform's last failed call ("No space left on device").
std::string_view systemReason(Platform& platform);
/// The system's text for the error number `error`.
std::string_view systemReason(int error);

}  // namespace cbk::platform
