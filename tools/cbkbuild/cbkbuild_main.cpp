/*
 * Turns the command line into one call of a command and hands back its exit status. main answers
 * --version and help itself, then looks the first word up in a table and passes the words after it
 * to the function found there. A missing or unknown command ends with status 2.
 */
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cbkbuild/cbkbuild_commands.h"

namespace {

constexpr const char* usage =
    "Usage: cbkbuild COMMAND ARGUMENTS\n"
    "Writes the files that cbksrv reads.\n"
    "\n"
    "Commands:\n"
    "  us --uls DIR|FILE.zip --root ROOT   US callbook and its index from the licence dump\n"
    "  us --records FILE --root ROOT       US callbook and its index from record lines\n"
    "  dx --book uk|italy|canada --records FILE --root ROOT\n"
    "                                      a DX book from record lines\n"
    "  dx --book canada --ised FILE|ZIP --root ROOT\n"
    "                                      the CANADA book from Canada's amateur list\n"
    "  (us and dx take --charset ascii|utf-8|latin1|cp437 and --quiet, which prints only\n"
    "  problems; ROOT may be a symbolic link, and then --keep N leaves N trees of earlier\n"
    "  builds; builds on one ROOT take turns, and --no-wait ends one that would wait)\n"
    "  users FILE --system DIR [--force]   the BBS's own INF.SYS, from a list of users\n"
    "                                      (for the sample installation and for tests)\n"
    "  whitepages FILE --system DIR [--force]\n"
    "                                      the BBS's own White Pages (wp/WP_SYS.NDX and\n"
    "                                      wp/WP.SYS), from a list of stations (for the sample\n"
    "                                      installation and for tests)\n"
    "\n"
    "cbkbuild COMMAND --help describes one command; cbkbuild --version names the version.\n";

// The name is compared whole and with its case, so "US" does not find "us".
struct Command {
    std::string_view name;
    int (*run)(cbkbuild::Arguments);
};

constexpr Command commands[] = {
    {"us", cbkbuild::runUsCommand},
    {"dx", cbkbuild::runDxCommand},
    {"users", cbkbuild::runUsersCommand},
    {"whitepages", cbkbuild::runWhitePagesCommand},
};

}  // namespace

int main(int argc, char** argv) {
    // Large buffers mapped apart and given back when freed: the sorts' runs come and go, and a
    // heap that only grows would keep the peak of each.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // The views point into argv, which lasts as long as main, so the commands can take them
    // without copies.
    std::vector<std::string_view> words(argv + 1, argv + argc);
    if (!words.empty() && words[0] == "--version") {
        std::fputs("cbkbuild " CBKSRV_VERSION "\n", stdout);
        return 0;
    }
    // Help that was asked for is output and ends with 0; a bare "cbkbuild" is a mistake, so the
    // same text goes to standard error with 2.
    if (words.empty() || words[0] == "--help" || words[0] == "-h") {
        std::fputs(usage, words.empty() ? stderr : stdout);
        return words.empty() ? 2 : 0;
    }
    for (const Command& command : commands) {
        if (words[0] == command.name) {
            // For cron: the summaries go to standard output, the problems to standard error.
            const bool quiet = std::find(words.begin(), words.end(), "--quiet") != words.end();
            // Done before the command runs, so that nothing it prints to standard output gets
            // through. The word itself stays among the arguments, and for users and whitepages it
            // has no effect here.
            if (quiet && (words[0] == "us" || words[0] == "dx") &&
                std::freopen("/dev/null", "w", stdout) == nullptr)
                return 1;
            // For "dx --book uk" the command gets "--book" and "uk".
            return command.run(cbkbuild::Arguments(words).subspan(1));
        }
    }
    std::fprintf(stderr, "cbkbuild: unknown command '%.*s'\n%s", int(words[0].size()),
                 words[0].data(), usage);
    return 2;
}
