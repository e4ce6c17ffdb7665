/*
 * Lets a test that runs as root act without privileges: it looks up an account, forks, drops to
 * that account in the child, runs the action there and passes its result back as an exit status.
 */
#include "support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace cbk::testing {

std::optional<OtherUser> otherUser() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr || entry->pw_uid == 0) return std::nullopt;
    return OtherUser{entry->pw_uid, entry->pw_gid};
}

bool becomeUser(const OtherUser& user) {
    // The order matters: once setuid gives root up, the other two calls would be refused.
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0 &&
           ::setuid(0) != 0;  // and root cannot be taken back
}

ProgramCopy::ProgramCopy(const std::filesystem::path& program) {
    namespace fs = std::filesystem;
    fs::permissions(folder_.path(), fs::perms(0755));
    const fs::path copy = folder_ / program.filename().string();
    fs::copy_file(program, copy);
    fs::permissions(copy, fs::perms(0755));
    path_ = copy.string();
}

int runAsUser(const OtherUser& user, const std::function<int()>& action) {
    // Text still buffered at the fork would be printed by both processes.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (!becomeUser(user)) ::_exit(125);
        const int status = action();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    // A child killed by a signal gives 128 plus its number: SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace cbk::testing
