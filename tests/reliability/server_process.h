#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/installation.h"

namespace cbk::testing::reliability {

/// How a started run may end: by itself, or killed by its test. A run that may be killed
/// checks for no leaks at its exit: a kill in the middle of that check leaves the sanitizer's
/// own complaint, which is no finding of the server's.
enum class RunEnding { byItself, mayBeKilled };

/// The environment a server run gets: PATH, and the sanitizers' options when they are set.
/// Made before a fork, so that the child only opens, moves and executes.
struct ServerEnvironment {
    explicit ServerEnvironment(RunEnding ending = RunEnding::byItself);
    ServerEnvironment(const ServerEnvironment&) = delete;
    ServerEnvironment& operator=(const ServerEnvironment&) = delete;

    std::vector<std::string> entries;
    std::vector<char*> envp;  // for execve, pointing into `entries`
};

/// Starts the server program of `installation` on `request` in the installation's folder, as
/// the BBS does, without waiting for it: standard output goes nowhere, standard error to
/// `errors`.
pid_t startServer(const Installation& installation, const std::string& request,
                  const std::string& errors, RunEnding ending = RunEnding::byItself);

/// Waits for a started run and gives its exit status, or 128 and the signal that ended it. A
/// run still going after `limit` is killed (the status then says SIGKILL), so that a run that
/// hangs fails its test instead of holding it.
int waitForServer(pid_t child, std::chrono::milliseconds limit);

}  // namespace cbk::testing::reliability
