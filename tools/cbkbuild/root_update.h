#pragma once

// Where a build writes its books. A run of the server that opens the US callbook before a
// rebuild and its index after it would read the new book with the old index; renaming each
// file into place cannot prevent that, since they are two files. When ROOT is a symbolic link
// to the tree, the build writes a new tree beside the old one and then points the link at it
// in one rename: a run that opens its files after the rename sees only new files, one that
// opened them before keeps reading the old ones, which stay until a later build removes them
// (`--keep`).
//
// Builds on one ROOT take turns: each holds an exclusive lock on a lock file of the root for
// the whole of its copy, write, link swap and `--keep`, taken before the tree to copy is
// chosen, so that a second build copies the tree the first one linked. A killed build frees
// it at once. Every folder of a tree is worked on by descriptor, and a build run as root
// refuses trees in a folder that another user may write, since the build sets the owner and
// permissions of what it makes there.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/output_file.h"

namespace cbkbuild {

/// What marks a folder as a tree a build made: its name is the name of the first tree, "-"
/// and the UTC date and time of the build as YYYYMMDD-HHMMSS (with "-N" after it for a second
/// build in the same second), and it holds this file, which gives the stamp again. The build
/// holds a lock (flock) on that file while it writes the tree.
constexpr std::string_view treeStampFile = ".cbkbuild-tree";
/// The stamp file's text: this, the stamp and a newline; then `treeLinkedLine` once the link
/// pointed at the tree. A tree without it that no build holds was left by a killed build.
constexpr std::string_view treeStampLine = "cbkbuild tree ";
constexpr std::string_view treeLinkedLine = "linked\n";

/// A stamp file is readable by the build's user alone, so that no other user can take its
/// lock; so is the root's lock file.
constexpr mode_t stampFileMode = 0600;
/// The lock file of the trees named after BASE, in their folder: "." BASE and this; of a plain
/// folder written in place, this name in it.
constexpr std::string_view rootLockFile = ".cbkbuild-lock";
/// A stamp that another user holds locked is tried again for this long, then the build ends.
constexpr std::chrono::seconds foreignStampWait{60};

/// The trees `--keep` leaves when it is not given: the current one and the one before it.
constexpr std::size_t defaultKeptTrees = 2;
/// The help lines of `--keep` and `--no-wait`, shared by the commands that take them.
extern const char* const keepHelp;
/// The count of `--keep N` (a number from 1), `defaultKeptTrees` when it is not given;
/// nothing (reported) for another value.
std::optional<std::size_t> keptTreesOption(Arguments arguments);

/// The tree name of the build at `stamp` (YYYYMMDD-HHMMSS) for trees named after `base`,
/// `number` counting builds in the same second from 0.
std::string stampedTreeName(std::string_view base, std::string_view stamp, int number);

class RootUpdate {
  public:
    /// For a ROOT that is a symbolic link, makes the new tree: a folder beside the one the
    /// link points to, named after it with the date and time, holding hard links to (or, across
    /// file systems, copies of) the files of the old tree, and locks it. For any other ROOT,
    /// nothing. `keptTrees` is the count of trees `commit` leaves.
    /// A build that finds another under way on ROOT waits for it, saying so, unless
    /// `wait` is false (`--no-wait`): then it ends (reported).
    explicit RootUpdate(std::filesystem::path root, std::size_t keptTrees = defaultKeptTrees,
                        bool wait = true);
    /// Removes a new tree that was never committed.
    ~RootUpdate();
    RootUpdate(const RootUpdate&) = delete;
    RootUpdate& operator=(const RootUpdate&) = delete;

    /// False when the new tree could not be made (reported).
    bool ready() const { return ready_; }
    /// The folder to write the books under: its path, and the folder open.
    const std::filesystem::path& tree() const { return linked_ ? newTreePath_ : root_; }
    const Folder& folder() const { return linked_ ? newTree_ : rootFolder_; }
    /// Points the link at the new tree in one rename and says so, then removes the oldest trees
    /// of earlier builds beyond the kept count; nothing for a plain folder. Reports and returns
    /// false when the link cannot be pointed at the new tree.
    bool commit();

  private:
    struct Found;
    bool prepare(bool wait);
    std::optional<Found> inspect();
    bool lockRoot(const Folder& folder, const std::string& name, bool wait);
    bool makeNewTree();
    bool stillOurs() const;
    bool pointBack();
    void removeOldTrees();

    std::filesystem::path root_;
    std::size_t keptTrees_;
    std::string linkName_;
    Folder linkFolder_;  // the folder that holds ROOT
    Folder rootFolder_;  // ROOT itself, when it is a plain folder
    Folder treeFolder_;  // the folder that holds the trees
    Folder newTree_;
    std::filesystem::path linkText_;  // what the link said when the tree to copy was chosen
    std::filesystem::path oldTreePath_;
    std::filesystem::path newTreePath_;
    std::filesystem::path newTarget_;  // the link's text: relative when the old one was
    std::string oldName_;              // in the trees' folder; empty when there is none
    std::string newName_;
    std::string base_;
    int rootLock_ = -1;
    int lock_ = -1;  // the new tree's stamp file, locked
    bool linked_ = false;
    bool ready_ = false;
    bool committed_ = false;
};

}  // namespace cbkbuild
