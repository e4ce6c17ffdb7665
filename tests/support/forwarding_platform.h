/*
 * Stands in front of another platform and hands calls through unchanged, except that console and
 * diagnostic text is collected in two strings and does not reach the platform behind. A derived
 * class overrides single calls and gets the plain behaviour through base(). Descriptors and errors
 * are those of the platform behind, so they mean the same on both sides.
 */
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace cbk::testing {

/// Passes every call on to another platform (the real system by default) and keeps the console
/// and diagnostic output instead of printing it. The test platforms derive from it and override
/// only what they watch or change.
class ForwardingPlatform : public platform::Platform {
  public:
    // Only a reference is kept, so `base` must outlive this object.
    explicit ForwardingPlatform(platform::Platform& base = platform::systemPlatform())
        : base_(base) {}

    // Both strings grow until a test clears them. As they are separate, the order between console
    // and diagnostic writes is not kept.
    std::string console;
    std::string diagnostics;

    int openForReading(const char* path) override { return base_.openForReading(path); }
    int openForAppending(const char* path) override { return base_.openForAppending(path); }
    std::int64_t readAt(int descriptor, platform::Offset offset, void* buffer,
                        std::size_t count) override {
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
    void close(int descriptor) override { base_.close(descriptor); }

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
    int currentYear() override { return base_.currentYear(); }
    void writeConsole(std::string_view text) override { console += text; }
    void writeDiagnostic(std::string_view text) override { diagnostics += text; }
    // An override that fails a call without asking the base leaves the base's error as it was, so
    // such a class has to override this one too.
    int lastError() override { return base_.lastError(); }

  protected:
    // Calls made through this reference skip the derived class's own overrides.
    platform::Platform& base() { return base_; }

  private:
    platform::Platform& base_;
};

}  // namespace cbk::testing
