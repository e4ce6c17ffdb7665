#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cbkcheck/installation_check.h"

// Users and groups by name and number, and the check run as another user.

namespace cbkcheck {

/// The names of a user and a group by their numbers, or the numbers when the system has no
/// name for them.
std::string userName(unsigned user);
std::string groupName(unsigned group);

/// Whom the check's opens stand for when it runs as it was started: the user it runs as.
CheckedUser runningUser();

/// A user to run as: its numbers, and its name when the system has one (whose supplementary
/// groups it then takes too).
struct Identity {
    unsigned uid = 0;
    unsigned gid = 0;
    std::string name;  // empty: the system has no name for the uid
};

/// How findings name the user: its name, or "uid N" when it has none.
std::string shownName(const Identity& identity);

/// The user `uid` as the system knows it: its name and primary group; without a name, `uid`
/// and `gid`.
Identity identityOf(unsigned uid, unsigned gid);

/// Runs `work` in a child process that has the uid, gid and supplementary groups of the user
/// `name`, so that its opens meet permissions, ACLs, groups and read-only mounts as that
/// user's would; the child's exit status. Only root may switch; 2, with a line on standard
/// error, when it cannot. Standard output and error are the child's too.
int runAsUser(std::string_view name, const std::function<int()>& work);

/// The same for `identity`: with its name's supplementary groups, or, without a name, with its
/// gid as its only group.
int runAsIdentity(const Identity& identity, const std::function<int()>& work);

}  // namespace cbkcheck
