#pragma once

// Where a build writes its books. A run of the server that opens the US callbook before a
// rebuild and its index after it would read the new book with the old index; renaming each
// file into place cannot prevent that, since they are two files. When ROOT is a symbolic link
// to the tree, the build writes a new tree beside the old one and then points the link at it
// in one rename: a run that opens its files after the rename sees only new files, one that
// opened them before keeps reading the old ones, which stay until a later build removes them
// (`--keep`).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cbkbuild/cbkbuild_commands.h"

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

/// The trees `--keep` leaves when it is not given: the current one and the one before it.
constexpr std::size_t defaultKeptTrees = 2;
/// The help line of `--keep`, shared by the commands that take it.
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
    explicit RootUpdate(std::filesystem::path root, std::size_t keptTrees = defaultKeptTrees);
    /// Removes a new tree that was never committed.
    ~RootUpdate();
    RootUpdate(const RootUpdate&) = delete;
    RootUpdate& operator=(const RootUpdate&) = delete;

    /// False when the new tree could not be made (reported).
    bool ready() const { return ready_; }
    /// The folder to write the books under.
    const std::filesystem::path& tree() const { return linked_ ? newTree_ : root_; }
    /// Points the link at the new tree in one rename and says so, then removes the oldest trees
    /// of earlier builds beyond the kept count; nothing for a plain folder. Reports and returns
    /// false when the link cannot be pointed at the new tree.
    bool commit();

  private:
    bool makeNewTree(const std::filesystem::path& oldTarget);
    void removeOldTrees();

    std::filesystem::path root_;
    std::size_t keptTrees_;
    std::filesystem::path oldTree_;
    std::filesystem::path newTree_;
    std::filesystem::path newTarget_;  // the link's text: relative when the old one was
    std::string base_;
    int lock_ = -1;  // the new tree's stamp file, locked
    bool linked_ = false;
    bool ready_ = true;
    bool committed_ = false;
};

}  // namespace cbkbuild
