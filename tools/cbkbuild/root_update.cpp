#include "cbkbuild/root_update.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cbkbuild/build_disk.h"
#include "cbkbuild/output_file.h"
#include "cbkbuild/tool_support.h"

namespace fs = std::filesystem;

namespace cbkbuild {

const char* const keepHelp =
    "--keep N: when ROOT is a symbolic link, the trees of earlier builds beside it that stay:\n"
    "the N newest, the one the link points to counted among them (2 when not given).\n"
    "--no-wait: builds on one ROOT take turns; a build that finds another under way waits\n"
    "for it, saying so on standard error, and with --no-wait ends at once (status 1).\n";

namespace {

struct StampedName {
    std::string base;
    std::string stamp;
    int number = 0;
};

// The parts of a tree name that `stampedTreeName` gave, or nothing.
std::optional<StampedName> stampedName(const std::string& name) {
    static const std::regex stamped("(.*)-([0-9]{8}-[0-9]{6})(-([0-9]{1,6}))?");
    std::smatch match;
    if (!std::regex_match(name, match, stamped)) return std::nullopt;
    StampedName parts{match[1].str(), match[2].str(), 0};
    if (match[4].matched) parts.number = std::stoi(match[4].str());
    return parts;
}

// The name of a tree without the date and time an earlier build gave it.
std::string baseName(const fs::path& tree) {
    const std::string name = tree.filename().string();
    if (const auto parts = stampedName(name)) return parts->base;
    return name.empty() ? std::string("books") : name;
}

std::string nowStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

std::string systemError() {
    return std::strerror(errno);
}

constexpr int stampFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

fs::path folderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

std::string userName(uid_t uid) {
    if (const passwd* entry = ::getpwuid(uid)) return entry->pw_name;
    return std::to_string(uid);
}

std::string groupName(gid_t gid) {
    if (const group* entry = ::getgrgid(gid)) return entry->gr_name;
    return std::to_string(gid);
}

std::string modeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// "FOLDER (owner USER:GROUP, mode 0755)", as cbkcheck names a folder.
std::string described(const fs::path& folder, const struct stat& status) {
    return folder.string() + " (owner " + userName(status.st_uid) + ":" + groupName(status.st_gid) +
           ", mode " + modeText(status.st_mode) + ")";
}

bool isSafe(int folder, const fs::path& path) {
    struct stat status {};
    if (disk().statOf(folder, status) != 0) {
        reportError("cannot read " + path.string() + ": " + systemError());
        return false;
    }
    if (const auto problem = unsafeFolderProblem(path, status.st_mode)) {
        reportError(*problem);
        return false;
    }
    return true;
}

// A folder and the folders above it, from the top down, as the system resolves its path.
std::vector<fs::path> foldersDownTo(const fs::path& folder) {
    std::error_code error;
    fs::path at = fs::canonical(folder, error);
    if (error) at = fs::absolute(folder, error).lexically_normal();
    std::vector<fs::path> folders;
    for (;; at = at.parent_path()) {
        folders.push_back(at);
        if (at == at.parent_path()) break;
    }
    std::reverse(folders.begin(), folders.end());
    return folders;
}

// Root's build sets the owner and permissions of what it makes in the trees' folder: a user
// who may rename entries there, or in any folder above it, could put something else in place
// of a tree between two steps. Root alone may write such a folder, unless it is root's and
// sticky (as /tmp), where no user may rename another's entries.
bool rootOnly(const fs::path& treeFolder) {
    if (::geteuid() != 0) return true;
    for (const fs::path& folder : foldersDownTo(treeFolder)) {
        struct stat status {};
        if (disk().statAt(AT_FDCWD, folder.c_str(), status, 0) != 0) {
            if (errno == ENOENT) continue;  // made by the build, root's
            reportError("cannot read " + folder.string() + ": " + systemError());
            return false;
        }
        const bool othersWrite = status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH));
        const bool sticky = status.st_uid == 0 && (status.st_mode & S_ISVTX);
        if (!othersWrite || sticky) continue;
        reportError("refusing to build the trees in " + treeFolder.string() +
                    " as root: " + described(folder, status) +
                    " may be written by another user, who could turn what the build does "
                    "there against another file; keep the trees in a folder only root may "
                    "write, such as the package's /var/lib/cbksrv, and point the link that "
                    "settings line 2 names there");
        return false;
    }
    return true;
}

