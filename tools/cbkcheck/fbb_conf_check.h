#pragma once

#include <string>
#include <string_view>
#include <vector>

// The check of the Linux BBS's fbb.conf and its declaration of the server.

namespace cbkcheck {

struct CheckContext;

/// Today's Linux BBS keeps its settings in this file, in `key = value` lines, and declares
/// each server it starts in a line `server = NAME program description` of its servers
/// section (`server = CBKSRV cbksrv Callbook look-up`).
inline constexpr std::string_view defaultFbbConf = "/etc/ax25/fbb.conf";

/// The folders in which the BBS keeps the server programs that fbb.conf names by a bare name:
/// its package's /usr/lib/<arch>/fbb/server, and /usr/lib/fbb/server of its older builds.
std::vector<std::string> defaultServerFolders();

/// Where the check looks for the BBS's declaration of the server, when the host
/// configuration's own server list does not declare it (the BBS keeps an init.srv there).
struct BbsDeclaration {
    std::string fbbConf = std::string(defaultFbbConf);
    bool fbbConfNamed = false;  // named on the command line: it must be there, and is checked
    std::vector<std::string> serverFolders = defaultServerFolders();
};

/// The `server =` lines of fbb.conf, when it is there: CBKSRV declared, its program found in
/// the server folder (a bare name) or by its full path, and the settings file that a run
/// started by that path finds.
void checkFbbConf(CheckContext& context, const BbsDeclaration& declaration);

}  // namespace cbkcheck
