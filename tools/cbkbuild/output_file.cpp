#include "cbkbuild/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "cbkbuild/tool_support.h"

namespace fs = std::filesystem;

namespace cbkbuild {

namespace {

// Enough tries to step over every name another process could have taken by chance.
constexpr int temporaryNameTries = 100;

std::string systemError() {
    return std::strerror(errno);
}

// The folder a relative file name without one lies in.
fs::path folderOf(const fs::path& path) {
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

std::optional<std::string> unsafeFolderProblem(const fs::path& folder, mode_t mode) {
    if ((mode & S_IWOTH) == 0 || (mode & S_ISVTX) != 0) return std::nullopt;
    return "refusing to write into " + folder.string() +
           ": every user may write to it and it has no sticky bit, so any of them could replace "
           "what cbkbuild writes there (make it writable by its owner and group only, or give "
           "it the sticky bit with chmod +t)";
}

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

bool makeFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat status {};
        if (::stat(at.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                reportError("cannot create " + folder.string() + ": " + at.string() +
                            " is not a folder");
                return false;
            }
            break;
        }
        if (errno != ENOENT) {
            reportError("cannot create " + folder.string() + ": " + at.string() + ": " +
                        systemError());
            return false;
        }
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const fs::path parent = folderOf(*it);
        struct stat status {};
        if (::stat(parent.c_str(), &status) != 0) {
            reportError("cannot create " + it->string() + ": " + systemError());
            return false;
        }
        if (!checkFolder(parent, status)) return false;
        if (::mkdir(it->c_str(), newFolderMode) != 0 && errno != EEXIST) {
            reportError("cannot create " + it->string() + ": " + systemError());
            return false;
        }
        // The umask took some of the bits.
        if (::chmod(it->c_str(), newFolderMode) != 0) {
            reportError("cannot set the permissions of " + it->string() + ": " + systemError());
            return false;
        }
    }
    return true;
}

OutputFile::OutputFile(fs::path target) : target_(std::move(target)) {
    const fs::path folder = folderOf(target_);
    if (!makeFolders(folder)) return;
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status {};
    if (folder_ < 0 || ::fstat(folder_, &status) != 0) {
        reportError("cannot open the folder " + folder.string() + ": " + systemError());
        return;
    }
    if (!checkFolder(folder, status)) return;
    const std::string name = target_.filename().string();
    for (int tries = 0; tries < temporaryNameTries; ++tries) {
        temporaryName_ = temporaryNameFor(name);
        // A new name, never through a link; readable by cbkbuild alone until it is whole.
        descriptor_ = ::openat(folder_, temporaryName_.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor_ >= 0 || errno != EEXIST) break;
    }
    if (descriptor_ < 0) {
        reportError("cannot create a temporary file in " + folder.string() + " for " + name + ": " +
                    systemError());
        temporaryName_.clear();
    }
}

OutputFile::~OutputFile() {
    discard();
    if (folder_ >= 0) ::close(folder_);
}

void OutputFile::discard() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (!temporaryName_.empty()) ::unlinkat(folder_, temporaryName_.c_str(), 0);
    temporaryName_.clear();
}

bool OutputFile::write(std::string_view bytes) {
    if (!ready() || failed_) return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            reportError("cannot write " + target_.string() + ": " + systemError());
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
    const auto fail = [this](const std::string& message) {
        reportError(message);
        discard();
        return false;
    };
    mode_t mode = newFileMode;
    struct stat old {};
    // A link or anything else but a file at the target's name is replaced, not followed.
    if (::fstatat(folder_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 0777;
        struct stat mine {};
        if (::fstat(descriptor_, &mine) != 0) return fail("cannot write " + target_.string());
        if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
            ::fchown(descriptor_, old.st_uid, old.st_gid) != 0) {
            const std::string why = systemError();
            return fail(target_.string() + " belongs to user " + std::to_string(old.st_uid) +
                        " and group " + std::to_string(old.st_gid) +
                        ", which its new version cannot be given (" + why +
                        "): left as it is; run cbkbuild as its owner or as root");
        }
    }
    // After the change of owner, which may take the set-user bits.
    if (::fchmod(descriptor_, mode) != 0)
        return fail("cannot set the permissions of " + target_.string() + ": " + systemError());
    if (::fsync(descriptor_) != 0)
        return fail("cannot write " + target_.string() + ": " + systemError());
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    if (closed != 0) return fail("cannot write " + target_.string() + ": " + systemError());
    if (::renameat(folder_, temporaryName_.c_str(), folder_, name.c_str()) != 0)
        return fail("cannot rename into " + target_.string() + ": " + systemError());
    temporaryName_.clear();
    return true;
}

bool writeFileAtomically(const fs::path& path, std::string_view bytes) {
    OutputFile file(path);
    return file.write(bytes) && file.commit();
}

}  // namespace cbkbuild
