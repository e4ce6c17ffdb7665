#pragma once

#include <cstddef>

#include "callbook/us_index_layout.h"
#include "platform/raw_file.h"
#include "platform/text_file.h"
#include "settings/server_settings.h"

namespace cbk {

/// An open book and the path it was opened by, for the failure lines.
struct Book {
    platform::TextFile file;
    JoinedPath path;
    platform::Offset length = -1;  // taken from the system once the book is open, then kept
};

/// The US index as a run holds it after its first use: the header's values and the bytes of
/// its entries, as many as the header names (entry 0 at least) and the file holds.
struct UsIndexCopy {
    // The entries are not cleared: a run whose index is small never touches most of them.
    UsIndexCopy() {}

    bool loaded = false;
    bool readFailed = false;  // the read of the entries failed, rather than found fewer
    UsIndexHeader header;
    std::size_t entryBytes = 0;
    char entries[std::size_t(mostIndexEntries) * largestEntrySize];
};

/// The callbook files of a run: each opened at its first use, which fails as an open in the
/// middle of a look-up does, and kept open, its path resolved once, until the run ends.
struct CallbookFiles {
    Book books[4];  // by CallbookKind
    platform::RawFile usIndex;
    UsIndexCopy usIndexCopy;
};

/// Closes every file and forgets the index copy: the next look-up starts as a run's first.
void closeCallbookFiles(CallbookFiles& files);

}  // namespace cbk
