/*
 * Opens a run's callbook files on demand and resets what was kept about them when they are closed.
 * useBook hands back a book that is already open; otherwise it forms the path and opens it. A
 * failed open is written to the run's end and returned as null, which the caller must test before
 * reading.
 */
#include "callbook/callbook_files.h"

namespace cbk {

void closeCallbookFiles(CallbookFiles& files) {
    for (Book& book : files.books) {
        closeTextFile(book.file);
        // The count and the table go together: an entry is a slot number plus 1, so one left
        // behind would point to a slot no longer counted as taken.
        book.probes.used = 0;
        for (std::uint16_t& entry : book.probes.table)
            entry = 0;
    }
    closeRawFile(files.usIndex);
    KeptUsIndex& kept = files.keptUsIndex;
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
    // The length belongs to one opening, so it is unknown again here.
    book.length = -1;
    formBookPath(settings, kind, book.path);
    if (const OpenResult opened = openText(book.file, platform, book.path); !opened) {
        diagnosticEnd(end, {"cannot open callbook ", book.path.view()}, opened.reason);
        return nullptr;
    }
    return &book;
}

void formUsIndexPath(const ServerSettings& settings, JoinedPath& path) {
    joinPath(path, settings.cdRoot.view(), usIndexFilePart);
}

OpenResult openUsIndex(platform::RawFile& file, platform::Platform& platform,
                       const JoinedPath& path) {
    return openRaw(file, platform, path);
}

}  // namespace cbk
