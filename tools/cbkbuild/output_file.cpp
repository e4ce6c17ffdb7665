/*
 * Writes files so that a reader finds the old contents or the whole new ones. The bytes go into a
 * temporary file in the target's own folder, and commit() gives it its owner and mode, syncs it
 * and renames it over the target. Constructing an OutputFile makes the folders and opens the
 * temporary file; write() and then commit() must follow, and what is not committed is removed on
 * destruction. Folders are held as open descriptors and the steps inside them go through these, so
 * a path that changes meanwhile does not lead them elsewhere.
 */
#include "cbkbuild/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "cbkbuild/build_disk.h"
#include "cbkbuild/tool_support.h"

namespace fs = std::filesystem;

namespace cbkbuild {

namespace {

// Enough tries to step over every name another process could have taken by chance.
constexpr int temporaryNameTries = 100;

// Reads errno, so it has to come before any call that may change it.
std::string systemError() {
    return std::strerror(errno);
}

// The folder a relative file name without one lies in.
fs::path folderOf(const fs::path& path) {
    // "wp/WP.SYS" gives "wp" and "WP.SYS" gives ".". The root gives itself, which ends the climb
    // in makeFolders().
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

bool checkFolder(const fs::path& folder, const struct stat& status) {
    if (const auto problem = unsafeFolderProblem(folder, status.st_mode)) {
        reportError(*problem);
        return false;
    }
    return true;
}

}  // namespace

// Mode 0777 is refused, while 0775 and 1777 pass: with the sticky bit, a user who owns neither the
// file nor the folder cannot rename or remove the file.
std::optional<std::string> unsafeFolderProblem(const fs::path& folder, mode_t mode) {
    if ((mode & S_IWOTH) == 0 || (mode & S_ISVTX) != 0) return std::nullopt;
    return "refusing to write into " + folder.string() +
           ": every user may write to it and it has no sticky bit, so any of them could replace "
           "what cbkbuild writes there (make it writable by its owner and group only, or give "
           "it the sticky bit with chmod +t)";
}

// "WP.SYS" becomes "WP.SYS.tmp" and six random letters or digits. A random byte of 200 picks
// letter 200 % 62 = 14, which is "O"; the 1 taken from the size leaves out the closing null.
std::string temporaryNameFor(std::string_view name) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
        // Exclusive creation still keeps a guessed name from being used.
        const auto seed = std::uint64_t(::getpid()) ^ std::uint64_t(std::time(nullptr));
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] ^= static_cast<unsigned char>(seed >> (8 * i));
    }
    std::string out(name);
    out += ".tmp";
    for (const unsigned char r : random)
        out += letters[r % (sizeof letters - 1)];
    return out;
}

Folder::~Folder() {
    if (descriptor_ >= 0) disk().close(descriptor_);
}