// A folder whose mode gives neither its group nor others the search bit keeps the BBS's user
// from every book below it, unless that user owns it; cbkbuild cannot know that user, so it
// says once what to look at.
bool warnedOfSearch = false;

void warnIfUnreachable(const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        if (warnedOfSearch) return;
        // Only a warning: read as it stands, and a folder that cannot be read is left to the
        // steps that use it.
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        if ((status.st_mode & (S_IXGRP | S_IXOTH)) != 0) continue;
        warnedOfSearch = true;
        reportError(described(folder, status) +
                    ": the BBS's user may not reach the books: chmod 755 " + folder.string() +
                    " (cbkcheck --user NAME tells)");
    }
}

// A folder of the new tree gets the permissions and owner of the old tree's folder it stands
// for, as a rebuilt file does.
bool takeAttributes(int from, const fs::path& fromPath, int to, const fs::path& toPath) {
    struct stat old {};
    struct stat made {};
    if (disk().statOf(from, old) != 0 || disk().statOf(to, made) != 0) {
        reportError("cannot read " + fromPath.string() + ": " + systemError());
        return false;
    }
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        disk().changeOwner(to, old.st_uid, old.st_gid) != 0) {
        const std::string why = systemError();
        reportError(fromPath.string() + " belongs to user " + std::to_string(old.st_uid) +
                    " and group " + std::to_string(old.st_gid) + ", which " + toPath.string() +
                    " cannot be given (" + why + "); run cbkbuild as its owner or as root");
        return false;
    }
    if (disk().changeMode(to, old.st_mode & 0777) != 0) {
        reportError("cannot set the permissions of " + toPath.string() + ": " + systemError());
        return false;
    }
    return true;
}

