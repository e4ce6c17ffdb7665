#include "cbkbuild/root_update.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "cbkbuild/output_file.h"
#include "cbkbuild/tool_support.h"

namespace fs = std::filesystem;

namespace cbkbuild {

const char* const keepHelp =
    "--keep N: when ROOT is a symbolic link, the trees of earlier builds beside it that stay:\n"
    "the N newest, the one the link points to counted among them (2 when not given).\n";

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

bool folderIsSafe(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        reportError("cannot read " + folder.string() + ": " + systemError());
        return false;
    }
    if (const auto problem = unsafeFolderProblem(folder, status.st_mode)) {
        reportError(*problem);
        return false;
    }
    return true;
}

// A folder of the new tree gets the permissions and owner of the old tree's folder it stands
// for, as a rebuilt file does.
bool takeAttributes(const fs::path& from, const fs::path& to) {
    struct stat old {};
    struct stat made {};
    if (::stat(from.c_str(), &old) != 0 || ::lstat(to.c_str(), &made) != 0) {
        reportError("cannot read " + from.string() + ": " + systemError());
        return false;
    }
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::lchown(to.c_str(), old.st_uid, old.st_gid) != 0) {
        const std::string why = systemError();
        reportError(from.string() + " belongs to user " + std::to_string(old.st_uid) +
                    " and group " + std::to_string(old.st_gid) + ", which " + to.string() +
                    " cannot be given (" + why + "); run cbkbuild as its owner or as root");
        return false;
    }
    if (::chmod(to.c_str(), old.st_mode & 0777) != 0) {
        reportError("cannot set the permissions of " + to.string() + ": " + systemError());
        return false;
    }
    return true;
}

// The old tree's files in the new one; a file the build replaces is renamed over its link,
// so the old tree's file stays as it was. The old tree's stamp is its own.
bool copyTree(const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (!fs::exists(from, error)) return true;
    if (!takeAttributes(from, to)) return false;
    for (fs::recursive_directory_iterator it(from, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path relative = fs::relative(it->path(), from);
        if (relative == fs::path(treeStampFile)) continue;
        const fs::path target = to / relative;
        if (it->is_symlink(error)) {
            fs::copy_symlink(it->path(), target, error);
        } else if (it->is_directory(error)) {
            fs::create_directory(target, error);
            if (!error && !takeAttributes(it->path(), target)) return false;
        } else {
            fs::create_hard_link(it->path(), target, error);
            if (error) {
                error.clear();
                fs::copy_file(it->path(), target, error);
            }
        }
        if (error) {
            reportError("cannot copy " + it->path().string() + " into " + target.string() + ": " +
                        error.message());
            return false;
        }
    }
    if (error) {
        reportError("cannot read " + from.string() + ": " + error.message());
        return false;
    }
    return true;
}

// Writes the stamp file of `tree` and returns it open and locked, or -1 (reported). The lock
// is taken before the file has its name, so that no one sees the stamp of a tree unlocked
// while its build is under way.
int lockedStamp(const fs::path& tree, const std::string& stamp) {
    const int folder = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        reportError("cannot open " + tree.string() + ": " + systemError());
        return -1;
    }
    const std::string temporary = temporaryNameFor(treeStampFile);
    int stampFile = ::openat(folder, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newFileMode);
    const std::string text = std::string(treeStampLine) + stamp + "\n";
    const bool made =
        stampFile >= 0 && ::flock(stampFile, LOCK_EX) == 0 &&
        ::write(stampFile, text.data(), text.size()) == ssize_t(text.size()) &&
        ::fchmod(stampFile, newFileMode) == 0 &&
        ::renameat(folder, temporary.c_str(), folder, std::string(treeStampFile).c_str()) == 0;
    if (!made) {
        reportError("cannot write the stamp of " + tree.string() + ": " + systemError());
        if (stampFile >= 0) ::close(stampFile);
        ::unlinkat(folder, temporary.c_str(), 0);
        stampFile = -1;
    }
    ::close(folder);
    return stampFile;
}

