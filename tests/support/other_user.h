#pragma once

// Permission cases are only real without root's privileges, and the suite runs as root in
// CI: such a case does its part as another user in a child process.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace cbk::testing {

struct OtherUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

/// The unprivileged user a test may act as ("nobody"), when the suite runs as root and can
/// become it; nothing otherwise (the test then skips).
std::optional<OtherUser> otherUser();

/// Runs `action` in a child process as `user`, with no supplementary groups, and returns the
/// child's exit status: `action`'s value, or 125 when the child could not become `user`.
int runAsUser(const OtherUser& user, const std::function<int()>& action);

/// In a child: gives up root for `user`; false when that fails.
bool becomeUser(const OtherUser& user);

/// A copy of a built program, under its own file name, in a fresh folder of the test's own
/// that every user may enter: for a test that runs the program as another user. The build
/// tree may lie where that user cannot go (a checkout in a home folder of mode 0700), and the
/// tests pass wherever the checkout lives. The folder goes with the copy.
class ProgramCopy {
  public:
    explicit ProgramCopy(const std::filesystem::path& program);

    const std::string& path() const { return path_; }

  private:
    TempFolder folder_;
    std::string path_;
};

}  // namespace cbk::testing