// A file that cannot be linked (the old tree on another file system) is copied.
bool copyFile(int fromFolder, const std::string& name, int toFolder, const struct stat& status) {
    const int from = disk().openAt(fromFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (from < 0) return false;
    const int to = disk().openAt(toFolder, name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool copied = to >= 0;
    std::string piece(std::size_t(1) << 16, '\0');
    while (copied) {
        const ssize_t got = disk().read(from, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        for (ssize_t at = 0; copied && at < got;) {
            const ssize_t wrote = disk().write(to, piece.data() + at, std::size_t(got - at));
            copied = wrote > 0;
            at += wrote;
        }
    }
    copied = copied && disk().changeMode(to, status.st_mode & 0777) == 0;
    const int error = errno;
    disk().close(from);
    if (to >= 0) disk().close(to);
    if (!copied && to >= 0) disk().removeAt(toFolder, name.c_str(), 0);
    errno = error;
    return copied;
}

// The old tree's entries in the new one, folder by folder, each taken relative to its
// folder's descriptor; a file the build replaces is renamed over its link, so the old tree's
// file stays as it was. The old tree's stamp and lock are its own.
bool copyFolder(int from, const fs::path& fromPath, int to, const fs::path& toPath, bool top) {
    const auto names = disk().namesIn(from);
    if (!names) {
        reportError("cannot read " + fromPath.string() + ": " + systemError());
        return false;
    }
    for (const std::string& name : *names) {
        if (top && (name == treeStampFile || name == rootLockFile)) continue;
        const auto failed = [&] {
            reportError("cannot copy " + (fromPath / name).string() + " into " +
                        (toPath / name).string() + ": " + systemError());
            return false;
        };
        struct stat status {};
        if (disk().statAt(from, name.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0) return failed();
        if (S_ISDIR(status.st_mode)) {
            if (disk().makeFolderAt(to, name.c_str(), newFolderMode) != 0) return failed();
            const int fromFolder = disk().openAt(from, name.c_str(), folderFlags, 0);
            const int toFolder =
                fromFolder < 0 ? -1 : disk().openAt(to, name.c_str(), folderFlags, 0);
            const bool copied =
                toFolder >= 0 &&
                takeAttributes(fromFolder, fromPath / name, toFolder, toPath / name) &&
                copyFolder(fromFolder, fromPath / name, toFolder, toPath / name, false);
            if (toFolder < 0) failed();
            if (fromFolder >= 0) disk().close(fromFolder);
            if (toFolder >= 0) disk().close(toFolder);
            if (!copied) return false;
            continue;
        }
        // A link is linked as it is, never followed.
        if (disk().linkAt(from, name.c_str(), to, name.c_str()) == 0) continue;
        if (errno != EXDEV && errno != EPERM) return failed();
        if (S_ISLNK(status.st_mode)) {
            char text[4096];
            const ssize_t length = disk().readLinkAt(from, name.c_str(), text, sizeof text - 1);
            if (length < 0) return failed();
            text[length] = '\0';
            if (disk().symlinkAt(text, to, name.c_str()) != 0) return failed();
        } else if (!S_ISREG(status.st_mode) || !copyFile(from, name, to, status)) {
            return failed();
        }
    }
    return true;
}

// Removes the folder `name` in `folder` and all it holds, entry by entry relative to its
// descriptor, never through a link. False (with errno) when something stays.
bool removeFolder(int folder, const std::string& name) {
    const int open = disk().openAt(folder, name.c_str(), folderFlags, 0);
    if (open < 0) return false;
    bool removed = true;
    if (const auto names = disk().namesIn(open)) {
        for (const std::string& entry : *names) {
            struct stat status {};
            if (disk().statAt(open, entry.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0) {
                removed = false;
            } else if (S_ISDIR(status.st_mode)) {
                removed = removeFolder(open, entry) && removed;
            } else {
                removed = disk().removeAt(open, entry.c_str(), 0) == 0 && removed;
            }
        }
    } else {
        removed = false;
    }
    const int error = errno;
    disk().close(open);
    errno = error;
    return removed && disk().removeAt(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

// Writes the stamp file of the open tree and returns it open and locked, or -1 (reported).
// The lock is taken before the file has its name, so that no one sees the stamp of a tree
// unlocked while its build is under way. Readable by the build's user alone: no other user
// can take its lock.
int lockedStamp(const Folder& tree, const std::string& stamp) {
    const std::string temporary = temporaryNameFor(treeStampFile);
    int stampFile =
        disk().openAt(tree.descriptor(), temporary.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, stampFileMode);
    const std::string text = std::string(treeStampLine) + stamp + "\n";
    const bool made = stampFile >= 0 && disk().lock(stampFile, LOCK_EX) == 0 &&
                      disk().write(stampFile, text.data(), text.size()) == ssize_t(text.size()) &&
                      disk().changeMode(stampFile, stampFileMode) == 0 &&
                      disk().renameAt(tree.descriptor(), temporary.c_str(), tree.descriptor(),
                                      std::string(treeStampFile).c_str()) == 0;
    if (!made) {
        reportError("cannot write the stamp of " + tree.path().string() + ": " + systemError());
        if (stampFile >= 0) disk().close(stampFile);
        disk().removeAt(tree.descriptor(), temporary.c_str(), 0);
        stampFile = -1;
    }
    return stampFile;
}

// Takes a shared lock on the old tree's stamp while its files are linked, so that a build of
// another link over the same trees leaves it. A stamp of another user (trees of earlier
// versions have 0644 stamps, which anyone may open and lock) is tried without waiting, for at
// most `foreignStampWait`. Returns the stamp open (or -1 when the tree has none), or -2
// (reported) when it cannot be locked.
int sharedOldStamp(int oldTree, const fs::path& oldTreePath) {
    const std::string name(treeStampFile);
    const fs::path path = oldTreePath / name;
    const int stamp = disk().openAt(oldTree, name.c_str(), stampFlags, 0);
    if (stamp < 0 && (errno == ENOENT || errno == ELOOP)) return -1;  // a tree made by hand
    struct stat status {};
    if (stamp < 0 || disk().statOf(stamp, status) != 0) {
        reportError("cannot read " + path.string() + ": " + systemError());
        if (stamp >= 0) disk().close(stamp);
        return -2;
    }
    if (!S_ISREG(status.st_mode)) {
        disk().close(stamp);
        return -1;
    }
    if (status.st_uid == ::geteuid()) {
        if (disk().lock(stamp, LOCK_SH) == 0) return stamp;
    } else {
        const auto until = disk().now() + foreignStampWait;
        for (;;) {
            if (disk().lock(stamp, LOCK_SH | LOCK_NB) == 0) return stamp;
            if (errno != EWOULDBLOCK || disk().now() >= until) break;
            disk().pause(std::chrono::milliseconds(500));
        }
        if (errno == EWOULDBLOCK) {
            disk().close(stamp);
            reportError("the stamp " + path.string() + ", which belongs to user " +
                        userName(status.st_uid) + ", stayed locked for " +
                        std::to_string(foreignStampWait.count()) +
                        " seconds: nothing built (remove it, or give it to the build's user)");
            return -2;
        }
    }
    reportError("cannot lock " + path.string() + ": " + systemError());
    disk().close(stamp);
    return -2;
}

struct Tree {
    std::string name;
    StampedName parts;
};

bool newerFirst(const Tree& a, const Tree& b) {
    if (a.parts.stamp != b.parts.stamp) return a.parts.stamp > b.parts.stamp;
    return a.parts.number > b.parts.number;
}

// The trees of builds named after `base` in the folder: real folders of the stamped name that
// hold a stamp file.
// A tree that cannot be read is told and left.
std::vector<Tree> stampedTrees(const Folder& folder, const std::string& base) {
    std::vector<Tree> trees;
    const auto names = disk().namesIn(folder.descriptor());
    if (!names) {
        reportError("cannot read " + folder.path().string() + ": " + systemError() +
                    "; no old tree removed");
        return trees;
    }
    for (const std::string& name : *names) {
        const auto parts = stampedName(name);
        if (!parts || parts->base != base) continue;
        const std::string stamp = name + "/" + std::string(treeStampFile);
        struct stat status {};
        errno = 0;
        const bool isTree =
            disk().statAt(folder.descriptor(), name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode) &&
            disk().statAt(folder.descriptor(), stamp.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode);
        if (isTree) {
            trees.push_back({name, *parts});
        } else if (errno != 0 && errno != ENOENT && errno != ENOTDIR) {
            reportError("cannot read " + (folder.path() / name).string() + ": " + systemError() +
                        ": left as it is");
        }
    }
    std::sort(trees.begin(), trees.end(), newerFirst);
    return trees;
}

// Whether the link was ever pointed at the tree of this stamp file; nothing when it cannot be
// read.
std::optional<bool> wasLinked(int stampFile) {
    char text[128];
    const ssize_t length = disk().readAt(stampFile, text, sizeof text, 0);
    if (length < 0) return std::nullopt;
    return std::string_view(text, std::size_t(length)).ends_with(treeLinkedLine);
}

// The stamp file of the tree locked; -1 when another build holds it (or it is gone), -2 when
// it cannot be opened or locked (reported).
int lockIfFree(const Folder& folder, const std::string& tree) {
    const std::string stamp = tree + "/" + std::string(treeStampFile);
    const int stampFile = disk().openAt(folder.descriptor(), stamp.c_str(), stampFlags, 0);
    if (stampFile < 0 && errno == ENOENT) return -1;
    if (stampFile >= 0 && disk().lock(stampFile, LOCK_EX | LOCK_NB) == 0) return stampFile;
    const int error = errno;
    if (stampFile >= 0) disk().close(stampFile);
    if (stampFile >= 0 && error == EWOULDBLOCK) return -1;
    reportError("cannot lock " + (folder.path() / stamp).string() + ": " + std::strerror(error) +
                ": the tree is left as it is");
    return -2;
}

// The text of the link `name` in the folder, or nothing (errno set).
std::optional<fs::path> linkText(int folder, const std::string& name) {
    char text[4096];
    const ssize_t length = disk().readLinkAt(folder, name.c_str(), text, sizeof text);
    if (length < 0) return std::nullopt;
    if (std::size_t(length) >= sizeof text) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    return fs::path(std::string(text, std::size_t(length)));
}

}  // namespace

std::optional<std::size_t> keptTreesOption(Arguments arguments) {
    if (!hasOption(arguments, "--keep")) return defaultKeptTrees;
    const std::string_view value = optionValue(arguments, "--keep").value_or("");
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error != std::errc() || end != value.data() + value.size() || count < 1) {
        reportError("--keep takes a number of trees from 1, not '" + std::string(value) + "'");
        return std::nullopt;
    }
    return count;
}

std::string stampedTreeName(std::string_view base, std::string_view stamp, int number) {
    std::string name = std::string(base) + "-" + std::string(stamp);
    if (number > 0) name += "-" + std::to_string(number);
    return name;
}

// What ROOT is: missing, a link (with its text) or a folder.
struct RootUpdate::Found {
    enum Kind { missing, link, folder } kind = missing;
    fs::path text;
};

std::optional<RootUpdate::Found> RootUpdate::inspect() {
    struct stat status {};
    if (disk().statAt(linkFolder_.descriptor(), linkName_.c_str(), status, AT_SYMLINK_NOFOLLOW) !=
        0) {
        if (errno == ENOENT) return Found{};
        reportError("cannot read " + root_.string() + ": " + systemError());
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) return Found{Found::folder, {}};
    if (!S_ISLNK(status.st_mode)) {
        reportError("cannot write the books under " + root_.string() +
                    ": it is neither a folder nor a symbolic link");
        return std::nullopt;
    }
    auto text = linkText(linkFolder_.descriptor(), linkName_);
    if (!text || text->filename().empty()) {
        reportError("cannot read the link " + root_.string() + ": " +
                    (text ? std::string("it names no tree") : systemError()));
        return std::nullopt;
    }
    return Found{Found::link, *text};
}

bool RootUpdate::lockRoot(const Folder& folder, const std::string& name, bool wait) {
    const fs::path path = folder.path() / name;
    // Never through a link, and a FIFO planted at the name does not hold the build.
    rootLock_ =
        disk().openAt(folder.descriptor(), name.c_str(),
                      O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, stampFileMode);
    if (rootLock_ < 0) {
        reportError("cannot open the lock file " + path.string() + ": " + systemError());
        return false;
    }
    struct stat status {};
    if (disk().statOf(rootLock_, status) != 0) {
        reportError("cannot read the lock file " + path.string() + ": " + systemError());
        return false;
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        reportError("refusing the lock file " + path.string() + ": " +
                    (S_ISREG(status.st_mode)
                         ? "it belongs to user " + userName(status.st_uid) + ", not to " +
                               userName(::geteuid()) + ", who runs the build"
                         : std::string("it is not a regular file")) +
                    " (remove it; the build makes its own)");
        return false;
    }
    if (disk().lock(rootLock_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) {
        if (!wait) {
            reportError("another build is under way on " + root_.string() +
                        ": nothing done (--no-wait)");
            return false;
        }
        reportError("waiting for the build under way on " + root_.string());
        if (disk().lock(rootLock_, LOCK_EX) == 0) return true;
    }
    reportError("cannot lock " + path.string() + ": " + systemError());
    return false;
}

RootUpdate::RootUpdate(fs::path root, std::size_t keptTrees, bool wait)
    : root_(std::move(root)), keptTrees_(keptTrees) {
    ready_ = prepare(wait);
}

bool RootUpdate::prepare(bool wait) {
    if (root_.filename().empty() && root_.has_parent_path()) root_ = root_.parent_path();
    linkName_ = root_.filename().string();
    const fs::path linkFolderPath = folderOf(root_);
    struct stat status {};
    const bool linkFolderThere = disk().statAt(AT_FDCWD, linkFolderPath.c_str(), status, 0) == 0;
    if (!linkFolderThere && errno != ENOENT) {
        reportError("cannot read " + linkFolderPath.string() + ": " + systemError());
        return false;
    }
    // A missing ROOT is made a link to a tree beside it: root's build refuses before the
    // folders of the link are made.
    if (!linkFolderThere && !rootOnly(linkFolderPath)) return false;
    auto linkFolder = linkFolderThere ? openFolder(linkFolderPath) : makeFolders(linkFolderPath);
    if (!linkFolder) return false;
    linkFolder_ = std::move(*linkFolder);
    auto found = inspect();
    if (!found) return false;
    if (found->kind == Found::folder) {
        const int descriptor =
            disk().openAt(linkFolder_.descriptor(), linkName_.c_str(), folderFlags, 0);
        if (descriptor < 0) {
            reportError("cannot open the folder " + root_.string() + ": " + systemError());
            return false;
        }
        rootFolder_ = Folder(descriptor, root_);
        if (!lockRoot(rootFolder_, std::string(rootLockFile), wait)) return false;
        warnIfUnreachable(foldersDownTo(root_));
        return true;
    }
    linked_ = true;
    // The trees lie beside the one the link points to; the first lies beside the link.
    const bool isLink = found->kind == Found::link;
    const fs::path treeFolderText = isLink ? folderOf(found->text) : fs::path(".");
    const fs::path treeFolderPath =
        isLink ? (found->text.is_absolute() ? found->text : root_.parent_path() / found->text)
                     .parent_path()
               : root_.parent_path();
    const fs::path treeFolderShown = treeFolderPath.empty() ? fs::path(".") : treeFolderPath;
    base_ = isLink ? baseName(found->text) : linkName_;
    const int treeFolder = disk().openAt(linkFolder_.descriptor(), treeFolderText.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (treeFolder < 0) {
        reportError("cannot open the folder " + treeFolderShown.string() + ": " + systemError());
        return false;
    }
    treeFolder_ = Folder(treeFolder, treeFolderPath);
    if (!isSafe(linkFolder_.descriptor(), linkFolderPath) ||
        !isSafe(treeFolder_.descriptor(), treeFolderShown) || !rootOnly(treeFolderShown))
        return false;
    if (!lockRoot(treeFolder_, "." + base_ + std::string(rootLockFile), wait)) return false;
    // Under the lock, the tree to copy: the one the build before this one linked.
    found = inspect();
    if (!found) return false;
    if (found->kind == Found::folder ||
        (found->kind == Found::link &&
         (folderOf(found->text) != treeFolderText || baseName(found->text) != base_))) {
        reportError(root_.string() + " was changed while this build waited: nothing built");
        return false;
    }
    if (found->kind == Found::link) {
        linkText_ = found->text;
        oldName_ = found->text.filename().string();
        oldTreePath_ = root_.parent_path() / found->text;
        if (found->text.is_absolute()) oldTreePath_ = found->text;
    } else {
        oldTreePath_ = root_;
    }
    if (!makeNewTree()) return false;
    std::vector<fs::path> reached = foldersDownTo(folderOf(root_));
    for (const fs::path& folder : foldersDownTo(newTreePath_))
        reached.push_back(folder);
    warnIfUnreachable(reached);
    return true;
}

bool RootUpdate::makeNewTree() {
    const std::string stamp = nowStamp();
    const int trees = treeFolder_.descriptor();
    // Creating the folder is what claims its name, so two builds at once never share a tree.
    for (int n = 0;; ++n) {
        newName_ = stampedTreeName(base_, stamp, n);
        if (disk().makeFolderAt(trees, newName_.c_str(), newFolderMode) == 0) break;
        if (errno != EEXIST) {
            reportError("cannot create " + (treeFolder_.path() / newName_).string() + ": " +
                        systemError());
            newName_.clear();
            return false;
        }
    }
    newTreePath_ = treeFolder_.path() / newName_;
    newTarget_ = linkText_.parent_path() / newName_;
    const int made = disk().openAt(trees, newName_.c_str(), folderFlags, 0);
    if (made < 0) {
        reportError("cannot open " + newTreePath_.string() + ": " + systemError());
        return false;
    }
    newTree_ = Folder(made, newTreePath_);
    struct stat status {};
    if (disk().statOf(made, status) != 0) {
        reportError("cannot read " + newTreePath_.string() + ": " + systemError());
        return false;
    }
    if (status.st_uid != ::geteuid()) {
        reportError(newTreePath_.string() + " was replaced as it was made: nothing built");
        return false;
    }
    int oldTree = -1;
    if (!oldName_.empty()) {
        // The first tree may be a link the sysop made: it is followed, as the old link is.
        oldTree = disk().openAt(trees, oldName_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (oldTree < 0 && errno != ENOENT) {
            reportError("cannot open " + oldTreePath_.string() + ": " + systemError());
            return false;
        }
    }
    const auto closeOld = [&] {
        if (oldTree >= 0) disk().close(oldTree);
    };
    if (oldTree >= 0 && !takeAttributes(oldTree, oldTreePath_, made, newTreePath_)) {
        closeOld();
        return false;
    }
    if (oldTree < 0 && disk().changeMode(made, newFolderMode) != 0) {
        reportError("cannot set the permissions of " + newTreePath_.string() + ": " +
                    systemError());
        return false;
    }
    lock_ = lockedStamp(newTree_, stamp);
    if (lock_ < 0) {
        closeOld();
        return false;
    }
    if (oldTree < 0) return true;
    const int oldStamp = sharedOldStamp(oldTree, oldTreePath_);
    const bool copied =
        oldStamp != -2 && copyFolder(oldTree, oldTreePath_, made, newTreePath_, true);
    if (oldStamp >= 0) disk().close(oldStamp);
    closeOld();
    return copied;
}

RootUpdate::~RootUpdate() {
    if (linked_ && !committed_ && !newName_.empty()) {
        // Only the tree this build made: a name that another folder took meanwhile is left.
        if (newTree_.isOpen() && stillOurs()) {
            removeFolder(treeFolder_.descriptor(), newName_);
        } else if (!newTree_.isOpen()) {
            disk().removeAt(treeFolder_.descriptor(), newName_.c_str(), AT_REMOVEDIR);
        }
    }
    if (lock_ >= 0) disk().close(lock_);
    if (rootLock_ >= 0) disk().close(rootLock_);
}

bool RootUpdate::stillOurs() const {
    struct stat named {};
    struct stat open {};
    // The name last: what it holds now is what counts.
    if (disk().statOf(newTree_.descriptor(), open) != 0) return false;
    const int found =
        disk().statAt(treeFolder_.descriptor(), newName_.c_str(), named, AT_SYMLINK_NOFOLLOW);
    return found == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool RootUpdate::commit() {
    if (!linked_) return ready_;
    if (!ready_) return false;
    errno = 0;
    if (!stillOurs()) {
        reportError(errno != 0 && errno != ENOENT
                        ? "cannot read " + newTreePath_.string() + ": " + systemError() + ": " +
                              root_.string() + " left as it was"
                        : newTreePath_.string() + " was replaced while the build wrote it: " +
                              root_.string() + " left as it was");
        return false;
    }
    const int folder = linkFolder_.descriptor();
    std::string temporary;
    bool made = false;
    // A fresh name: a link planted at a name chosen in advance is never used.
    for (int tries = 0; tries < 100 && !made; ++tries) {
        temporary = temporaryNameFor(linkName_);
        made = disk().symlinkAt(newTarget_.c_str(), folder, temporary.c_str()) == 0;
        if (!made && errno != EEXIST) break;
    }
    if (!made || disk().renameAt(folder, temporary.c_str(), folder, linkName_.c_str()) != 0) {
        const std::string why = systemError();
        if (made) disk().removeAt(folder, temporary.c_str(), 0);
        reportError("cannot point " + root_.string() + " at " + newTreePath_.string() + ": " + why);
        return false;
    }
    // The tree may have been replaced between the check and the swap: then the link goes back.
    errno = 0;
    if (!stillOurs()) {
        if (errno == 0 || errno == ENOENT) {
            const bool back = pointBack();
            reportError(newTreePath_.string() + " was replaced as " + root_.string() +
                        " was pointed at it: " +
                        (back ? root_.string() + " put back as it was"
                              : "cannot put " + root_.string() + " back: " + systemError()));
            return false;
        }
        reportError("cannot read " + newTreePath_.string() + ": " + systemError() + "; " +
                    root_.string() + " points to it");
    }
    committed_ = true;
    // A failure here leaves the tree looking abandoned: a later build removes it, unless the
    // link points to it.
    if (disk().write(lock_, treeLinkedLine.data(), treeLinkedLine.size()) !=
        ssize_t(treeLinkedLine.size()))
        reportError("cannot mark " + newTreePath_.string() + " as linked: " + systemError());
    if (oldName_.empty()) {
        std::printf("cbkbuild: %s is made a link to %s\n", root_.string().c_str(),
                    newTreePath_.string().c_str());
    } else {
        std::printf("cbkbuild: %s now points to %s (before: %s)\n", root_.string().c_str(),
                    newTreePath_.string().c_str(), oldTreePath_.string().c_str());
    }
    removeOldTrees();
    return true;
}

bool RootUpdate::pointBack() {
    const int folder = linkFolder_.descriptor();
    if (linkText_.empty()) return disk().removeAt(folder, linkName_.c_str(), 0) == 0;
    const std::string temporary = temporaryNameFor(linkName_);
    if (disk().symlinkAt(linkText_.c_str(), folder, temporary.c_str()) != 0) return false;
    if (disk().renameAt(folder, temporary.c_str(), folder, linkName_.c_str()) == 0) return true;
    const int error = errno;
    disk().removeAt(folder, temporary.c_str(), 0);
    errno = error;
    return false;
}

void RootUpdate::removeOldTrees() {
    const auto text = linkText(linkFolder_.descriptor(), linkName_);
    if (!text) {
        reportError("cannot follow " + root_.string() + ": " + systemError() +
                    "; no old tree removed");
        return;
    }
    const std::string current = text->filename().string();
    const std::vector<Tree> trees = stampedTrees(treeFolder_, base_);
    std::optional<StampedName> currentName;
    for (const Tree& tree : trees) {
        if (tree.name == current) currentName = tree.parts;
    }
    // The current tree is one of those kept; of the older ones, the newest.
    std::size_t kept = 1;
    for (const Tree& tree : trees) {
        if (tree.name == current) continue;
        const fs::path path = treeFolder_.path() / tree.name;
        const int lock = lockIfFree(treeFolder_, tree.name);
        if (lock == -1) {
            std::printf("cbkbuild: %s is in use by another build: left as it is\n",
                        path.string().c_str());
        }
        if (lock < 0) continue;
        const auto linked = wasLinked(lock);
        if (!linked) {
            reportError("cannot read the stamp of " + path.string() + ": " + systemError() +
                        ": the tree is left as it is");
            disk().close(lock);
            continue;
        }
        // A tree the link never pointed at, or a newer one, that no build holds was left by a
        // build that was killed.
        const bool older = !currentName || newerFirst(Tree{current, *currentName}, tree);
        if (older && *linked && kept < keptTrees_) {
            ++kept;
            disk().close(lock);
            continue;
        }
        const bool removed = removeFolder(treeFolder_.descriptor(), tree.name);
        const std::string why = systemError();
        disk().close(lock);
        if (!removed) {
            reportError("cannot remove the old tree " + path.string() + ": " + why);
            continue;
        }
        std::printf("cbkbuild: removed the old tree %s\n", path.string().c_str());
    }
}

}  // namespace cbkbuild
