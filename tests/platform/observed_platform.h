#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/forwarding_platform.h"

namespace cbk::testing {

/// The real platform with a few things a platform or settings test wants to see or to pin: the
/// reads and writes it was asked for, the paths it was asked about, the console and diagnostic
/// output (kept, not printed), a pinned current directory and PATH, and writes or reads that fail.
class ObservedPlatform final : public ForwardingPlatform {
  public:
    enum class WriteFault {
        none,
        halfThenFail,   // writes the first half of the bytes, then reports an error
        halfAndReturn,  // writes the first half of the bytes and says so (a short write)
    };

    std::vector<std::size_t> readRequests;  // the count of every readAt
    std::vector<std::string> probedPaths;   // every entryKind path, in order
    int writes = 0;
    bool lockHeld = false;
    bool everWroteUnlocked = false;

    std::optional<std::string> currentDirectoryPin;
    std::optional<std::string> searchPathPin;
    WriteFault writeFault = WriteFault::none;
    bool failLock = false;
    bool failReads = false;

    std::int64_t readAt(int descriptor, platform::Offset offset, void* buffer,
                        std::size_t count) override {
        readRequests.push_back(count);
        if (failReads) return -1;
        return real().readAt(descriptor, offset, buffer, count);
    }

    std::int64_t write(int descriptor, const void* data, std::size_t count) override {
        ++writes;
        if (!lockHeld) everWroteUnlocked = true;
        if (writeFault == WriteFault::none) return real().write(descriptor, data, count);
        const std::int64_t half = real().write(descriptor, data, count / 2);
        return writeFault == WriteFault::halfThenFail ? -1 : half;
    }

    bool lockExclusive(int descriptor) override {
        if (failLock) return false;
        lockHeld = real().lockExclusive(descriptor);
        return lockHeld;
    }

    bool unlock(int descriptor) override {
        lockHeld = false;
        return real().unlock(descriptor);
    }

    platform::EntryKind entryKind(const char* path) override {
        probedPaths.emplace_back(path);
        return real().entryKind(path);
    }

    bool currentDirectory(platform::SystemPath& directory) override {
        if (!currentDirectoryPin) return real().currentDirectory(directory);
        directory.assign(*currentDirectoryPin);
        return true;
    }

    std::string_view searchPath() override {
        return searchPathPin ? std::string_view(*searchPathPin) : real().searchPath();
    }

    int currentYear() override { return 2026; }

  private:
    platform::Platform& real() { return base(); }
};

}  // namespace cbk::testing
