/*
 * Starts the server as a child process and waits for it with a time limit. startServer prepares
 * strings, environment and argument pointers, then forks; the child redirects its streams and
 * replaces itself with the program. The caller must hand the returned pid to waitForServer, which
 * reaps the child and folds exit and signal into one number.
 */
#include "reliability/server_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace cbk::testing::reliability {

ServerEnvironment::ServerEnvironment(RunEnding ending) {
    entries = {"PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = ::getenv(name)) entries.push_back(std::string(name) + "=" + value);
    }
    if (ending == RunEnding::mayBeKilled) {
        const auto asan = std::find_if(entries.begin(), entries.end(), [](const std::string& e) {
            return e.starts_with("ASAN_OPTIONS=");
        });
        if (asan == entries.end()) {
            entries.push_back("ASAN_OPTIONS=detect_leaks=0");
        } else {
            *asan += ":detect_leaks=0";
        }
    }
    // Pointers are taken only once entries is complete, since a later push_back or append could
    // move the strings. execve needs the null at the end.
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
}

pid_t startServer(const Installation& installation, const std::string& request,
                  const std::string& errors, RunEnding ending) {
    installation.layOutRequest();
    const std::string program = installation.path("cbksrv");
    const std::string folder = installation.path("");
    ServerEnvironment environment(ending);
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(request.c_str()),
                          nullptr};

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 means the setup failed, 127 below that execve did. _exit skips the exit handlers and
        // stdio buffers copied from the test process.
        if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(program.c_str(), argv, environment.envp.data());
        ::_exit(127);
    }
    return child;
}

int waitForServer(pid_t child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child still runs, which leads to the deadline check and a 1
        // ms sleep.
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) break;
        if (ended < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            // This wait blocks, so that no zombie is left after the kill.
            while (::waitpid(child, &status, 0) < 0) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Exit status 0 gives 0; death by SIGKILL gives 128 + 9 = 137, also after a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace cbk::testing::reliability
