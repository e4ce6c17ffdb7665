#pragma once

#include <string_view>

#include "platform/platform.h"

// The program's own path, made absolute and normalised.

namespace cbk::platform {

/// Removes "." and empty components and resolves ".." lexically; symlinks are not followed.
/// `path` must be absolute.
void normalisePath(std::string_view path, SystemPath& normalised);

/// The program's own path from the first word of its command line: made absolute against the
/// current directory and normalised; a bare name without "/" is looked up in PATH as the shell
/// found it.
bool programPath(Platform& platform, std::string_view commandName, SystemPath& path);

/// Looks `name` up in the current directory and then in each PATH entry in order (an empty
/// entry is the current directory); the first directory that holds it, resolved as
/// path_resolution.h says, wins. `found` becomes that directory, "/" and the name.
bool findInCurrentDirectoryOrPath(Platform& platform, std::string_view name, SystemPath& found);

}  // namespace cbk::platform
