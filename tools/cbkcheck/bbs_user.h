#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cbkcheck/installation_check.h"
#include "cbkcheck/user_access.h"
#include "platform/platform.h"

// The BBS's user, whom the check stands for.

namespace cbkcheck {

/// The owners of the import file (when it is there) and of its folder, as found.
struct ImportOwners {
    std::string named;       // as the host configuration names it
    std::string filePath;    // absolute, as the run forms it
    std::string folderPath;  // absolute
    std::optional<cbk::platform::Ownership> file;
    cbk::platform::Ownership folder;
};

/// Whom root's check, shown reply or explanation stands for when no --user is given.
struct BbsUser {
    std::optional<Identity> identity;  // none: root itself
    CheckedUser checked;               // as findings and the summary name it
};

/// The BBS writes its import file and deletes it after reading it in, so its user may write
/// the import file's folder: the first owner other than root of the import file, then of its
/// folder, is the BBS's user. Where both are users other than root and differ, the folder's
/// owner, with a warning that the file's owner differs. Root where both are root.
BbsUser chooseBbsUser(const ImportOwners& owners);

/// The import file of the installation that the server at `program` uses from the current
/// folder, found with the server's own readers (as root, printing nothing), and the user
/// chooseBbsUser takes from its owners; root, and why, when the import file is not found.
BbsUser findBbsUser(cbk::platform::Platform& system, std::string_view program);

}  // namespace cbkcheck
