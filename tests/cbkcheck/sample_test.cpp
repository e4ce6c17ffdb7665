/*
 * Runs the built cbkcheck, cbksrv and cbkbuild programs as separate processes and compares their
 * exit status, console and diagnostics with exact texts. Each test gets its own installation in a
 * temporary folder, and that folder is also the working directory of both cbkcheck and cbksrv, so
 * relative names such as "bbs/mail/mail.in" mean the same file to both. Several tests damage the
 * installation first, then hold the check's verdict against what the server really does. Where
 * both programs meet one request, cbkcheck has to go first, because a server run changes the
 * import file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/installation.h"
#include "support/sample_installation.h"
#include "support/temp_folder.h"

// cbkcheck as a sysop runs it, on the sample installation laid out as run-example lays it out.

namespace cbk::testing {
namespace {

namespace fs = std::filesystem;

const fs::path examples = fs::path(CBKSRV_SOURCE_DIR) / "examples";

// GoogleTest builds a new fixture object for every test, so a file removed or added by one test is
// never seen by another, and the tests can run in any order.
class SampleInstallation : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a half laid
    // out folder.
    void SetUp() override { ASSERT_TRUE(layOutSample(folder_.path())); }

    // Takes the arguments by value because it puts the program's own path in front of them as the
    // first argument; callers pass only what follows it.
    RunResult cbkcheck(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), CBKCHECK_BINARY);
        return runProgram(CBKCHECK_BINARY, arguments, folder_.path().string());
    }
    // Starts the program in the sample folder under the name "./cbksrv", the same string the tests
    // give to --program, so that the check and the run work from the same program path.
    RunResult cbksrv(const std::string& request) const {
        return runProgram((folder_ / "cbksrv").string(), {"./cbksrv", request},
                          folder_.path().string());
    }
    // Names are relative to the sample folder, the working directory of both programs. Returning a
    // finished list also means that a request file removed by a run cannot disturb the directory
    // walk.
    std::vector<std::string> requests() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_ / "requests"))
            names.push_back("requests/" + entry.path().filename().string());
        // A directory walk has no specified order; sorting keeps the sequence of runs, and so the
        // growth of the import file, the same every time.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder_;
};

TEST_F(SampleInstallation, ChecksClean) {
    const RunResult result = cbkcheck({"--program", "./cbksrv"});
    EXPECT_EQ(result.exitStatus, 0) << result.console;
    EXPECT_EQ(result.console.find("problem:"), std::string::npos) << result.console;
    EXPECT_EQ(result.console.find("warning:"), std::string::npos) << result.console;
    EXPECT_TRUE(result.console.ends_with("\ncbkcheck: the installation is ok\n")) << result.console;
    // The line carries two spellings of one file: the path formed from the program's name,
    // cbksrv.CFG, and in parentheses the file present in the sample, CBKSRV.CFG.
    EXPECT_NE(result.console.find("  settings file: " + (folder_ / "cbksrv.CFG").string() + " (" +
                                  (folder_ / "CBKSRV.CFG").string() + "), beside the program\n"),
              std::string::npos)
        << result.console;
    EXPECT_EQ(cbkcheck({"--program", "./cbksrv", "--quiet"}).console, "");
}

TEST_F(SampleInstallation, AProblemGivesExitStatusOne) {
    fs::remove(folder_ / "bbs/system/wp/WP_SYS.NDX");
    const RunResult result = cbkcheck({"--program", "./cbksrv", "--quiet"});
    EXPECT_EQ(result.exitStatus, 1);
    // With --quiet the problem line is the entire console, so it can be compared whole. It shows
    // the path with the backslashes the program puts in it, while the file removed above is
    // bbs/system/wp/WP_SYS.NDX on disk.
    EXPECT_EQ(result.console,
              "bbs/system/\\wp\\WP_SYS.NDX: problem: the White Pages index is not there: every "
              "run ends at its first found record with \"Cannot open "
              "bbs/system/\\wp\\WP_SYS.NDX\" \u2014 let the BBS write its White Pages, or "
              "correct the system folder\n");
}

// An import file that is no regular file ends every run with exit status 1: the check says so
// where the server would refuse it.
TEST_F(SampleInstallation, AnImportFileThatIsNoRegularFileIsAProblem) {
    const fs::path importFile = folder_ / "bbs/mail/mail.in";
    // This needs a folder in which no run has yet made the import file, since mkfifo fails when
    // the name exists. Nothing holds the other end of the FIFO, so a plain blocking open by either
    // program would hang the test.
    ASSERT_EQ(::mkfifo(importFile.c_str(), 0600), 0);
    const RunResult result = cbkcheck({"--program", "./cbksrv", "--quiet"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.console.find("problem: the import file \"bbs/mail/mail.in\" is not a regular "
                                  "file: a run ends with exit status 1"),
              std::string::npos)
        << result.console;
    // Runs the server itself, so the check's statement about exit status 1 is measured and not
    // just quoted.
    EXPECT_EQ(cbksrv("requests/1-found.txt").exitStatus, 1);
}

TEST_F(SampleInstallation, ReplyPrintsWhatTheServerAppendsAndLeavesTheImportFileAlone) {
    const fs::path importFile = folder_ / "bbs/mail/mail.in";
    // The import file is carried over from one request to the next: it is missing before the first
    // run, and later replies are compared against a file that already holds earlier answers.
    for (const std::string& request : requests()) {
        SCOPED_TRACE(request);
        const bool existed = fs::exists(importFile);
        const std::string before = readFile(importFile);
        const RunResult shown = cbkcheck({"reply", "--program", "./cbksrv", request});
        EXPECT_EQ(fs::exists(importFile), existed);
        EXPECT_EQ(readFile(importFile), before);

        const RunResult run = cbksrv(request);
        EXPECT_EQ(shown.exitStatus, run.exitStatus);
        // In reply mode standard output is reserved for the text to be appended, so what the run
        // writes to its console and its diagnostics both arrive on standard error, console part
        // first.
        EXPECT_EQ(shown.diagnostics, run.console + run.diagnostics);
        const std::string after = readFile(importFile);
        // Guards the substr below, which throws when the start lies past the end. Equal sizes get
        // through here, but then the appended part is empty and the last expectation of the loop
        // fails.
        ASSERT_GE(after.size(), before.size());
        EXPECT_EQ(shown.console, after.substr(before.size()));
        EXPECT_FALSE(shown.console.empty());
    }
}

TEST_F(SampleInstallation, ReplyTellsTheRunsConsoleLineOnStandardError) {
    fs::remove(folder_ / "bbs/system/wp/WP_SYS.NDX");
    const RunResult shown = cbkcheck({"reply", "--program", "./cbksrv", "requests/1-found.txt"});
    // A run cut short by the missing index still ends with status 0, and the message it had begun
    // is still closed with /EX; only standard error and the kept request file tell the difference.
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_EQ(shown.diagnostics, "Cannot open bbs/system/\\wp\\WP_SYS.NDX\n" +
                                     keptRequestLine("requests/1-found.txt", 1));
    EXPECT_TRUE(fs::exists(folder_ / "requests/1-found.txt"));
    EXPECT_TRUE(shown.console.ends_with("/EX\r\n")) << shown.console;
    EXPECT_FALSE(fs::exists(folder_ / "bbs/mail/mail.in"));
}

// Splits at newlines without keeping them. "a\nb" and "a\nb\n" both give "a" and "b", an empty
// line in the middle is kept as "", and empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        // Without this stop, npos + 1 would wrap to 0 and the loop would start over for ever.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// The lines of `text` that begin with one of the `starts`, in order.
std::string stepsOf(const std::string& text, std::initializer_list<std::string_view> starts) {
    std::string steps;
    for (const std::string& line : linesOf(text)) {
        for (const std::string_view start : starts) {
            if (line.starts_with(start)) {
                steps += line + "\n";
                // A line that matches two of the starts is still added once.
                break;
            }
        }
    }
    return steps;
}

TEST_F(SampleInstallation, ExplainShowsEachStepOfALookUp) {
    const RunResult result =
        cbkcheck({"explain", "--program", "./cbksrv", "K1ABC", "W9ZZZ", "KA1ZZZ", "G4XYZ"});
    ASSERT_EQ(result.exitStatus, 0) << result.diagnostics;
    const std::string& out = result.console;
    // Found, through the US index and a window of one block.
    EXPECT_NE(out.find("\nK1ABC\n  book: CALLBK\\CALLBKC.DAT under the callbook prefix (\"K\" "
                       "is not G, I or V)\n  key: \"K 1ABC\"\n  index: entry 22 \"KB3NOX\": the "
                       "key sorts before it\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  index: block 0 at offset 0 (block size 511, 45 entries)\n  window: 0 "
                       "to 511 (511 characters)\n  scan: from offset 0\n  scan: \"K "
                       "1ABC,Whitcomb,"),
              std::string::npos)
        << out;
    // The White Pages are searched with the plain callsign "K1ABC", not with the blank-filled key
    // "K 1ABC" used for the callbook.
    EXPECT_NE(out.find("  result: record found\n  home BBS of \"K1ABC \":\n  White Pages: search "
                       "key \"K1ABC\" in 11 entries\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  White Pages: record 0 holds \"K1ABC\", home BBS "
                       "\"N0BBS.#MN.USA.NOAM\"\n  answer:\n  | \n  | K1ABC    EXTRA\n"),
              std::string::npos)
        << out;
    // Missing: the scan reads on until a line sorts after the key, then the not-found text.
    EXPECT_NE(out.find("\nW9ZZZ\n"), std::string::npos);
    EXPECT_NE(out.find("  result: not found\n  answer:\n  | W9ZZZ  "), std::string::npos) << out;
    // An alias: the hop, then the target's own look-up.
    EXPECT_NE(out.find("  result: alias line, leading to \"K1ABC\"\n  alias target K1ABC:\n"),
              std::string::npos)
        << out;
    // A DX book: bisection over the whole book, no index.
    const std::size_t dx = out.find("\nG4XYZ\n");
    // G4XYZ is asked for last, so the text from its heading to the end holds its look-up alone.
    ASSERT_NE(dx, std::string::npos);
    // "  index:" is among the starts though no such line is expected: if an index were used, its
    // line would break the equality. Bisection and scan lines are left out, so their number is not
    // fixed here.
    EXPECT_EQ(stepsOf(out.substr(dx), {"  book:", "  key:", "  window:", "  index:", "  result:"}),
              "  book: DXBOOKS\\UK.CBK under the callbook prefix (the callsign begins with G)\n"
              "  key: \"G4XYZ\"\n"
              "  window: 0 to 2672 (2672 characters)\n"
              "  result: record found\n");
    EXPECT_NE(out.find("  bisection: window 0 to 2672 (2672 characters), probe at 1410 "
                       "\"G5ORV,"),
              std::string::npos)
        << out;
    // "G4XYZ" sorts before "G5ORV", so the upper bound drops from 2672 to the probe's offset,
    // 1410.
    EXPECT_NE(out.find(": the key sorts before it or equals it, high = 1410\n"), std::string::npos);
}

// As the README hooks the server into today's Linux BBS: fbb.conf declares CBKSRV by a bare
// name, and the BBS's server folder holds the program as a link to the server and, beside
// it, a link cbksrv.CFG to the settings file. Here fbb.conf names the link by its full path,
// since the server folder lies in the sample's folder.
TEST_F(SampleInstallation, TheDeclarationInFbbConfThroughTheServerFolder) {
    const fs::path folder = folder_ / "fbb/server";
    fs::create_directories(folder);
    // The link gets an absolute target, because a relative one would be resolved from fbb/server
    // and not from the working directory.
    fs::create_symlink(fs::canonical(folder_ / "cbksrv"), folder / "cbksrv");
    const std::string fbbConf = (folder_ / "fbb.conf").string();
    std::ofstream(fbbConf) << "# servers\nserver = CBKSRV " << (folder / "cbksrv").string()
                           << " Callbook look-up\n";
    const std::vector<std::string> check = {"--program", "./cbksrv", "--fbb-conf", fbbConf};
    RunResult result = cbkcheck(check);
    EXPECT_EQ(result.exitStatus, 1) << result.console;
    // The settings file is sought beside the link the BBS starts, not beside the program the link
    // points to, so the sample's own settings file does not help here.
    EXPECT_NE(result.console.find(fbbConf + ":2: problem: the BBS starts CBKSRV as " +
                                  (folder / "cbksrv").string() +
                                  ": a run looks for its settings file at " +
                                  (folder / "cbksrv.CFG").string()),
              std::string::npos)
        << result.console;

    fs::create_symlink(folder_ / "CBKSRV.CFG", folder / "cbksrv.CFG");
    result = cbkcheck(check);
    EXPECT_EQ(result.exitStatus, 0) << result.console;
    EXPECT_TRUE(result.console.ends_with("\ncbkcheck: the installation is ok\n")) << result.console;
    EXPECT_EQ(result.console.find("warning:"), std::string::npos) << result.console;
    EXPECT_NE(result.console.find("  fbb.conf: CBKSRV " + (folder / "cbksrv").string() + " (" +
                                  fbbConf + ", line 2)\n"),
              std::string::npos)
        << result.console;
    // Started so, the server finds its settings and answers.
    fs::copy_file(folder_ / "requests/1-found.txt", folder_ / "request.txt");
    // The request name is relative and resolves from the working directory, whereas the settings
    // come from beside the program path given as first argument.
    const RunResult run =
        runProgram((folder / "cbksrv").string(), {(folder / "cbksrv").string(), "request.txt"},
                   folder_.path().string());
    EXPECT_EQ(run.exitStatus, 0) << run.diagnostics;
    EXPECT_EQ(run.console + run.diagnostics, "");
    EXPECT_NE(readFile(folder_ / "bbs/mail/mail.in").find("SP K1ABC"), std::string::npos);
}

TEST_F(SampleInstallation, UsageHelpAndVersion) {
    EXPECT_EQ(cbkcheck({"--version"}).console, "cbkcheck 1.0\n");
    const RunResult help = cbkcheck({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.console.starts_with(
        "Usage: cbkcheck [--program PATH] [--user NAME] [--fbb-conf FILE] [--quiet]\n"));
    // Status 2 keeps usage errors apart from status 1, a problem found. The cases cover a missing
    // operand, an unknown command or option, an option without its value, --fbb-conf given to
    // reply, and one request too many.
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"reply"},
                                                  {"explain"},
                                                  {"frobnicate"},
                                                  {"--program"},
                                                  {"--bogus"},
                                                  {"--user"},
                                                  {"--fbb-conf"},
                                                  {"reply", "--fbb-conf", "fbb.conf", "a"},
                                                  {"reply", "a", "b"}}) {
        const RunResult result = cbkcheck(wrong);
        EXPECT_EQ(result.exitStatus, 2) << wrong.front();
        EXPECT_TRUE(result.diagnostics.starts_with("cbkcheck: ")) << result.diagnostics;
    }
    const RunResult build = runProgram(CBKBUILD_BINARY, {CBKBUILD_BINARY, "--version"}, "/");
    EXPECT_EQ(build.exitStatus, 0);
    EXPECT_EQ(build.console, "cbkbuild 1.0\n");
}

}  // namespace
}  // namespace cbk::testing
