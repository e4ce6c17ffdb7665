#pragma once

// How cbkbuild puts a file in place. cbkbuild often runs as root in folders the BBS's user
// or group may write to, so nothing it writes may be steered elsewhere by a name planted
// there: each file is written under a fresh name that no link can hold (created exclusively,
// never through a link) in the folder of its target, and renamed over the target when it is
// whole. A folder that every user may write to without the sticky bit is refused: there any
// user could swap what was written before it is used.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cbkbuild {

/// A file or folder cbkbuild makes new is given these permissions whatever the umask, so that
/// the BBS's user can read it; a file it replaces keeps those of the file it replaces.
constexpr mode_t newFileMode = 0644;
constexpr mode_t newFolderMode = 0755;

/// Why cbkbuild refuses to write into the folder of these permissions, or nothing.
std::optional<std::string> unsafeFolderProblem(const std::filesystem::path& folder, mode_t mode);

/// Makes `folder` and the folders above it that are missing, each `newFolderMode`, refusing
/// to make one in an unsafe folder. Reports and returns false on failure.
bool makeFolders(const std::filesystem::path& folder);

/// A file being written beside its target. The target keeps its old bytes until `commit`.
class OutputFile {
  public:
    /// Makes the target's folder when it is missing and opens a new temporary file in it.
    /// Reports a failure; `ready` then says false.
    explicit OutputFile(std::filesystem::path target);
    /// Removes the temporary file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ready() const { return descriptor_ >= 0; }
    const std::filesystem::path& target() const { return target_; }

    /// Appends `bytes`. Reports and returns false on failure (a full disk).
    bool write(std::string_view bytes);
    /// Gives the file the permissions and owner of the file it replaces (`newFileMode` and
    /// cbkbuild's user for a new one), flushes it to the disk and renames it over the target.
    /// A file whose owner cannot be kept (cbkbuild not run as its owner or root) is not
    /// replaced. Reports and returns false on failure.
    bool commit();

  private:
    void discard();

    std::filesystem::path target_;
    std::string temporaryName_;
    int folder_ = -1;
    int descriptor_ = -1;
    bool failed_ = false;
};

/// Writes `bytes` as the whole of `path` through an `OutputFile`.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

/// A fresh name for a temporary entry beside `name`: `name`, ".tmp" and six random letters.
std::string temporaryNameFor(std::string_view name);

}  // namespace cbkbuild
