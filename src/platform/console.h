#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/platform.h"

namespace cbk::platform {

/// Writes the pieces to standard output as one text, exactly as given.
void writeConsoleText(Platform& platform, std::initializer_list<std::string_view> pieces);

/// Writes one line to standard error: "cbksrv: ", the pieces and a newline.
void reportFailure(Platform& platform, std::initializer_list<std::string_view> pieces);

}  // namespace cbk::platform
