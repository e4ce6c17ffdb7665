#pragma once

#include "platform/platform.h"

namespace cbk {

/// The program's entry: one run over one request file. Returns the exit status: 0 for a
/// wrong argument count and for every run that ends normally or on a failure the rules end
/// with 0; 1 when the import file or the request file cannot be opened.
int runServer(platform::Platform& platform, int argumentCount, const char* const* arguments);

}  // namespace cbk
