/*
 * Opens configured paths for reading and reads them at offsets the caller gives, through the
 * platform stored in the file at opening. Opening overwrites the descriptor, so a file still open
 * must be closed first.
 */
#include "platform/raw_file.h"

#include "platform/path_resolution.h"

namespace cbk::platform {

bool openRawFile(RawFile& file, Platform& platform, std::string_view configuredPath) {
    file.platform = &platform;
    file.descriptor = openConfiguredForReading(platform, configuredPath);
    return isOpen(file);
}

bool openRawFileIn(RawFile& file, Platform& platform, int folder, std::string_view configuredPath) {
    file.platform = &platform;
    file.descriptor = openConfiguredForReadingIn(platform, folder, configuredPath);
    return isOpen(file);
}

void closeRawFile(RawFile& file) {
    // A file never opened has no platform to call, and the -1 set below makes a second close do
    // nothing.
    if (isOpen(file)) file.platform->close(file.descriptor);
    file.descriptor = -1;
}

std::int64_t readRawAt(RawFile& file, Offset offset, void* out, std::size_t count) {
    auto* bytes = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < count) {
        const std::int64_t got = file.platform->readAt(file.descriptor, offset + Offset(done),
                                                       bytes + done, count - done);
        // An error discards the count of what earlier rounds read, though `out` may already hold
        // those bytes.
        if (got < 0) return -1;
        if (got == 0) break;
        done += std::size_t(got);
    }
    return std::int64_t(done);
}

Offset rawFileLength(RawFile& file) {
    return file.platform->fileLength(file.descriptor);
}

}  // namespace cbk::platform
