/*
 * Lets a build replace a whole tree of books at once when the root is a symbolic link. The
 * constructor claims a new folder beside the old tree and fills it with links to the old files;
 * the caller checks ready(), writes under tree() and calls commit(), which swings the link over.
 * Without a commit the destructor deletes the new folder again. For a root that is no link, these
 * steps do nothing.
 */
#include "cbkbuild/root_update.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <system_error>

#include "cbkbuild/tool_support.h"

namespace fs = std::filesystem;

namespace cbkbuild {

namespace {

// The name of a tree without the date and time an earlier build gave it.
std::string baseName(const fs::path& tree) {
    // "books-20240501-120000-1" gives "books", so names do not grow by one stamp with each build.
    static const std::regex stamped("(.*)-[0-9]{8}-[0-9]{6}(-[0-9]+)?");
    const std::string name = tree.filename().string();
    std::smatch match;
    if (std::regex_match(name, match, stamped)) return match[1].str();
    // The file name is empty when the link's text ends in a slash.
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

// The old tree's files in the new one; a file the build replaces is renamed over its link,
// so the old tree's file stays as it was.
bool copyTree(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // A link to a tree that does not exist yet is no failure: the new tree just starts empty.
    if (!fs::exists(from, error)) return true;
    // A folder is visited before its contents, so each target's parent is there by the time it is
    // needed.
    for (fs::recursive_directory_iterator it(from, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path target = to / fs::relative(it->path(), from);
        // Asked first because is_directory follows links: a link to a folder would otherwise
        // become a real, empty folder.
        if (it->is_symlink(error)) {
            fs::copy_symlink(it->path(), target, error);
        } else if (it->is_directory(error)) {
            fs::create_directory(target, error);
        } else {
            fs::create_hard_link(it->path(), target, error);
            // Hard links fail across file systems, for one; a real copy is then tried, and only
            // its error counts.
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

}  // namespace

RootUpdate::RootUpdate(fs::path root) : root_(std::move(root)) {
    std::error_code error;
    if (!fs::is_symlink(root_, error)) return;
    linked_ = true;
    const fs::path oldTarget = fs::read_symlink(root_, error);
    if (error) {
        reportError("cannot read the link " + root_.string() + ": " + error.message());
        ready_ = false;
        return;
    }
    // A relative link counts from the folder that holds it: /srv/books pointing to "tree" means
    // /srv/tree.
    oldTree_ = oldTarget.is_absolute() ? oldTarget : root_.parent_path() / oldTarget;
    // Creating the folder is what claims its name, so two builds at once never share a tree.
    const std::string stem = baseName(oldTree_) + "-" + nowStamp();
    for (int n = 0;; ++n) {
        const std::string name = n == 0 ? stem : stem + "-" + std::to_string(n);
        // Two forms of the same place: the text for the new link, relative if the old was, and the
        // path this process can open.
        newTarget_ = oldTarget.parent_path() / name;
        newTree_ = oldTree_.parent_path() / name;
        // False without an error means the folder already exists, so the next number is tried.
        if (fs::create_directory(newTree_, error)) break;
        if (error) {
            reportError("cannot create " + newTree_.string() + ": " + error.message());
            // An empty path tells the destructor that there is nothing to remove.
            newTree_.clear();
            ready_ = false;
            return;
        }
    }
    // After a failed copy newTree_ stays set, so the destructor removes the half-filled tree.
    ready_ = copyTree(oldTree_, newTree_);
}

RootUpdate::~RootUpdate() {
    if (!linked_ || committed_ || newTree_.empty()) return;
    std::error_code error;
    fs::remove_all(newTree_, error);
}

bool RootUpdate::commit() {
    if (!linked_) return true;
    std::error_code error;
    fs::path temporary = root_;
    temporary += ".new" + std::to_string(::getpid());
    // create_symlink fails on an existing name, which an earlier process with the same id may have
    // left.
    fs::remove(temporary, error);
    fs::create_symlink(newTarget_, temporary, error);
    // The rename replaces the link itself, not the tree behind it, and leaves no moment without a
    // link.
    if (!error) fs::rename(temporary, root_, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        reportError("cannot point " + root_.string() + " at " + newTree_.string() + ": " +
                    error.message());
        return false;
    }
    // From here on the destructor must leave the tree alone, as the link points to it.
    committed_ = true;
    std::printf(
        "cbkbuild: %s now points to %s; the previous tree %s stays for runs still "
        "reading it\n",
        root_.string().c_str(), newTree_.string().c_str(), oldTree_.string().c_str());
    return true;
}

}  // namespace cbkbuild
