#pragma once

// Permission cases are only real without root's privileges, and the suite runs as root in
// CI: such a case does its part as another user in a child process.

#include <sys/types.h>

#include <functional>
#include <optional>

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

}  // namespace cbk::testing
