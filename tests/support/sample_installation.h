#pragma once

#include <filesystem>

namespace cbk::testing {

/// Lays the sample installation out in `root` as examples/run-example does: the BBS's files,
/// texts, help file, requests and settings file copied, the user file, White Pages and books
/// built with cbkbuild, an empty import folder, and the server as the link `root`/cbksrv,
/// which the host configuration's server list declares. The link leads to `server` (the built
/// server, or a copy another user can reach). False when a build failed.
bool layOutSample(const std::filesystem::path& root, const std::filesystem::path& server);
bool layOutSample(const std::filesystem::path& root);

}  // namespace cbk::testing