struct Tree {
    fs::path path;
    StampedName name;
};

bool newerFirst(const Tree& a, const Tree& b) {
    if (a.name.stamp != b.name.stamp) return a.name.stamp > b.name.stamp;
    return a.name.number > b.name.number;
}

// The trees of builds named after `base` in `folder`: real folders of the stamped name that
// hold a stamp file.
std::vector<Tree> stampedTrees(const fs::path& folder, const std::string& base) {
    std::vector<Tree> trees;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = stampedName(it->path().filename().string());
        if (!name || name->base != base) continue;
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
        if (::lstat((it->path() / treeStampFile).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        trees.push_back({it->path(), *name});
    }
    std::sort(trees.begin(), trees.end(), newerFirst);
    return trees;
}

// Whether the link was ever pointed at the tree of this stamp file.
bool wasLinked(int stampFile) {
    char text[128];
    const ssize_t length = ::pread(stampFile, text, sizeof text, 0);
    return length > 0 && std::string_view(text, std::size_t(length)).ends_with(treeLinkedLine);
}

// The stamp file of `tree` locked, or -1 when another build holds it (or it is gone).
int lockIfFree(const fs::path& tree) {
    const int stampFile = ::open((tree / treeStampFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (stampFile < 0) return -1;
    if (::flock(stampFile, LOCK_EX | LOCK_NB) != 0) {
        ::close(stampFile);
        return -1;
    }
    return stampFile;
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

RootUpdate::RootUpdate(fs::path root, std::size_t keptTrees)
    : root_(std::move(root)), keptTrees_(keptTrees) {
    std::error_code error;
    if (root_.filename().empty()) root_ = root_.parent_path();
    if (!fs::exists(fs::symlink_status(root_, error))) {
        // The first build makes ROOT a link to its tree, so that every later build swaps a
        // whole tree and --keep has trees to keep.
        linked_ = true;
        oldTree_ = root_;
        const fs::path linkFolder = root_.has_parent_path() ? root_.parent_path() : fs::path(".");
        ready_ = makeFolders(linkFolder) && makeNewTree(root_.filename());
        return;
    }
    if (!fs::is_symlink(root_, error)) return;
    linked_ = true;
    const fs::path oldTarget = fs::read_symlink(root_, error);
    if (error) {
        reportError("cannot read the link " + root_.string() + ": " + error.message());
        ready_ = false;
        return;
    }
    oldTree_ = oldTarget.is_absolute() ? oldTarget : root_.parent_path() / oldTarget;
    ready_ = makeNewTree(oldTarget);
}

bool RootUpdate::makeNewTree(const fs::path& oldTarget) {
    const fs::path linkFolder = root_.has_parent_path() ? root_.parent_path() : fs::path(".");
    const fs::path treeFolder = oldTree_.has_parent_path() ? oldTree_.parent_path() : fs::path(".");
    if (!folderIsSafe(linkFolder) || !folderIsSafe(treeFolder)) return false;
    base_ = baseName(oldTree_);
    const std::string stamp = nowStamp();
    // Creating the folder is what claims its name, so two builds at once never share a tree.
    for (int n = 0;; ++n) {
        const std::string name = stampedTreeName(base_, stamp, n);
        newTarget_ = oldTarget.parent_path() / name;
        newTree_ = oldTree_.parent_path() / name;
        if (::mkdir(newTree_.c_str(), newFolderMode) == 0) break;
        if (errno != EEXIST) {
            reportError("cannot create " + newTree_.string() + ": " + systemError());
            newTree_.clear();
            return false;
        }
    }
    if (::chmod(newTree_.c_str(), newFolderMode) != 0) {
        reportError("cannot set the permissions of " + newTree_.string() + ": " + systemError());
        return false;
    }
    lock_ = lockedStamp(newTree_, stamp);
    if (lock_ < 0) return false;
    // Another build's --keep passes over the old tree while its files are being linked here.
    const int oldStamp =
        ::open((oldTree_ / treeStampFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (oldStamp >= 0) ::flock(oldStamp, LOCK_SH);
    const bool copied = copyTree(oldTree_, newTree_);
    if (oldStamp >= 0) ::close(oldStamp);
    return copied;
}

RootUpdate::~RootUpdate() {
    if (linked_ && !committed_ && !newTree_.empty()) {
        std::error_code error;
        fs::remove_all(newTree_, error);
    }
    if (lock_ >= 0) ::close(lock_);
}

bool RootUpdate::commit() {
    if (!linked_) return true;
    const fs::path linkFolder = root_.has_parent_path() ? root_.parent_path() : fs::path(".");
    const std::string linkName = root_.filename().string();
    fs::path temporary;
    bool made = false;
    // A fresh name: a link planted at a name chosen in advance is never used.
    for (int tries = 0; tries < 100 && !made; ++tries) {
        temporary = linkFolder / temporaryNameFor(linkName);
        made = ::symlink(newTarget_.c_str(), temporary.c_str()) == 0;
        if (!made && errno != EEXIST) break;
    }
    if (!made || ::rename(temporary.c_str(), root_.c_str()) != 0) {
        const std::string why = systemError();
        if (made) ::unlink(temporary.c_str());
        reportError("cannot point " + root_.string() + " at " + newTree_.string() + ": " + why);
        return false;
    }
    committed_ = true;
    // A failure here leaves the tree looking abandoned: a later build removes it, unless the
    // link points to it.
    if (::write(lock_, treeLinkedLine.data(), treeLinkedLine.size()) !=
        ssize_t(treeLinkedLine.size()))
        reportError("cannot mark " + newTree_.string() + " as linked: " + systemError());
    if (oldTree_ == root_) {
        std::printf("cbkbuild: %s is made a link to %s\n", root_.string().c_str(),
                    newTree_.string().c_str());
    } else {
        std::printf("cbkbuild: %s now points to %s (before: %s)\n", root_.string().c_str(),
                    newTree_.string().c_str(), oldTree_.string().c_str());
    }
    removeOldTrees();
    return true;
}

void RootUpdate::removeOldTrees() {
    std::error_code error;
    const fs::path current = fs::canonical(root_, error);
    if (error) {
        reportError("cannot follow " + root_.string() + ": " + error.message() +
                    "; no old tree removed");
        return;
    }
    const std::vector<Tree> trees = stampedTrees(newTree_.parent_path(), base_);
    std::optional<StampedName> currentName;
    for (const Tree& tree : trees) {
        if (fs::equivalent(tree.path, current, error)) currentName = tree.name;
    }
    // The current tree is one of those kept; of the older ones, the newest.
    std::size_t kept = 1;
    for (const Tree& tree : trees) {
        if (fs::equivalent(tree.path, current, error)) continue;
        const int lock = lockIfFree(tree.path);
        if (lock < 0) {
            std::printf("cbkbuild: %s is in use by another build: left as it is\n",
                        tree.path.string().c_str());
            continue;
        }
        // A tree the link never pointed at, or a newer one, that no build holds was left by a
        // build that was killed.
        const bool older = !currentName || newerFirst(Tree{current, *currentName}, tree);
        if (older && wasLinked(lock) && kept < keptTrees_) {
            ++kept;
            ::close(lock);
            continue;
        }
        fs::remove_all(tree.path, error);
        ::close(lock);
        if (error) {
            reportError("cannot remove the old tree " + tree.path.string() + ": " +
                        error.message());
            error.clear();
            continue;
        }
        std::printf("cbkbuild: removed the old tree %s\n", tree.path.string().c_str());
    }
}

}  // namespace cbkbuild
