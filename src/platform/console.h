#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/platform.h"

namespace cbk::platform {

/// Writes the pieces to standard output as one text, exactly as given.
void writeConsoleText(Platform& platform, std::initializer_list<std::string_view> pieces);

/// Writes one line to standard error: "cbksrv: ", the pieces, ": ", the reason and a newline.
/// The pieces name the file; the reason says why, as systemReason() or in words of our own
/// where no system call failed.
void reportFailure(Platform& platform, std::initializer_list<std::string_view> pieces,
                   std::string_view reason);

/// The system's text for the platform's last failed call ("No space left on device").
std::string_view systemReason(Platform& platform);

/// Reports the failure on standard error, as reportFailure does, and ends the run (RunEnd).
[[noreturn]] void endRunWithFailure(Platform& platform,
                                    std::initializer_list<std::string_view> pieces,
                                    std::string_view reason);

/// Writes the pieces to standard output, as writeConsoleText does, and ends the run.
[[noreturn]] void endRunWithConsoleText(Platform& platform,
                                        std::initializer_list<std::string_view> pieces);

/// The reason given for a configured path that is refused before any system call.
inline constexpr std::string_view pathTooLongReason = "the path is longer than 79 characters";

}  // namespace cbk::platform
