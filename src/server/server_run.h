#pragma once

#include "callbook/callbook_files.h"
#include "platform/platform.h"
#include "whitepages/wp_files.h"

// A whole run of the server, from its start-up to its end.

namespace cbk {

/// The callbook's and the White Pages' files, kept open across a run's look-ups. Their large
/// buffers are left uncleared: a run touches only the pages it uses.
struct RunFiles {
    CallbookFiles callbook;
    WhitePagesFiles whitePages;
};

/// The most messages a run walks in one request file, those passed over without a reply
/// included. A request file holds the message the BBS handed over; one that goes on past this
/// is kept for the sysop, and the walk answers no more of it.
constexpr int mostMessagesPerRequest = 100;

/// The program's entry: one run over one request file. Returns the exit status: 0 for a
/// wrong argument count and for every run that ends normally or on a failure the rules end
/// with 0; 1 when the import file or the request file cannot be opened.
int runServer(platform::Platform& platform, int argumentCount, const char* const* arguments);

/// The same with the run's files in `files`, made fresh for the run (the program gives static
/// storage, which costs the run no allocation).
int runServer(platform::Platform& platform, int argumentCount, const char* const* arguments,
              RunFiles& files);

}  // namespace cbk
