#pragma once

#include <set>
#include <string>

#include "platform/forwarding_platform.h"

// The platforms the check and the shown reply run the server's code on.

namespace cbkcheck {

/// The system as the check uses it: what the server's readers would print on the console or
/// on standard error is kept, to be told as a finding, instead of printed.
class CapturingPlatform final : public cbk::platform::ForwardingPlatform {
  public:
    using cbk::platform::ForwardingPlatform::ForwardingPlatform;

    void writeConsole(std::string_view text) override { captured.append(text); }
    void writeDiagnostic(std::string_view text) override { captured.append(text); }

    /// The captured text without its line ends, and emptied.
    std::string take();

    std::string captured;
};

/// The system as `cbkcheck reply` runs the server on it: the import file's append goes to
/// standard output instead (the file is never opened for writing, locked or created, but its
/// open fails where the run's would), the run's console line goes to standard error, and the
/// request file is never erased. The BBS's lock file is met as a run meets it (a run waits
/// while the BBS's stands), but never made, and one the run would remove stays, only taken
/// as gone. Every other call reaches the system unchanged.
class ReplyPlatform final : public cbk::platform::ForwardingPlatform {
  public:
    using cbk::platform::ForwardingPlatform::ForwardingPlatform;

    /// The descriptor that stands for the import file; no real one reaches it.
    static constexpr int importDescriptor = 0x7ffffff0;

    int openForAppending(const char* path) override;
    cbk::platform::EntryKind descriptorKind(int descriptor) override;
    std::int64_t readAt(int descriptor, cbk::platform::Offset offset, void* buffer,
                        std::size_t count) override;
    std::int64_t write(int descriptor, const void* data, std::size_t count) override;
    cbk::platform::Offset fileLength(int descriptor) override;
    bool lockExclusive(int descriptor) override;
    bool unlock(int descriptor) override;
    bool truncate(int descriptor, cbk::platform::Offset length) override;
    void close(int descriptor) override;
    /// The request file stays: the check shows a reply, it does not take the message. So does
    /// a lock file, which is taken as gone from then on.
    bool removeFile(const char* path) override;
    bool tryLockExclusive(int descriptor) override;
    bool createWithContent(const char* path, std::string_view content) override;
    bool statusAt(const char* path, cbk::platform::FileStatus& status) override;
    bool statusOf(int descriptor, cbk::platform::FileStatus& status) override;
    bool namesEntry(const char* path) override;
    void writeConsole(std::string_view text) override { inner_.writeDiagnostic(text); }
    int lastError() override;

    /// The path the run opened as its import file, as resolved.
    std::string importPath;
    /// What the run appended so far: the standing-in import file, read for its tail.
    std::string appended;

  private:
    int refuse(int error);

    cbk::platform::EntryKind importKind_ = cbk::platform::EntryKind::file;
    int refusal_ = 0;  // why the import file's open failed
    // Why the last call on a lock file failed, until the next such call.
    int lockFileError_ = 0;
    std::set<std::string> removed_;
};

}  // namespace cbkcheck
