#pragma once

#include <cstddef>
#include <string_view>

#include "platform/platform.h"

// Files read as raw bytes at explicit offsets.

namespace cbk::platform {

/// A file read as raw bytes at explicit offsets.
struct RawFile {
    Platform* platform = nullptr;
    int descriptor = -1;
};

inline bool isOpen(const RawFile& file) {
    return file.descriptor >= 0;
}

/// Opens a configured path (resolved as path_resolution.h says).
bool openRawFile(RawFile& file, Platform& platform, std::string_view configuredPath);
/// Opens a configured path relative to `folder` (from Platform::openFolder), resolved within it.
bool openRawFileIn(RawFile& file, Platform& platform, int folder, std::string_view configuredPath);
void closeRawFile(RawFile& file);

/// Reads up to `count` bytes at `offset`, fewer only at the file's end. Returns the bytes
/// read, or -1 when the read failed.
std::int64_t readRawAt(RawFile& file, Offset offset, void* out, std::size_t count);

/// The length in bytes, or -1.
Offset rawFileLength(RawFile& file);

}  // namespace cbk::platform
