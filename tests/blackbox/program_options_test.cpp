#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server/program_options.h"
#include "support/installation.h"
#include "support/temp_folder.h"

// `cbksrv --help` and `cbksrv --version`, and a request file of either name.

namespace cbk::testing {
namespace {

struct ProgramOption {
    const char* argument;
    std::string console;
};

const ProgramOption programOptions[] = {
    {"--help", std::string(serverUsage)},
    {"--version", "cbksrv " CBKSRV_VERSION "\n"},
};

// Answered before anything is read: in a folder without settings, BBS or import file, and
// with no file left behind.
TEST(ProgramOptions, HelpAndVersionPrintTheirTextAndEndWithStatusZero) {
    TempFolder empty;
    for (const ProgramOption& option : programOptions) {
        SCOPED_TRACE(option.argument);
        const RunResult result =
            runProgram(CBKSRV_BINARY, {"cbksrv", option.argument}, empty.path().string());
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.console, option.console);
        EXPECT_EQ(result.diagnostics, "");
        EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
    }
}

TEST(ProgramOptions, UsageNamesTheArgumentAndTheManualPage) {
    EXPECT_TRUE(serverUsage.starts_with("Usage: cbksrv REQUESTFILE\n"));
    EXPECT_NE(serverUsage.find("cbksrv(8)"), std::string_view::npos);
}

// A file of that name in the current folder is a request file like any other: the run answers
// it, erases it and prints nothing.
TEST(ProgramOptions, ARequestFileOfThatNameIsAnswered) {
    for (const ProgramOption& option : programOptions) {
        SCOPED_TRACE(option.argument);
        Installation installation;
        installation.write(option.argument, "SP CBKSRV < K1ABC\nHelp please\n/EX\n");
        const RunResult result =
            installation.runWith({installation.path("cbksrv"), option.argument});
        EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
        EXPECT_EQ(result.console, "");
        EXPECT_EQ(result.diagnostics, "");
        const std::string import = installation.importBytes();
        EXPECT_TRUE(import.starts_with("#\r\nSP K1ABC < N0BBS\r\n")) << import;
        EXPECT_TRUE(import.ends_with("\r\n/EX\r\n")) << import;
        EXPECT_FALSE(installation.folder().exists(option.argument));
    }
}

// Only as the one argument: with another beside it the count is wrong, and the run ends at
// once, silently, as for any wrong count.
TEST(ProgramOptions, BesideAnotherArgumentTheyAreAWrongArgumentCount) {
    Installation installation;
    for (const ProgramOption& option : programOptions) {
        SCOPED_TRACE(option.argument);
        const RunResult result =
            installation.runWith({installation.path("cbksrv"), option.argument, "extra"});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.console, "");
        EXPECT_EQ(result.diagnostics, "");
        EXPECT_FALSE(installation.folder().exists("bbs/mail/mail.in"));
    }
}

}  // namespace
}  // namespace cbk::testing
