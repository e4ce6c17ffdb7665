#pragma once

#include "cbkbuild/cbkbuild_commands.h"

// The US callbook from the licence dump: `cbkbuild us --uls`.

namespace cbkbuild {

/// The help of `cbkbuild us --uls`, for the us command's own help.
extern const char* const usDumpHelp;

/// `cbkbuild us --uls DIR|FILE.zip --root ROOT`: the US callbook and its index from the
/// licensing authority's public licence dump.
int runUsFromDump(Arguments arguments);

}  // namespace cbkbuild
