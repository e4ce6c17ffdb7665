#pragma once

#include <string>

#include "platform/platform.h"

namespace cbkcheck {

/// Passes every call on to another platform; the tool's platforms change a few of them.
class ForwardingPlatform : public cbk::platform::Platform {
  public:
    explicit ForwardingPlatform(cbk::platform::Platform& inner) : inner_(inner) {}

    int openForReading(const char* path) override { return inner_.openForReading(path); }
    int openForAppending(const char* path) override { return inner_.openForAppending(path); }
    std::int64_t readAt(int descriptor, cbk::platform::Offset offset, void* buffer,
                        std::size_t count) override {
        return inner_.readAt(descriptor, offset, buffer, count);
    }
    std::int64_t write(int descriptor, const void* data, std::size_t count) override {
        return inner_.write(descriptor, data, count);
    }
    cbk::platform::Offset fileLength(int descriptor) override {
        return inner_.fileLength(descriptor);
    }
    bool lockExclusive(int descriptor) override { return inner_.lockExclusive(descriptor); }
    bool unlock(int descriptor) override { return inner_.unlock(descriptor); }
    bool truncate(int descriptor, cbk::platform::Offset length) override {
        return inner_.truncate(descriptor, length);
    }
    void close(int descriptor) override { inner_.close(descriptor); }
    cbk::platform::EntryKind entryKind(const char* path) override { return inner_.entryKind(path); }
    bool isExecutableFile(const char* path) override { return inner_.isExecutableFile(path); }
    bool isWritable(const char* path) override { return inner_.isWritable(path); }
    bool findEntryIgnoringCase(const char* directory, std::string_view name,
                               cbk::platform::SystemPath& found) override {
        return inner_.findEntryIgnoringCase(directory, name, found);
    }
    bool currentDirectory(cbk::platform::SystemPath& directory) override {
        return inner_.currentDirectory(directory);
    }
    std::string_view searchPath() override { return inner_.searchPath(); }
    int currentYear() override { return inner_.currentYear(); }
    void writeConsole(std::string_view text) override { inner_.writeConsole(text); }
    void writeDiagnostic(std::string_view text) override { inner_.writeDiagnostic(text); }
    int lastError() override { return inner_.lastError(); }

  protected:
    cbk::platform::Platform& inner_;
};

/// The system as the check uses it: what the server's readers would print on the console or
/// on standard error is kept, to be told as a finding, instead of printed.
class CapturingPlatform final : public ForwardingPlatform {
  public:
    using ForwardingPlatform::ForwardingPlatform;

    void writeConsole(std::string_view text) override { captured.append(text); }
    void writeDiagnostic(std::string_view text) override { captured.append(text); }

    /// The captured text without its line ends, and emptied.
    std::string take();

    std::string captured;
};

/// The system as `cbkcheck reply` runs the server on it: the import file's append goes to
/// standard output instead (the file is never opened for writing, locked or created), and the
/// run's console line goes to standard error. Every other call reaches the system unchanged.
class ReplyPlatform final : public ForwardingPlatform {
  public:
    using ForwardingPlatform::ForwardingPlatform;

    /// The descriptor that stands for the import file; no real one reaches it.
    static constexpr int importDescriptor = 0x7ffffff0;

    int openForAppending(const char* path) override;
    std::int64_t write(int descriptor, const void* data, std::size_t count) override;
    cbk::platform::Offset fileLength(int descriptor) override;
    bool lockExclusive(int descriptor) override;
    bool unlock(int descriptor) override;
    bool truncate(int descriptor, cbk::platform::Offset length) override;
    void close(int descriptor) override;
    void writeConsole(std::string_view text) override { inner_.writeDiagnostic(text); }

    /// The path the run opened as its import file, as resolved.
    std::string importPath;
    /// What the run appended so far (its length stands for the file's growth).
    cbk::platform::Offset appended = 0;
};

}  // namespace cbkcheck
