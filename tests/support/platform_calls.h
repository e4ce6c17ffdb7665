#pragma once

// The calls that the test platforms (FaultPlatform, MemoryPlatform) record, one kind for each
// call that the server's use of the system is judged by.

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace cbk::testing {

enum class PlatformCallKind { open, read, write, length, lock, truncate, remove };

struct PlatformCall {
    PlatformCallKind kind;
    std::string path;
    platform::Offset offset = 0;  // of a read
    std::size_t count = 0;        // the bytes a read or write asked for
};

}  // namespace cbk::testing
