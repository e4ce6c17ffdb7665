#pragma once

#include <cerrno>
#include <map>
#include <string>
#include <string_view>

#include "support/forwarding_platform.h"

namespace cbk::testing::books {

/// Records what a look-up test wants to see: the files opened and closed, and the most files
/// open at once. A read of a chosen file can be made to fail.
class WatchingPlatform : public ForwardingPlatform {
  public:
    explicit WatchingPlatform(platform::Platform& base = platform::systemPlatform())
        : ForwardingPlatform(base) {}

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
    std::int64_t readAt(int descriptor, platform::Offset offset, void* buffer,
                        std::size_t count) override;
    void close(int descriptor) override;
    int currentYear() override { return 2026; }
    /// A read made to fail gives EIO.
    int lastError() override { return failedARead_ ? EIO : ForwardingPlatform::lastError(); }

  private:
    bool failedARead_ = false;
    std::map<int, std::string> open_;  // descriptor to path
    std::string failingPath_;
    int readsLeft_ = 0;
};

}  // namespace cbk::testing::books
