#pragma once

#include <cstddef>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "platform/platform.h"

// Files read in the old system's text mode.

namespace cbk::platform {

/// A file read in the old system's text mode: carriage returns (13) are dropped and a byte 26
/// ends the data. Positions are raw byte offsets; seeking clears the end of data, so a read
/// that starts after a byte 26 delivers what follows it, up to the next one. A reader may end
/// the data at a raw offset of its choosing as well (`limitReading`), for files that a real
/// installation keeps small but that could be a device that never ends.
struct TextFile {
    static constexpr std::size_t readAheadSize = 4096;
    static constexpr Offset noReadLimit = std::numeric_limits<Offset>::max();

    Platform* platform = nullptr;
    int descriptor = -1;
    Offset position = 0;             // raw offset of the next byte to deliver
    bool endOfData = false;          // a byte 26 or the file's end stops delivery until a seek
    bool failed = false;             // a read of the system failed
    Offset readLimit = noReadLimit;  // no byte from this raw offset on is delivered
    bool stoppedAtLimit = false;     // the read limit ended the data, and the file goes on
    // Raw bytes read ahead for piece reading: `ahead` holds the file's bytes from `aheadBase`
    // on, `aheadEnd` of them, and `aheadStart` is the one at `position`. A seek within them
    // keeps them, so a small file read through again and again is read from the system once.
    char ahead[readAheadSize];
    std::size_t aheadStart = 0;
    std::size_t aheadEnd = 0;
    Offset aheadBase = 0;
    bool aheadReachesEnd = false;  // the file ends right after them
};

inline bool isOpen(const TextFile& file) {
    return file.descriptor >= 0;
}

/// Opens a configured path (resolved as path_resolution.h says).
bool openTextFile(TextFile& file, Platform& platform, std::string_view configuredPath);
/// Opens a configured path relative to `folder` (from Platform::openFolder), resolved within it.
bool openTextFileIn(TextFile& file, Platform& platform, int folder,
                    std::string_view configuredPath);
/// Opens a path exactly as given.
bool openTextFileAsGiven(TextFile& file, Platform& platform, const char* path);
void closeTextFile(TextFile& file);

/// Ends the data at raw offset `limit`, as the file's end would: no read of the system asks
/// for a byte past it. Whether the file goes on there is asked with one read of a byte, only
/// when a read reaches the limit. Set before reading; the next open clears it.
void limitReading(TextFile& file, Offset limit);

/// Like fgets: up to `size - 1` characters, ending after the first newline, then a zero byte.
/// Returns the number of characters stored (zero bytes of the file included); 0 at the end of
/// the data or when the read failed.
std::size_t readPiece(TextFile& file, char* out, std::size_t size);

/// Like fread: up to `count` characters. Reads no more of the file than the characters need
/// (more only where carriage returns were dropped). Returns the characters delivered, or -1
/// when the read of the system failed.
std::int64_t readCharacters(TextFile& file, char* out, std::size_t count);

void seekText(TextFile& file, Offset offset);

/// Positions the file at `offset` and reads its bytes from there into the read-ahead buffer
/// with one read of the system, so that the reads that follow within them read nothing more.
/// A failed read leaves the buffer empty: the reads that follow then read for themselves.
void prefetchText(TextFile& file, Offset offset);

/// After reading to the end of the data: when a read of the system ended it instead, writes
/// the one line on standard error that names the file (`names`) and gives the system's reason.
/// True when it did.
bool reportFailedRead(TextFile& file, std::initializer_list<std::string_view> names);
/// After reading to the end of the data: when the read limit ended it and the file goes on,
/// writes the one line on standard error that names the file (`names`) and says that it is
/// longer than the limit. True when it did.
bool reportStoppedAtLimit(TextFile& file, std::initializer_list<std::string_view> names);
/// The raw length in bytes, or -1.
Offset textFileLength(TextFile& file);

}  // namespace cbk::platform
