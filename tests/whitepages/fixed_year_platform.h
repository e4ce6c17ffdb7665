#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace cbk::testing {

/// The real system with a pinned current year. Records the console output, the files opened
/// and closed, and the offset of every read, so that a test sees which entries a search
/// probed.
class FixedYearPlatform : public platform::Platform {
  public:
    explicit FixedYearPlatform(int year, platform::Platform& base = platform::systemPlatform())
        : year_(year), base_(base) {}

    std::string console;
    std::vector<std::string> opened;  // paths as the system was given them
    int closes = 0;
    std::vector<platform::Offset> readOffsets;

    int openForReading(const char* path) override {
        const int descriptor = base_.openForReading(path);
        if (descriptor >= 0) opened.emplace_back(path);
        return descriptor;
    }
    int openForAppending(const char* path) override { return base_.openForAppending(path); }
    std::int64_t readAt(int descriptor, platform::Offset offset, void* buffer,
                        std::size_t count) override {
        readOffsets.push_back(offset);
        return base_.readAt(descriptor, offset, buffer, count);
    }
    std::int64_t write(int descriptor, const void* data, std::size_t count) override {
        return base_.write(descriptor, data, count);
    }
    platform::Offset fileLength(int descriptor) override { return base_.fileLength(descriptor); }
    bool lockExclusive(int descriptor) override { return base_.lockExclusive(descriptor); }
    bool unlock(int descriptor) override { return base_.unlock(descriptor); }
    bool truncate(int descriptor, platform::Offset length) override {
        return base_.truncate(descriptor, length);
    }
    void close(int descriptor) override {
        ++closes;
        base_.close(descriptor);
    }

    platform::EntryKind entryKind(const char* path) override { return base_.entryKind(path); }
    bool isExecutableFile(const char* path) override { return base_.isExecutableFile(path); }
    bool findEntryIgnoringCase(const char* directory, std::string_view name,
                               platform::SystemPath& found) override {
        return base_.findEntryIgnoringCase(directory, name, found);
    }
    bool currentDirectory(platform::SystemPath& directory) override {
        return base_.currentDirectory(directory);
    }
    std::string_view searchPath() override { return base_.searchPath(); }
    int currentYear() override { return year_; }
    void writeConsole(std::string_view text) override { console += text; }
    void writeDiagnostic(std::string_view text) override { base_.writeDiagnostic(text); }

    /// Files opened and not closed since the platform was made.
    int openNow() const { return int(opened.size()) - closes; }

  private:
    int year_;
    platform::Platform& base_;
};

}  // namespace cbk::testing
