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
};

/// A White Pages index entry a run has read: the searches of one run take the same first
/// probes, so their entries are kept by entry number, one slot for each number modulo the slot
/// count.
constexpr std::size_t wpIndexSlots = 4096;
struct WpIndexSlot {
    std::int64_t number = -1;
    char bytes[10] = {};
};

/// The files a run keeps open across its look-ups, so that each is opened, and its path
/// resolved, once a run rather than once a look-up. Each is opened at its first use, which
/// fails as the open of a look-up would; the run's end closes them.
struct KeptFiles {
    Book books[4];  // by CallbookKind
    platform::RawFile usIndex;
    UsIndexCopy usIndexCopy;
    platform::RawFile wpIndex;
    WpIndexSlot wpIndexEntries[wpIndexSlots];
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

/// A callsign as the look-up takes it: at most six characters.
using CallsignText = TextBuffer<7>;

}  // namespace cbk
