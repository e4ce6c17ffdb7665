#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/platform_calls.h"

namespace cbk::testing {

/// A whole file system held in memory behind the platform interface, for the tests and the
/// fuzz targets: the server's own code paths run without touching the disk. Paths are taken as
/// POSIX takes them (relative ones from the current directory, "." and ".." resolved, repeated
/// "/" merged). A file replaced while open stays as it was for its open descriptors.
///
/// It watches how the server uses it: every counted call with the path of its file, the
/// descriptors open and left open, calls on descriptors that are not open, every write with its
/// bytes, and the console and diagnostic output. Reads of a chosen file can be made to fail,
/// and the current year is settable.
class MemoryPlatform final : public platform::Platform {
  public:
    static constexpr std::string_view workingDirectory = "/fz";

    using CallKind = PlatformCallKind;
    using Call = PlatformCall;

    struct Write {
        std::string path;
        std::string bytes;
    };

    MemoryPlatform() { reset(); }

    /// Empties everything, descriptors and records included.
    void reset();
    /// Puts a file there, creating its folders.
    void put(std::string_view path, std::string_view bytes);
    /// The same bytes for several platforms at once (one each thread), without a copy.
    void put(std::string_view path, std::shared_ptr<const std::string> bytes);
    void remove(std::string_view path);
    /// The file's bytes, or null when there is none.
    const std::string* file(std::string_view path) const;
    /// Every file and its bytes.
    std::map<std::string, std::string> files() const;

    /// Reads of files whose path contains `pathPart` fail (EIO) once `successfulReads` of
    /// them have been served.
    void failReadsOf(std::string pathPart, int successfulReads) {
        failingPath_ = std::move(pathPart);
        readsLeft_ = successfulReads;
    }

    /// The year the clock gives.
    int year = 2026;

    /// The clock of the import file's locks: the time of day (seconds since the epoch), which
    /// files made or written take as their time, and a steady clock that only pauses advance.
    /// A pause takes no time of the test's: it advances both clocks and calls `onPause`, where
    /// a test lets the world change during a wait.
    std::int64_t timeOfDay = 1'800'000'000;
    std::int64_t steadyNow = 0;
    int pauses = 0;
    std::function<void()> onPause;
    /// This process's id, and the others that live.
    int ownProcessId = 4242;
    std::set<int> livingProcesses;
    /// Gives the file at `path` the time `modified`.
    void setModified(std::string_view path, std::int64_t modified);

    const std::vector<Call>& calls() const { return calls_; }
    /// The files opened (successfully) and the closes of open descriptors, so far.
    int opens() const { return opens_; }
    int closes() const { return closes_; }
    std::size_t openDescriptors() const { return openNow_; }
    std::size_t mostOpenAtOnce() const { return mostOpen_; }
    /// The paths of the descriptors open now, one a line.
    std::string openPaths() const;
    /// Calls on descriptors that are not open, closes among them.
    const std::vector<std::string>& misuses() const { return misuses_; }
    int closesOfUnopened() const { return closesOfUnopened_; }
    const std::vector<Write>& writes() const { return writes_; }

    /// Console and diagnostic output, kept only as far as 64 KiB each.
    std::string console;
    std::string diagnostics;
    int consoleWrites = 0;

    int openForReading(const char* path) override;
    /// A folder's descriptor names its path: the files in it are looked up when opened.
    int openFolder(const char* path) override;
    int openForReadingIn(int folder, const char* path) override;
    int openForAppending(const char* path) override;
    /// Every open descriptor is a regular file's.
    platform::EntryKind descriptorKind(int descriptor) override;
    std::int64_t readAt(int descriptor, platform::Offset offset, void* buffer,
                        std::size_t count) override;
    std::int64_t write(int descriptor, const void* data, std::size_t count) override;
    platform::Offset fileLength(int descriptor) override;
    bool lockExclusive(int descriptor) override;
    bool unlock(int descriptor) override;
    bool truncate(int descriptor, platform::Offset length) override;
    void close(int descriptor) override;

    /// Recorded as a call of its own, with the path.
    bool removeFile(const char* path) override;
    platform::EntryKind entryKind(const char* path) override;
    bool isExecutableFile(const char*) override { return false; }
    bool findEntryIgnoringCase(const char* directory, std::string_view name,
                               platform::SystemPath& found) override;
    bool findEntryIgnoringCaseIn(int folder, const char* directory, std::string_view name,
                                 platform::SystemPath& found) override;
    bool currentDirectory(platform::SystemPath& directory) override;
    std::string_view searchPath() override { return {}; }
    int currentYear() override { return year; }
    void writeConsole(std::string_view text) override;
    void writeDiagnostic(std::string_view text) override;
    int lastError() override { return lastError_; }

    /// Never held by another: recorded as a lock.
    bool tryLockExclusive(int descriptor) override;
    /// Recorded as an open, with the path, and as a write of the content.
    bool createWithContent(const char* path, std::string_view content) override;
    bool statusAt(const char* path, platform::FileStatus& status) override;
    bool statusOf(int descriptor, platform::FileStatus& status) override;
    bool namesEntry(const char* path) override;
    int processId() override { return ownProcessId; }
    bool processLives(int processId) override {
        return processId == ownProcessId || livingProcesses.count(processId) != 0;
    }
    std::int64_t currentTime() override { return timeOfDay + steadyNow / 1000; }
    std::int64_t steadyMilliseconds() override { return steadyNow; }
    void pause(int milliseconds) override;

  private:
    using Bytes = std::shared_ptr<const std::string>;

    struct Descriptor {
        std::string path;
        Bytes bytes;  // what a read sees: the file as it was opened, or as this one wrote it
        bool open = false;
        bool appending = false;
        bool folder = false;  // from openFolder: no bytes
        std::uint64_t inode = 0;
    };

    // The error a failing call gives, as the real system's would.
    template <typename Result>
    Result failed(int error, Result result) {
        lastError_ = error;
        return result;
    }

    std::string normalised(std::string_view path) const;
    void addFolders(const std::string& path);
    bool isFolder(const std::string& path) const;
    /// The open descriptor's entry, or null (recorded as a misuse) when it is not open.
    Descriptor* descriptorOf(int descriptor, std::string_view call);
    int addDescriptor(const std::string& path, Bytes bytes, bool appending);
    /// The path of `path` within the folder of the descriptor `folder`, or "" (a misuse) when
    /// that is no open folder.
    std::string pathIn(int folder, std::string_view path, std::string_view call);
    bool findEntry(const std::string& folder, std::string_view name, bool exactWins,
                   platform::SystemPath& found);

    std::map<std::string, Bytes, std::less<>> files_;
    // Each file made gets a number of its own, as an inode, and a time.
    std::uint64_t inodeOf(const std::string& path);
    std::map<std::string, std::uint64_t, std::less<>> inodes_;
    std::map<std::string, std::int64_t, std::less<>> modified_;
    std::uint64_t nextInode_ = 1;
    std::map<std::string, bool, std::less<>> folders_;
    std::vector<Descriptor> descriptors_;
    std::vector<Call> calls_;
    std::vector<std::string> misuses_;
    std::vector<Write> writes_;
    int opens_ = 0;
    int closes_ = 0;
    int closesOfUnopened_ = 0;
    std::size_t openNow_ = 0;
    std::size_t mostOpen_ = 0;
    std::string failingPath_;
    int readsLeft_ = 0;
    int lastError_ = 0;
};

}  // namespace cbk::testing
