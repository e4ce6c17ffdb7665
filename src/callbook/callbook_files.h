#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "callbook/book_order.h"
#include "callbook/line_reader.h"
#include "callbook/us_index_layout.h"
#include "common/run_end.h"
#include "platform/kept_pages.h"
#include "platform/raw_file.h"
#include "platform/text_file.h"
#include "settings/installation_files.h"
#include "settings/server_settings.h"

namespace cbk {

/// What the run's bisections read at the offsets they probed in their first halvings: every
/// look-up in a book begins with the same probes, so a run keeps those reads, found by offset
/// through a small hash table. The slots are taken in turn, so a run that probes little
/// touches few pages of them; the first eight halvings have at most 255 probes.
constexpr int keptProbeDepth = 8;
constexpr std::size_t probeSlots = 256;
constexpr std::size_t probeTableSize = 2 * probeSlots;
struct ProbeSlot {
    std::int32_t offset;
    LineRead read;
    BookLine line;
};
struct ProbeReads {
    ProbeReads() {}

    /// Slot `n`, made when it is taken: the storage of the others stays untouched.
    ProbeSlot& slot(std::size_t n) {
        return *std::launder(reinterpret_cast<ProbeSlot*>(storage + n * sizeof(ProbeSlot)));
    }
    const ProbeSlot& slot(std::size_t n) const {
        return *std::launder(reinterpret_cast<const ProbeSlot*>(storage + n * sizeof(ProbeSlot)));
    }
    ProbeSlot& take() { return *new (storage + used++ * sizeof(ProbeSlot)) ProbeSlot; }

    std::size_t used = 0;
    std::uint16_t table[probeTableSize] = {};  // a slot's number plus 1, by its offset's hash
    alignas(ProbeSlot) unsigned char storage[probeSlots * sizeof(ProbeSlot)];
};

/// An open book and the path it was opened by, for the failure lines.
struct Book {
    platform::TextFile file;
    JoinedPath path;
    platform::Offset length = -1;  // taken from the system once the book is open, then kept
    ProbeReads probes;
};

/// What a run keeps of the US index from its first use on: the header's values, and the pages
/// of its entries (as many as the header names, entry 0 at least), each read when a search
/// first comes to it, so that a short run reads a few pages and a long one each page once.
constexpr std::size_t indexEntryBytes = std::size_t(mostIndexEntries) * largestEntrySize;
constexpr std::size_t indexPagePlaces =
    (indexEntryBytes + platform::keptPageSize - 1) / platform::keptPageSize;
struct KeptUsIndex {
    bool loaded = false;  // the header has been read and checked
    UsIndexHeader header;
    std::size_t heldBytes = 0;  // the entries' bytes the header names
    platform::KeptPages<indexPagePlaces> pages;
};

/// The folder a run's callbook files are opened in: the one the callbook prefix `cdRoot` names
/// up to its last "/" or "\" (the current one when it has neither), opened at the run's first
/// open of a callbook file. The rest of the prefix and the file parts are resolved within it,
/// so a run reads one tree of books even when the link to it is pointed elsewhere meanwhile.
struct BookTree {
    platform::Platform* platform = nullptr;
    int folder = -1;
};

/// The callbook files of a run: each opened at its first use, which fails as an open in the
/// middle of a look-up does, and kept open, its path resolved once, until the run ends.
struct CallbookFiles {
    Book books[4];  // by CallbookKind
    platform::RawFile usIndex;
    KeptUsIndex keptUsIndex;
    BookTree tree;
};

/// Closes every file and forgets what was kept: the next look-up starts as a run's first.
void closeCallbookFiles(CallbookFiles& files);

/// The path of the book of `kind`: the callbook prefix `cdRoot` followed directly by the
/// book's folder and file ("CALLBK\CALLBKC.DAT").
void formBookPath(const ServerSettings& settings, CallbookKind kind, JoinedPath& path);

/// The run's book of `kind`, opened read-only in text mode at its first use; null, with `end`
/// filled, when it cannot be opened.
Book* useBook(platform::Platform& platform, const ServerSettings& settings, CallbookFiles& files,
              CallbookKind kind, RunEnd& end);

/// The path of the US callbook's index: `cdRoot` followed directly by "callbk\callbkc.idx".
void formUsIndexPath(const ServerSettings& settings, JoinedPath& path);

/// Opens the callbook file at `path` (`cdRoot` followed by a file part) in the run's tree,
/// fixing the tree at the first open; the path keeps to the 79-character rule as written.
OpenResult openInBookTree(platform::TextFile& file, platform::Platform& platform,
                          const ServerSettings& settings, BookTree& tree, const JoinedPath& path);
OpenResult openInBookTree(platform::RawFile& file, platform::Platform& platform,
                          const ServerSettings& settings, BookTree& tree, const JoinedPath& path);

/// Opens the US index at `path` in the run's tree.
OpenResult openUsIndex(platform::RawFile& file, platform::Platform& platform,
                       const ServerSettings& settings, BookTree& tree, const JoinedPath& path);

}  // namespace cbk
