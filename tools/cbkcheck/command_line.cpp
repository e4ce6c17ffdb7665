/*
 * Turns the command line's words into one deferred piece of work (the check, the shown reply or
 * the explained look-up), settles which user it is for, and then runs it, switched to that user
 * where needed. Words are parsed in one pass, and a usage error returns before any user is looked
 * up or switched to. The work reads the parsed values by reference, so it has to run before
 * runCommandLine returns.
 */
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cbkcheck/bbs_user.h"
#include "cbkcheck/cbkcheck_commands.h"
#include "cbkcheck/installation_check.h"
#include "cbkcheck/user_access.h"

#ifndef CBKSRV_VERSION
// Has to be a string literal, since --version joins it to its neighbours at compile time.
#define CBKSRV_VERSION "unknown"
#endif

namespace cbkcheck {

namespace {

// Printed on the console for --help, and on the diagnostic output after the message of a usage
// error.
constexpr std::string_view usage =
    "Usage: cbkcheck [--program PATH] [--user NAME] [--fbb-conf FILE] [--quiet]\n"
    "       cbkcheck reply [--program PATH] [--user NAME] REQUESTFILE\n"
    "       cbkcheck explain [--program PATH] [--user NAME] CALLSIGN...\n"
    "Checks the installation that the server at PATH uses when started from the current\n"
    "folder, with the server's own readers, for the user it runs as; root checks for the\n"
    "owner of the import file or its folder, the BBS's user, unless --user names another.\n"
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
    "  --user NAME     check as the user NAME (root only): the user the BBS runs the\n"
    "                  server as, whose opens meet the files' permissions\n"
    "  --fbb-conf FILE the BBS's fbb.conf, whose server lines must declare CBKSRV\n"
    "                  (default: /etc/ax25/fbb.conf, checked when it is there and the\n"
    "                  host configuration declares no CBKSRV)\n"
    "  --quiet         print only the problems (for cron)\n"
    "  --help, --version\n";

int usageError(cbk::platform::Platform& system, const std::string& message) {
    system.writeDiagnostic("cbkcheck: " + message + "\n" + std::string(usage));
    return 2;
}

}  // namespace

int runCommandLine(cbk::platform::Platform& system, std::span<const std::string_view> words,
                   std::string_view defaultProgram) {
    std::string_view program = defaultProgram;
    std::string_view user;
    bool quiet = false;
    BbsDeclaration declaration;
    std::vector<std::string_view> rest;
    // Options are taken wherever they stand, before or after the command, and a repeated one
    // overrides the earlier. For "--program /x reply f", i moves past /x, rest becomes {reply, f},
    // and the arguments are {f}.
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
            // The bounds test comes before ++i, so words[i] stays in range. The next word is taken
            // as the value whatever it looks like, even when it starts with a dash.
            if (i + 1 == words.size()) return usageError(system, "--program needs a path");
            program = words[++i];
        } else if (word == "--user") {
            if (i + 1 == words.size()) return usageError(system, "--user needs a user name");
            user = words[++i];
        } else if (word == "--fbb-conf") {
            if (i + 1 == words.size()) return usageError(system, "--fbb-conf needs a file");
            declaration.fbbConf = words[++i];
            declaration.fbbConfNamed = true;
        } else if (word == "--quiet") {
            // Only the check is given this flag.
            quiet = true;
        } else if (word.size() > 1 && word.front() == '-' && rest.empty()) {
            // Applies only until the first plain word: after the command, an unknown word with a
            // dash is passed on as an argument. A lone "-" counts as a plain word.
            return usageError(system, "unknown option '" + std::string(word) + "'");
        } else {
            rest.push_back(word);
        }
    }
    const std::string_view command = rest.empty() ? std::string_view() : rest.front();
    // With no words left, the offset and the count stay 0; taking 1 off a size of 0 would wrap
    // round.
    const std::span<const std::string_view> arguments(rest.data() + (rest.empty() ? 0 : 1),
                                                      rest.size() - (rest.empty() ? 0 : 1));
    // Declared before the work that captures it and filled in afterwards; the check sees the final
    // value because the work is called last.
    CheckedUser checked;
    std::function<int()> work;
    if (command.empty()) {
        work = [&] { return runCheck(system, program, quiet, checked, declaration); };
    } else if (declaration.fbbConfNamed) {
        // Tested before the command's name, so this message also comes first for an unknown
        // command.
        return usageError(system, "--fbb-conf is for the check, not for " + std::string(command));
    } else if (command == "reply") {
        if (arguments.size() != 1) return usageError(system, "reply takes one request file");
        work = [&] { return runReply(system, program, arguments.front()); };
    } else if (command == "explain") {
        if (arguments.empty()) return usageError(system, "explain needs a callsign");
        work = [&] { return runExplain(system, program, arguments); };
    } else {
        return usageError(system, "unknown command '" + std::string(command) + "'");
    }
    // Root, not told whom to check for, checks for the BBS's user, found from the import
    // file's owners; anyone else checks as itself.
    checked = runningUser();
    // Stays empty unless root, with no --user, gets an identity from findBbsUser; the work then
    // runs as the current user.
    std::optional<Identity> switchTo;
    if (!user.empty()) {
        checked = {std::string(user), "access: checked for the user " + std::string(user), {}};
    } else if (::geteuid() == 0) {
        BbsUser bbs = findBbsUser(system, program);
        checked = std::move(bbs.checked);
        switchTo = bbs.identity;
    }
    // A named user goes first; switchTo is never set in that case.
    if (!user.empty()) return runAsUser(user, work);
    return switchTo ? runAsIdentity(*switchTo, work) : work();
}

}  // namespace cbkcheck
