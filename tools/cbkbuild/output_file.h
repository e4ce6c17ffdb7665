#pragma once

// How cbkbuild puts a file in place. cbkbuild often runs as root in folders the BBS's user
// or group may write to, so nothing it writes may be steered elsewhere by a name planted
// there: each file is written under a fresh name that no link can hold (created exclusively,
// never through a link) in the folder of its target, and renamed over the target when it is
// whole. A folder that every user may write to without the sticky bit is refused: there any
// user could swap what was written before it is used. Folders are made and files written
// relative to the descriptor of the folder above them, so that a folder renamed or replaced by
// a link meanwhile never steers what is written, nor whose permissions are set.

#include <fcntl.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cbkbuild/reporter.h"

namespace cbkbuild {

/// A file or folder cbkbuild makes new is given these permissions whatever the umask, so that
/// the BBS's user can read it; a file it replaces keeps those of the file it replaces.
constexpr mode_t newFileMode = 0644;
constexpr mode_t newFolderMode = 0755;

/// Why cbkbuild refuses to write into the folder of these permissions, or nothing.
std::optional<std::string> unsafeFolderProblem(const std::filesystem::path& folder, mode_t mode);

/// A folder open by its descriptor, with the path it is told by.
class Folder {
  public:
    Folder() = default;
    Folder(int descriptor, std::filesystem::path path)
        : descriptor_(descriptor), path_(std::move(path)) {}
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    int descriptor_ = -1;
    std::filesystem::path path_;
};

/// The flags that open a folder and nothing else, never through a link.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

/// Opens the folder `path` as it stands (its links followed: the sysop named it). Reports and
/// returns nothing on failure.
std::optional<Folder> openFolder(const std::filesystem::path& path);

/// Opens the folder `relative` (a path of folder names) under `base`, making each of its
/// folders that is missing, `newFolderMode`; each is made and opened relative to the one above
/// it, never through a link, and none is made in an unsafe folder. Reports and returns nothing
/// on failure.
std::optional<Folder> makeFolders(const Folder& base, const std::filesystem::path& relative);
/// The same for a path: the longest part of it that exists opened as it stands, the rest made.
std::optional<Folder> makeFolders(const std::filesystem::path& folder);

/// A file being written beside its target. The target keeps its old bytes until `commit`.
class OutputFile {
  public:
    /// Makes the target's folder when it is missing and opens a new temporary file in it.
    /// Reports a failure through `reporter`, which outlives it; `ready` then says false.
    OutputFile(Reporter& reporter, std::filesystem::path target);
    /// The same for the file `relative` under the folder `base`.
    OutputFile(Reporter& reporter, const Folder& base, const std::filesystem::path& relative);
    /// Removes the temporary file unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ready() const { return descriptor_ >= 0; }
    const std::filesystem::path& target() const { return target_; }
    /// The temporary file, open for reading too: a book's index is made from it read back.
    int descriptor() const { return descriptor_; }
    /// Its folder and name, for a signal handler to remove it.
    int folderDescriptor() const { return folder_.descriptor(); }
    const std::string& temporaryName() const { return temporaryName_; }

    /// Appends `bytes`. Reports and returns false on failure (a full disk).
    bool write(std::string_view bytes);
    /// Gives the file the permissions and owner of the file it replaces (`newFileMode` and
    /// cbkbuild's user for a new one), flushes it to the disk and renames it over the target.
    /// A file whose owner cannot be kept (cbkbuild not run as its owner or root) is not
    /// replaced. Reports and returns false on failure.
    bool commit();

  private:
    void open();
    void discard();

    Reporter& reporter_;
    std::filesystem::path target_;
    std::string temporaryName_;
    Folder folder_;
    int descriptor_ = -1;
    bool failed_ = false;
};

/// Writes `bytes` as the whole of `path` through an `OutputFile`.
bool writeFileAtomically(Reporter& reporter, const std::filesystem::path& path,
                         std::string_view bytes);
bool writeFileAtomically(Reporter& reporter, const Folder& base,
                         const std::filesystem::path& relative, std::string_view bytes);

/// A fresh name for a temporary entry beside `name`: `name`, ".tmp" and six random letters
/// and digits.
std::string temporaryNameFor(std::string_view name);

}  // namespace cbkbuild