// The source is left with -1, so a descriptor has one owner and is closed once.
Folder::Folder(Folder&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    // Without this test, a move onto itself would close the descriptor and keep its number.
    if (this != &other) {
        if (descriptor_ >= 0) disk().close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

std::optional<Folder> openFolder(const fs::path& path) {
    const int descriptor =
        disk().openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (descriptor < 0) {
        reportError("cannot open the folder " + path.string() + ": " + systemError());
        return std::nullopt;
    }
    return Folder(descriptor, path);
}

// Walks down one part at a time, making and opening each in the descriptor of the one above. `at`
// owns the folder reached; `above` only borrows a descriptor, at first the base's, which stays the
// caller's to close.
std::optional<Folder> makeFolders(const Folder& base, const fs::path& relative) {
    Folder at(-1, base.path());
    int above = base.descriptor();
    for (const fs::path& part : relative) {
        if (part.empty() || part == ".") continue;
        const fs::path made = at.path() / part;
        struct stat status {};
        if (disk().statOf(above, status) != 0) {
            reportError("cannot create " + made.string() + ": " + systemError());
            return std::nullopt;
        }
        // Tests the folder about to be written into, even when the part already exists there. The
        // last folder is not tested here; OutputFile::open() does that.
        if (!checkFolder(at.path(), status)) return std::nullopt;
        const bool isNew = disk().makeFolderAt(above, part.c_str(), newFolderMode) == 0;
        // EEXIST is no failure: an earlier build or another process may have made the folder.
        // Opening it below shows whether it is one.
        if (!isNew && errno != EEXIST) {
            reportError("cannot create " + made.string() + ": " + systemError());
            return std::nullopt;
        }
        const int descriptor = disk().openAt(above, part.c_str(), folderFlags, 0);
        if (descriptor < 0) {
            reportError(errno == ENOTDIR || errno == ELOOP
                            ? "cannot create " + made.string() + ": it is not a folder"
                            : "cannot open the folder " + made.string() + ": " + systemError());
            return std::nullopt;
        }
        // The assignment closes the folder above, so `above` must move on to the new descriptor at
        // once.
        at = Folder(descriptor, made);
        above = descriptor;
        // The umask took some of the bits.
        if (isNew && disk().changeMode(descriptor, newFolderMode) != 0) {
            reportError("cannot set the permissions of " + made.string() + ": " + systemError());
            return std::nullopt;
        }
    }
    if (at.isOpen()) return at;
    // Nothing to make: the base itself, open again.
    const int descriptor = disk().openAt(base.descriptor(), ".", folderFlags, 0);
    if (descriptor < 0) {
        reportError("cannot open the folder " + base.path().string() + ": " + systemError());
        return std::nullopt;
    }
    return Folder(descriptor, base.path());
}

// Climbs until a part exists, then makes the rest below it. For "/srv/cbk/wp" with only "/srv"
// there, `missing` grows from "wp" to "cbk/wp".
std::optional<Folder> makeFolders(const fs::path& folder) {
    // The longest part of the path that exists, opened as it stands.
    fs::path existing = folder;
    fs::path missing;
    for (;;) {
        struct stat status {};
        // The flag 0 follows links, so a link to a folder counts as that folder.
        if (disk().statAt(AT_FDCWD, existing.c_str(), status, 0) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                reportError("cannot create " + folder.string() + ": " + existing.string() +
                            " is not a folder");
                return std::nullopt;
            }
            break;
        }
        // Only a missing name is a reason to climb; a folder that may not be searched, for one,
        // ends it here.
        if (errno != ENOENT) {
            reportError("cannot create " + folder.string() + ": " + existing.string() + ": " +
                        systemError());
            return std::nullopt;
        }
        const fs::path above = folderOf(existing);
        if (above == existing || existing.filename().empty()) {
            reportError("cannot create " + folder.string() + ": " + systemError());
            return std::nullopt;
        }
        missing = missing.empty() ? existing.filename() : existing.filename() / missing;
        existing = above;
    }
    auto base = openFolder(existing);
    if (!base) return std::nullopt;
    if (missing.empty()) return base;
    return makeFolders(*base, missing);
}

// A constructor has no result to return, so a failure shows later, when write() and commit() test
// ready().
OutputFile::OutputFile(Reporter& reporter, fs::path target)
    : reporter_(reporter), target_(std::move(target)) {
    auto folder = makeFolders(folderOf(target_));
    if (!folder) return;
    folder_ = std::move(*folder);
    open();
}

OutputFile::OutputFile(Reporter& reporter, const Folder& base, const fs::path& relative)
    : reporter_(reporter), target_(base.path() / relative) {
    auto folder = makeFolders(base, relative.parent_path());
    if (!folder) return;
    folder_ = std::move(*folder);
    open();
}

void OutputFile::open() {
    struct stat status {};
    if (disk().statOf(folder_.descriptor(), status) != 0) {
        reporter_.error("cannot open the folder " + folder_.path().string() + ": " + systemError());
        return;
    }
    if (!checkFolder(folder_.path(), status)) return;
    const std::string name = target_.filename().string();
    for (int tries = 0; tries < temporaryNameTries; ++tries) {
        temporaryName_ = temporaryNameFor(name);
        // A new name, never through a link; readable by cbkbuild alone until it is whole.
        descriptor_ = disk().openAt(folder_.descriptor(), temporaryName_.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already taken is worth another try; other errors would come back with each
        // new name.
        if (descriptor_ >= 0 || errno != EEXIST) break;
    }
    if (descriptor_ < 0) {
        reporter_.error("cannot create a temporary file in " + folder_.path().string() + " for " +
                        name + ": " + systemError());
        // The last name tried may be another process's file, and discard() would remove it if the
        // name stayed.
        temporaryName_.clear();
    }
}

OutputFile::~OutputFile() {
    discard();
}

// Closes and removes only what is still held, so it may run again: the destructor calls it after a
// commit that failed as well as after one that succeeded.
void OutputFile::discard() {
    if (descriptor_ >= 0) disk().close(descriptor_);
    descriptor_ = -1;
    if (!temporaryName_.empty()) disk().removeAt(folder_.descriptor(), temporaryName_.c_str(), 0);
    temporaryName_.clear();
}

bool OutputFile::write(std::string_view bytes) {
    if (!ready() || failed_) return false;
    // One call may take only part: if 600 of 1000 bytes are written, the next turn goes on with
    // the other 400.
    while (!bytes.empty()) {
        const ssize_t written = disk().write(descriptor_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of 0 bytes sets no errno, so it is told as a full disk.
            reporter_.error("cannot write " + target_.string() + ": " +
                            (written == 0 ? std::string(std::strerror(ENOSPC)) : systemError()));
            // Stays set, so that commit() cannot put a file with a gap in the target's place.
            failed_ = true;
            return false;
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

bool OutputFile::commit() {
    if (!ready() || failed_) return false;
    const std::string name = target_.filename().string();
    // The caller builds the message, errno text included, before discard() makes calls that could
    // change errno.
    const auto fail = [this](const std::string& message) {
        reporter_.error(message);
        discard();
        return false;
    };
    mode_t mode = newFileMode;
    struct stat old {};
    // A link or anything else but a file at the target's name is replaced, not followed.
    const bool found =
        disk().statAt(folder_.descriptor(), name.c_str(), old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno != ENOENT)
        return fail("cannot read " + target_.string() + ": " + systemError());
    if (found && S_ISREG(old.st_mode)) {
        // Keeps the old file's permissions only: 0100640 & 0777 is 0640.
        mode = old.st_mode & 0777;
        struct stat mine {};
        if (disk().statOf(descriptor_, mine) != 0)
            return fail("cannot write " + target_.string() + ": " + systemError());
        // Ownership is changed only where it differs, so a user replacing a file of their own
        // needs no special right.
        if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
            disk().changeOwner(descriptor_, old.st_uid, old.st_gid) != 0) {
            const std::string why = systemError();
            return fail(target_.string() + " belongs to user " + std::to_string(old.st_uid) +
                        " and group " + std::to_string(old.st_gid) +
                        ", which its new version cannot be given (" + why +
                        "): left as it is; run cbkbuild as its owner or as root");
        }
    }
    // After the change of owner, which may take the set-user bits.
    if (disk().changeMode(descriptor_, mode) != 0)
        return fail("cannot set the permissions of " + target_.string() + ": " + systemError());
    // Comes before the rename, so that a crash does not leave the target's name on data that never
    // reached the disk.
    if (disk().sync(descriptor_) != 0)
        return fail("cannot write " + target_.string() + ": " + systemError());
    const int closed = disk().close(descriptor_);
    // Cleared even when the close failed, or discard() would close the number a second time.
    descriptor_ = -1;
    if (closed != 0) return fail("cannot write " + target_.string() + ": " + systemError());
    // Both names lie in one folder, so the rename replaces the target in a single step.
    if (disk().renameAt(folder_.descriptor(), temporaryName_.c_str(), folder_.descriptor(),
                        name.c_str()) != 0)
        return fail("cannot rename into " + target_.string() + ": " + systemError());
    // The temporary name is gone now, and the destructor must not try to remove it.
    temporaryName_.clear();
    return true;
}

// When the write fails, commit() is skipped, the destructor removes the temporary file and an
// existing target stays as it was.
bool writeFileAtomically(Reporter& reporter, const fs::path& path, std::string_view bytes) {
    OutputFile file(reporter, path);
    return file.write(bytes) && file.commit();
}

bool writeFileAtomically(Reporter& reporter, const Folder& base, const fs::path& relative,
                         std::string_view bytes) {
    OutputFile file(reporter, base, relative);
    return file.write(bytes) && file.commit();
}

}  // namespace cbkbuild
