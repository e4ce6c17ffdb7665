#pragma once

#include <string_view>

#include "platform/platform.h"

// The file a configured path names, found ignoring case as the old system did.

namespace cbk::platform {

/// The file that a configured path names. The path is tried exactly as written; when nothing
/// exists there, every "\" becomes "/" and each component is matched against its directory
/// ignoring ASCII case: an entry of the exact case wins, else the first match in byte order.
bool resolveExisting(Platform& platform, std::string_view configured, SystemPath& resolved);

/// The same for a file that may have to be created: its folders must exist (resolved as
/// above); a missing last component keeps the name as written.
bool resolveForCreating(Platform& platform, std::string_view configured, SystemPath& resolved);

/// Opens a configured path read-only after resolving it; -1 when nothing can be opened.
int openConfiguredForReading(Platform& platform, std::string_view configured);

/// Opens `configured`, a path relative to `folder` (from Platform::openFolder), read-only by
/// the same rule within that folder: as written, then with every "\" turned into "/", then
/// each component matched against its directory ignoring ASCII case, an entry of the exact
/// case winning; -1 when nothing can be opened.
int openConfiguredForReadingIn(Platform& platform, int folder, std::string_view configured);

}  // namespace cbk::platform
