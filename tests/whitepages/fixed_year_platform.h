#pragma once

#include <string>
#include <vector>

#include "support/forwarding_platform.h"

namespace cbk::testing {

/// The real system with a pinned current year. Records the files opened and closed and the
/// offset of every read, so that a test sees which entries a search probed.
class FixedYearPlatform : public ForwardingPlatform {
  public:
    explicit FixedYearPlatform(int year, platform::Platform& base = platform::systemPlatform())
        : ForwardingPlatform(base), year_(year) {}

    std::vector<std::string> opened;  // paths as the system was given them
    int closes = 0;
    std::vector<platform::Offset> readOffsets;

    int openForReading(const char* path) override {
        const int descriptor = base().openForReading(path);
        if (descriptor >= 0) opened.emplace_back(path);
        return descriptor;
    }
    std::int64_t readAt(int descriptor, platform::Offset offset, void* buffer,
                        std::size_t count) override {
        readOffsets.push_back(offset);
        return base().readAt(descriptor, offset, buffer, count);
    }
    void close(int descriptor) override {
        ++closes;
        base().close(descriptor);
    }
    int currentYear() override { return year_; }

    /// Files opened and not closed since the platform was made.
    int openNow() const { return int(opened.size()) - closes; }

  private:
    int year_;
};

}  // namespace cbk::testing
