#pragma once

// Where a build writes its books. A run of the server that opens the US callbook before a
// rebuild and its index after it would read the new book with the old index; renaming each
// file into place cannot prevent that, since they are two files. When ROOT is a symbolic link
// to the tree, the build writes a new tree beside the old one and then points the link at it
// in one rename: a run that opens its files after the rename sees only new files, one that
// opened them before keeps reading the old ones, which stay.

#include <filesystem>
#include <optional>

namespace cbkbuild {

class RootUpdate {
  public:
    /// For a ROOT that is a symbolic link, makes the new tree: a folder beside the one the
    /// link points to, named after it with the date and time, holding hard links to (or, across
    /// file systems, copies of) the files of the old tree. For any other ROOT, nothing.
    explicit RootUpdate(std::filesystem::path root);
    /// Removes a new tree that was never committed.
    ~RootUpdate();
    RootUpdate(const RootUpdate&) = delete;
    RootUpdate& operator=(const RootUpdate&) = delete;

    /// False when the new tree could not be made (reported).
    bool ready() const { return ready_; }
    /// The folder to write the books under.
    const std::filesystem::path& tree() const { return linked_ ? newTree_ : root_; }
    /// Points the link at the new tree in one rename and says so; nothing for a plain folder.
    /// Reports and returns false on failure.
    bool commit();

  private:
    std::filesystem::path root_;
    std::filesystem::path oldTree_;
    std::filesystem::path newTree_;
    std::filesystem::path newTarget_;  // the link's text: relative when the old one was
    bool linked_ = false;
    bool ready_ = true;
    bool committed_ = false;
};

}  // namespace cbkbuild
