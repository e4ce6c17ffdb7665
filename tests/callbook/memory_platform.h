#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace cbk::testing::books {

/// Read-only files held in memory under absolute paths; folders are implied by the paths.
/// Much faster than the disk for tests that run many thousands of look-ups.
class MemoryPlatform : public platform::Platform {
  public:
    void addFile(const std::string& path, std::string bytes);
    /// The same bytes for several platforms at once (one each thread).
    void addSharedFile(const std::string& path, std::shared_ptr<const std::string> bytes);

    int openForReading(const char* path) override;
    int openForAppending(const char*) override { return -1; }
    std::int64_t readAt(int descriptor, platform::Offset offset, void* buffer,
                        std::size_t count) override;
    std::int64_t write(int, const void*, std::size_t) override { return -1; }
    platform::Offset fileLength(int descriptor) override;
    bool lockExclusive(int) override { return false; }
    bool unlock(int) override { return false; }
    bool truncate(int, platform::Offset) override { return false; }
    void close(int descriptor) override;

    platform::EntryKind entryKind(const char* path) override;
    bool isExecutableFile(const char*) override { return false; }
    bool findEntryIgnoringCase(const char* directory, std::string_view name,
                               platform::SystemPath& found) override;
    bool currentDirectory(platform::SystemPath& directory) override;
    std::string_view searchPath() override { return {}; }
    int currentYear() override { return 2026; }
    void writeConsole(std::string_view) override {}
    void writeDiagnostic(std::string_view) override {}
    /// ENOENT after a failed open, EBADF after any other failed call.
    int lastError() override { return lastError_; }

  private:
    const std::string* fileOf(int descriptor) const;

    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> files_;
    std::set<std::string, std::less<>> folders_;
    // By descriptor; empty when closed. A file replaced while open stays readable.
    std::vector<std::shared_ptr<const std::string>> open_;
    int lastError_ = 0;
};

}  // namespace cbk::testing::books
