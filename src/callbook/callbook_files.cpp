/*
 * Opens a run's callbook files on demand and closes them together. They share one BookTree: the
 * first open that passes the length check fixes its folder, and later opens resolve the rest of
 * their path within it. Both openInBookTree overloads go through openWithinTree and differ only in
 * the platform function they hand it. closeCallbookFiles resets files, kept reads and tree
 * together, so that none outlives the others.
 */
#include "callbook/callbook_files.h"

#include "platform/console.h"
#include "platform/path_resolution.h"

namespace cbk {

namespace {

// Where the part of a callbook path within the tree begins: after the prefix's last separator.
std::size_t treeFolderLength(std::string_view cdRoot) {
    // For "D:\data\cb" this gives 8: the folder is "D:\data\", and "cb" stays as the beginning of
    // the part resolved within it.
    const std::size_t separator = cdRoot.find_last_of("/\\");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

// The tree's folder, opened at the first call; false when it cannot be.
bool fixBookTree(BookTree& tree, platform::Platform& platform, std::string_view cdRoot) {
    // Descriptor 0 counts as open; only a negative value means that the folder has yet to be
    // opened.
    if (tree.folder >= 0) return true;
    const std::string_view folder = cdRoot.substr(0, treeFolderLength(cdRoot));
    platform::SystemPath resolved;
    if (!platform::resolveExisting(platform, folder.empty() ? "." : folder, resolved)) return false;
    tree.folder = platform.openFolder(resolved.c_str());
    // Kept because closeCallbookFiles is given no platform and needs this one to close the folder.
    // After a failed open the descriptor stays negative, so the next call tries again.
    tree.platform = &platform;
    return tree.folder >= 0;
}

// Opens the path's part within the tree with `open`; what the open of `path` went like.
template <typename File, typename Open>
OpenResult openWithinTree(File& file, platform::Platform& platform, const ServerSettings& settings,
                          BookTree& tree, const JoinedPath& path, Open open) {
    // The whole joined path is measured before anything is opened, so one that is too long does
    // not fix the tree.
    if (!fitsPathLimit(path)) return {false, pathTooLongReason};
    const std::string_view cdRoot = settings.cdRoot.view();
    // The order matters: `tree.folder` is valid only once fixBookTree has succeeded. Cutting the
    // path by the prefix's folder length relies on the path beginning with `cdRoot`.
    const bool opened =
        fixBookTree(tree, platform, cdRoot) &&
        open(file, platform, tree.folder, path.view().substr(treeFolderLength(cdRoot)));
    return {opened, opened ? std::string_view() : platform::systemReason(platform)};
}

}  // namespace

OpenResult openInBookTree(platform::TextFile& file, platform::Platform& platform,
                          const ServerSettings& settings, BookTree& tree, const JoinedPath& path) {
    return openWithinTree(file, platform, settings, tree, path, platform::openTextFileIn);
}

OpenResult openInBookTree(platform::RawFile& file, platform::Platform& platform,
                          const ServerSettings& settings, BookTree& tree, const JoinedPath& path) {
    return openWithinTree(file, platform, settings, tree, path, platform::openRawFileIn);
}

void closeCallbookFiles(CallbookFiles& files) {
    for (Book& book : files.books) {
        closeTextFile(book.file);
        // The count and the table are cleared together: an entry left behind would lead to a slot
        // holding a read of the closed book. The slots' bytes can stay, since no entry refers to
        // them.
        book.probes.used = 0;
        for (std::uint16_t& entry : book.probes.table)
            entry = 0;
    }
    closeRawFile(files.usIndex);
    // The platform pointer is null until the folder is first opened, so the descriptor is checked
    // before it is used.
    if (files.tree.folder >= 0) files.tree.platform->close(files.tree.folder);
    files.tree.folder = -1;
    KeptUsIndex& kept = files.keptUsIndex;
    // Clearing this flag marks the header as not yet read, so its old values no longer count.
    kept.loaded = false;
    kept.heldBytes = 0;
    platform::forgetPages(kept.pages);
}

void formBookPath(const ServerSettings& settings, CallbookKind kind, JoinedPath& path) {
    joinPath(path, settings.cdRoot.view(), bookName(kind).filePart);
}

Book* useBook(platform::Platform& platform, const ServerSettings& settings, CallbookFiles& files,
              CallbookKind kind, RunEnd& end) {
    Book& book = files.books[static_cast<int>(kind)];
    if (isOpen(book.file)) return &book;
    // closeCallbookFiles leaves the length alone, so a reopened book must drop the one taken
    // before.
    book.length = -1;
    formBookPath(settings, kind, book.path);
    if (const OpenResult opened =
            openInBookTree(book.file, platform, settings, files.tree, book.path);
        !opened) {
        diagnosticEnd(end, {"cannot open callbook ", book.path.view()}, opened.reason);
        return nullptr;
    }
    return &book;
}

void formUsIndexPath(const ServerSettings& settings, JoinedPath& path) {
    joinPath(path, settings.cdRoot.view(), usIndexFilePart);
}

OpenResult openUsIndex(platform::RawFile& file, platform::Platform& platform,
                       const ServerSettings& settings, BookTree& tree, const JoinedPath& path) {
    return openInBookTree(file, platform, settings, tree, path);
}

}  // namespace cbk
