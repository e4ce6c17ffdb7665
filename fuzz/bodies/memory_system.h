#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace cbk::fuzz {

/// A whole file system held in memory behind the platform interface, so that a fuzz input runs
/// the server's own code paths without touching the disk. Paths are taken as POSIX takes them
/// (relative ones from the current directory, "." and ".." resolved, repeated "/" merged).
/// It also watches how the server uses it: descriptors left open, calls on descriptors that
/// are not open, and every write with its bytes.
class MemorySystem final : public platform::Platform {
  public:
    static constexpr std::string_view workingDirectory = "/fz";

    struct Write {
        std::string path;
        std::string bytes;
    };

    /// Empties everything, descriptors and records included.
    void reset();
    /// Puts a file there, creating its folders.
    void put(std::string_view path, std::string_view bytes);
    void remove(std::string_view path);
    /// The file's bytes, or null when there is none.
    const std::string* file(std::string_view path) const;
    const std::map<std::string, std::string>& files() const { return files_; }

    std::size_t openDescriptors() const;
    const std::vector<std::string>& misuses() const { return misuses_; }
    const std::vector<Write>& writes() const { return writes_; }
    int consoleWrites() const { return consoleWrites_; }
    const std::string& console() const { return console_; }
    const std::string& diagnostics() const { return diagnostics_; }

    int openForReading(const char* path) override;
    int openForAppending(const char* path) override;
    std::int64_t readAt(int descriptor, platform::Offset offset, void* buffer,
                        std::size_t count) override;
    std::int64_t write(int descriptor, const void* data, std::size_t count) override;
    platform::Offset fileLength(int descriptor) override;
    bool lockExclusive(int descriptor) override;
    bool unlock(int descriptor) override;
    bool truncate(int descriptor, platform::Offset length) override;
    void close(int descriptor) override;

    platform::EntryKind entryKind(const char* path) override;
    bool isExecutableFile(const char*) override { return false; }
    bool findEntryIgnoringCase(const char* directory, std::string_view name,
                               platform::SystemPath& found) override;
    bool currentDirectory(platform::SystemPath& directory) override;
    std::string_view searchPath() override { return {}; }
    int currentYear() override { return 2026; }
    void writeConsole(std::string_view text) override;
    void writeDiagnostic(std::string_view text) override;
    int lastError() override { return lastError_; }

  private:
    // The error a failing call gives, as the real system's would.
    template <typename Result>
    Result failed(int error, Result result) {
        lastError_ = error;
        return result;
    }

    struct Descriptor {
        std::string path;
        bool open = false;
        bool appending = false;
    };

    std::string normalised(std::string_view path) const;
    void addFolders(const std::string& path);
    bool isFolder(const std::string& path) const;
    /// The open descriptor's entry, or null (recorded as a misuse) when it is not open.
    Descriptor* descriptorOf(int descriptor, std::string_view call);
    int addDescriptor(const std::string& path, bool appending);

    std::map<std::string, std::string> files_;
    std::map<std::string, bool> folders_;
    std::vector<Descriptor> descriptors_;
    std::vector<std::string> misuses_;
    std::vector<Write> writes_;
    int consoleWrites_ = 0;
    std::string console_;
    std::string diagnostics_;
    int lastError_ = 0;
};

}  // namespace cbk::fuzz
