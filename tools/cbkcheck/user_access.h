#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cbkcheck/installation_check.h"

namespace cbkcheck {

/// The names of a user and a group by their numbers, or the numbers when the system has no
/// name for them.
std::string userName(unsigned user);
std::string groupName(unsigned group);

/// Whom the check's opens stand for when it runs as it was started: the user it runs as, and
/// whether that is root (whom every file opens for).
CheckedUser runningUser();

/// Runs `work` in a child process that has the uid, gid and supplementary groups of the user
/// `name`, so that its opens meet permissions, ACLs, groups and read-only mounts as that
/// user's would; the child's exit status. Only root may switch; 2, with a line on standard
/// error, when it cannot. Standard output and error are the child's too.
int runAsUser(std::string_view name, const std::function<int()>& work);

}  // namespace cbkcheck
