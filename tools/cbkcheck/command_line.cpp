/*
 * Turns the command line into one of three runs: the check, `reply` or `explain`. A single pass
 * over the words picks out the options and gathers the rest, whose first word is then the command
 * and whose others are its arguments. Errors in the words end in usageError, so a command starts
 * only once its argument count is right.
 */
#include <string>
#include <vector>

#include "cbkcheck/cbkcheck_commands.h"
#include "cbkcheck/installation_check.h"

#ifndef CBKSRV_VERSION
// This must be a string literal, because the --version text joins it to its neighbours at compile
// time.
#define CBKSRV_VERSION "unknown"
#endif

namespace cbkcheck {

namespace {

constexpr std::string_view usage =
    "Usage: cbkcheck [--program PATH] [--quiet]\n"
    "       cbkcheck reply [--program PATH] REQUESTFILE\n"
    "       cbkcheck explain [--program PATH] CALLSIGN...\n"
    "Checks the installation that the server at PATH uses when started from the current\n"
    "folder, with the server's own readers.\n"
    "\n"
    "  (no command)  one line per finding (FILE[:LINE]: problem|warning: what is wrong "
    "\xe2\x80\x94\n"
    "                what to do), then what was checked and the values a run takes;\n"
    "                exit status 0 without problems, 1 with at least one\n"
    "  reply         runs the server on REQUESTFILE and prints the reply it would append\n"
    "                to the import file, which is left untouched; the run's console line\n"
    "                goes to standard error; exit status is the run's\n"
    "  explain       each callsign's look-up step by step, then its answer\n"
    "\n"
    "  --program PATH  the server (default: the installed one, else cbksrv in PATH)\n"
    "  --quiet         print only the problems (for cron)\n"
    "  --help, --version\n";

// Prints the message and the whole usage text on standard error, leaving standard output empty for
// a caller that reads it. The status 2 stays apart from the check's own 0 and 1.
int usageError(cbk::platform::Platform& system, const std::string& message) {
    system.writeDiagnostic("cbkcheck: " + message + "\n" + std::string(usage));
    return 2;
}

}  // namespace

int runCommandLine(cbk::platform::Platform& system, std::span<const std::string_view> words,
                   std::string_view defaultProgram) {
    std::string_view program = defaultProgram;
    bool quiet = false;
    std::vector<std::string_view> rest;
    // Options are recognised before and after the command. --help and --version return at once,
    // whatever words follow them.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (word == "--help" || word == "-h") {
            system.writeConsole(usage);
            return 0;
        }
        if (word == "--version") {
            system.writeConsole("cbkcheck " CBKSRV_VERSION "\n");
            return 0;
        }
        if (word == "--program") {
            // The test comes before the index moves on, so a final --program never reads past the
            // words. The next word is taken as the path even when it begins with a dash, and a
            // later --program replaces an earlier one.
            if (i + 1 == words.size()) return usageError(system, "--program needs a path");
            program = words[++i];
        } else if (word == "--quiet") {
            quiet = true;
        } else if (word.size() > 1 && word.front() == '-' && rest.empty()) {
            return usageError(system, "unknown option '" + std::string(word) + "'");
        } else {
            // A lone "-" lands here, as does an unrecognised dash word once a plain word has been
            // seen: `explain -x` passes "-x" on as a callsign, while `-x explain` is a usage
            // error.
            rest.push_back(word);
        }
    }
    if (rest.empty()) return runCheck(system, program, quiet);
    const std::string_view command = rest.front();
    // `rest` holds at least the command here, so the size less one cannot wrap; a command without
    // arguments gives an empty span.
    const std::span<const std::string_view> arguments(rest.data() + 1, rest.size() - 1);
    if (command == "reply") {
        if (arguments.size() != 1) return usageError(system, "reply takes one request file");
        return runReply(system, program, arguments.front());
    }
    if (command == "explain") {
        if (arguments.empty()) return usageError(system, "explain needs a callsign");
        return runExplain(system, program, arguments);
    }
    return usageError(system, "unknown command '" + std::string(command) + "'");
}

}  // namespace cbkcheck
