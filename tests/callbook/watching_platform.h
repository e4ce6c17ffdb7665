#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace cbk::testing::books {

/// Passes every call on to another platform (the real system by default) and records what a
/// test wants to see: console and diagnostic output, the files opened and closed, and the most
/// files open at once. A read of a chosen file can be made to fail.
class WatchingPlatform : public platform::Platform {
  public:
    explicit WatchingPlatform(platform::Platform& base = platform::systemPlatform())
        : base_(base) {}

    std::string console;
    std::string diagnostics;
    int opens = 0;
    int closes = 0;
    int closesOfUnopened = 0;
    std::size_t mostOpenAtOnce = 0;

    /// The paths of the files open now.
    std::string openPaths() const;
    std::size_t openCount() const { return open_.size(); }

    /// Reads of files whose path contains `pathPart` fail once `successfulReads` of them have
    /// been served.
    void failReadsOf(std::string pathPart, int successfulReads) {
        failingPath_ = std::move(pathPart);
        readsLeft_ = successfulReads;
    }

    int openForReading(const char* path) override;
    int openForAppending(const char* path) override { return base_.openForAppending(path); }
    std::int64_t readAt(int descriptor, platform::Offset offset, void* buffer,
                        std::size_t count) override;
    std::int64_t write(int descriptor, const void* data, std::size_t count) override {
        return base_.write(descriptor, data, count);
    }
    platform::Offset fileLength(int descriptor) override { return base_.fileLength(descriptor); }
    bool lockExclusive(int descriptor) override { return base_.lockExclusive(descriptor); }
    bool unlock(int descriptor) override { return base_.unlock(descriptor); }
    bool truncate(int descriptor, platform::Offset length) override {
        return base_.truncate(descriptor, length);
    }
    void close(int descriptor) override;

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
    int currentYear() override { return 2026; }
    void writeConsole(std::string_view text) override { console += text; }
    void writeDiagnostic(std::string_view text) override { diagnostics += text; }

  private:
    platform::Platform& base_;
    std::map<int, std::string> open_;  // descriptor to path
    std::string failingPath_;
    int readsLeft_ = 0;
};

}  // namespace cbk::testing::books
