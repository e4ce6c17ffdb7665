/*
 * Names users and groups and runs the check's work under another user's identity. runAsUser looks
 * a name up and passes it to runAsIdentity, which calls the work directly if that user is already
 * the effective one, and otherwise, as root, forks a child that gives up its rights for good. Only
 * the child's exit status comes back; failures here return 2.
 */
#include "cbkcheck/user_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cbkcheck {

std::string userName(unsigned user) {
    // The entry lies in storage that a later look-up may overwrite, so its name is copied at once.
    const struct passwd* entry = ::getpwuid(uid_t(user));
    return entry != nullptr ? std::string(entry->pw_name) : std::to_string(user);
}

std::string groupName(unsigned group) {
    const struct group* entry = ::getgrgid(gid_t(group));
    return entry != nullptr ? std::string(entry->gr_name) : std::to_string(group);
}

CheckedUser runningUser() {
    const std::string name = userName(unsigned(::geteuid()));
    return {name, "access: checked for the user " + name, {}};
}

std::string shownName(const Identity& identity) {
    return identity.name.empty() ? "uid " + std::to_string(identity.uid) : identity.name;
}

// The given gid counts only for a uid without an entry; otherwise the entry's own group replaces
// it.
Identity identityOf(unsigned uid, unsigned gid) {
    const struct passwd* entry = ::getpwuid(uid_t(uid));
    if (entry == nullptr) return {uid, gid, {}};
    return {uid, unsigned(entry->pw_gid), entry->pw_name};
}

namespace {

int cannot(const std::string& what) {
    std::fprintf(stderr, "cbkcheck: %s\n", what.c_str());
    return 2;
}

}  // namespace

int runAsUser(std::string_view name, const std::function<int()>& work) {
    const std::string user(name);
    const struct passwd* entry = ::getpwnam(user.c_str());
    if (entry == nullptr) return cannot("--user: there is no user " + user);
    if (::geteuid() != 0 && ::geteuid() != entry->pw_uid)
        return cannot("--user " + user + " needs root; run the check as " + user + " instead");
    return runAsIdentity({unsigned(entry->pw_uid), unsigned(entry->pw_gid), user}, work);
}

int runAsIdentity(const Identity& identity, const std::function<int()>& work) {
    const std::string user = shownName(identity);
    const auto uid = uid_t(identity.uid);
    const auto gid = gid_t(identity.gid);
    if (::geteuid() == uid) return work();
    if (::geteuid() != 0) return cannot("checking as " + user + " needs root");
    // Text still buffered at the fork would be printed by both processes.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0)
        return cannot(std::string("cannot start the check as ") + user + ": " +
                      std::strerror(errno));
    if (child == 0) {
        // Groups first: once the uid is given up, the groups can no longer be changed.
        const bool grouped = identity.name.empty() ? ::setgroups(1, &gid) == 0
                                                   : ::initgroups(identity.name.c_str(), gid) == 0;
        if (!grouped || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            cannot("cannot take the identity of " + user + ": " + std::strerror(errno));
            std::_Exit(2);
        }
        // Whatever the work changes in memory stays in the child.
        const int status = work();
        // _Exit need not flush the streams, so output could be lost without this.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        // An interrupted wait is tried again.
        if (errno != EINTR)
            return cannot(std::string("lost the check's child: ") + std::strerror(errno));
    }
    // A child ended by a signal has no exit status and counts as 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

}  // namespace cbkcheck
