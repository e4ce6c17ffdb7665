/*
 * Runs the example script as a child process and checks its exit status, its output and what it
 * leaves on disk. Both tests go through runExample, which passes the built binaries in the
 * environment and hands back the run's result. The first has the script lay out a folder, compares
 * it with the source tree's sample requests and then runs cbkcheck inside it. The second passes
 * arguments that must be refused and checks that the disk is unchanged. Each test has its own
 * temporary folder, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/installation.h"
#include "support/temp_folder.h"

// examples/run-example as a newcomer runs it, keeping the installation it lays out.

namespace cbk::testing {
namespace {

namespace fs = std::filesystem;

RunResult runExample(const std::vector<std::string>& arguments) {
    // The first word is the program's own name. env takes the NAME=value words after it as
    // variables and runs the first word without "=", here bash, with the rest as its arguments.
    std::vector<std::string> words = {"env", std::string("CBKSRV=") + CBKSRV_BINARY,
                                      std::string("CBKBUILD=") + CBKBUILD_BINARY, "bash",
                                      std::string(CBKSRV_SOURCE_DIR) + "/examples/run-example"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram("/usr/bin/env", words, "/");
}

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST(RunExample, KeepLeavesTheInstallationItMadeReadyToCheck) {
    TempFolder root;
    const fs::path kept = root / "sample";
    const RunResult result = runExample({"--keep", kept.string()});
    // Fatal, because everything below reads the folder that a successful run lays out.
    ASSERT_EQ(result.exitStatus, 0) << result.diagnostics;
    EXPECT_TRUE(result.console.ends_with("The installation is kept in " + kept.string() +
                                         "; check it there with:\n    cd " + kept.string() +
                                         " && cbkcheck --program ./cbksrv\n"))
        << result.console;
    for (const char* part : {"CBKSRV.CFG", "cbksrv", "bbs/system/INF.SYS", "cd/CALLBK/CALLBKC.DAT",
                             "requests", "texts/english.txt"}) {
        EXPECT_TRUE(fs::exists(kept / part)) << part;
    }
    // The server had each request in a temporary file, and erased it; the samples stay.
    EXPECT_TRUE(fs::is_empty(kept / "bbs/tmp"));
    std::vector<std::string> samples, keptRequests;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(CBKSRV_SOURCE_DIR) / "examples/requests"))
        samples.push_back(entry.path().filename().string());
    for (const fs::directory_entry& entry : fs::directory_iterator(kept / "requests"))
        keptRequests.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no set order, so both lists are sorted before they
    // are compared.
    std::sort(samples.begin(), samples.end());
    std::sort(keptRequests.begin(), keptRequests.end());
    EXPECT_EQ(keptRequests, samples);
    // The replies it printed are those the import file holds.
    const std::string import = readFile(kept / "bbs/mail/mail.in");
    // An empty string is found in any text, so the search below would prove nothing without this.
    ASSERT_FALSE(import.empty());
    EXPECT_NE(result.console.find(withoutCarriageReturns(import)), std::string::npos);

    const RunResult check =
        runProgram(CBKCHECK_BINARY, {"cbkcheck", "--program", "./cbksrv"}, kept.string());
    EXPECT_EQ(check.exitStatus, 0) << check.console;
    EXPECT_TRUE(check.console.ends_with("cbkcheck: the installation is ok\n")) << check.console;
}

// Each refusal ends the script before it writes anything, with status 2 and one line.
TEST(RunExample, KeepRefusesAFolderItCannotUse) {
    TempFolder root;
    root.write("used/mail", "a sysop's file\n");
    struct Refusal {
        std::vector<std::string> arguments;
        std::string diagnostic;
    };
    const std::string used = (root / "used").string();
    // Not created here, so the check after the loop can tell whether the script made it.
    const std::string dotted = (root / "v1.2").string();
    const Refusal refusals[] = {
        {{"--keep", used},
         "run-example: " + used + " is not empty: give a new or empty folder to --keep\n"},
        {{"--keep", dotted},
         "run-example: the server finds its settings by cutting its path at the first '.', so " +
             dotted + " must hold none\n"},
        {{"--keep"}, "run-example: usage: run-example [--keep DIR]\n"},
        {{"--kept", used},
         "run-example: unknown argument '--kept'; usage: run-example [--keep DIR]\n"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.arguments.front());
        const RunResult result = runExample(refusal.arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.console, "");
        EXPECT_EQ(result.diagnostics, refusal.diagnostic);
    }
    EXPECT_EQ(root.read("used/mail"), "a sysop's file\n");
    EXPECT_FALSE(fs::exists(dotted));
    // A default-constructed directory_iterator is the end, so the distance counts the entries:
    // still just "mail", with nothing added beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "used"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace cbk::testing
