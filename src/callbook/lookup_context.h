#pragma once

#include "callbook/us_index_layout.h"
#include "platform/platform.h"
#include "platform/raw_file.h"
#include "platform/text_file.h"
#include "settings/server_settings.h"
#include "settings/texts_file.h"

namespace cbk {

/// An open book and the path it was opened by, for the failure lines.
struct Book {
    platform::TextFile file;
    JoinedPath path;
    platform::Offset length = -1;  // taken from the system once the book is open, then kept
};

/// The White Pages index entries a run has read: the searches of one run take the same first
/// probes, so their entries are kept by entry number, one slot for each number modulo the slot
/// count (the first thirteen probes of a search fit). Only the marks of the used slots are
/// cleared at the start, so a run that reads few entries touches few slots.
constexpr std::size_t wpIndexSlots = 8192;
struct WpIndexSlot {
    std::int32_t number;
    char bytes[10];
};
struct WpIndexEntries {
    WpIndexEntries() {}

    std::uint64_t used[wpIndexSlots / 64] = {};
    WpIndexSlot slots[wpIndexSlots];
};

/// The files a run keeps open across its look-ups, so that each is opened, and its path
/// resolved, once a run rather than once a look-up. Each is opened at its first use, which
/// fails as the open of a look-up would; the run's end closes them.
struct KeptFiles {
    Book books[4];  // by CallbookKind
    platform::RawFile usIndex;
    UsIndexCopy usIndexCopy;
    platform::RawFile wpIndex;
    platform::Offset wpIndexLength = -1;
    WpIndexEntries wpIndexEntries;
    platform::RawFile wpRecords;
};

void closeKeptFiles(KeptFiles& kept);

/// What a look-up reads besides its books: the system, the run's settings and the texts file,
/// and the files the run keeps open (none: each look-up opens and closes its own).
struct LookupContext {
    platform::Platform& platform;
    const ServerSettings& settings;
    TextsFile& texts;
    KeptFiles* kept = nullptr;
};

/// The raw file a look-up reads at `path`: the run's kept one, `KeptFiles::*member`, when the
/// run keeps its files (opened at its first use), else `local`, which the caller closes. Null
/// when it cannot be opened; a path longer than the limit cannot.
platform::RawFile* useRawFile(LookupContext& context, platform::RawFile KeptFiles::*member,
                              platform::RawFile& local, const JoinedPath& path);

/// A callsign as the look-up takes it: at most six characters.
using CallsignText = TextBuffer<7>;

}  // namespace cbk
