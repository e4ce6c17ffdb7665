/*
 * Runs the server in freshly laid out installations and checks how a run starts or fails to start:
 * exit status, console text, diagnostics and the bytes of the BBS's import file. Most tests write
 * a request, change one thing in the installation and then run the server, either through the
 * Installation's own helpers or with runProgram when the program path itself matters. Failures
 * that keep the request are rows of one table, walked by a single test. No installation is shared
 * between runs that break it, so one failure cannot hide another.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/installation.h"

namespace cbk::testing {
namespace {

const std::string simpleRequest = "SP CBKSRV < K1ABC\nHelp please\n/EX\n";

TEST(StartUp, WrongArgumentCountTouchesNothing) {
    Installation installation;
    installation.writeRequest(simpleRequest);
    // The counts include the program's own name: one word and three words, where a normal run has
    // two.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {installation.path("cbksrv")},
             {installation.path("cbksrv"), installation.requestFile(), "extra"}}) {
        const RunResult result = installation.runWith(arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.console, "");
        EXPECT_EQ(result.diagnostics, "");
        EXPECT_FALSE(installation.folder().exists("bbs/mail/mail.in"));
    }
}

// Each start-up failure: its console text, its status, nothing written to the BBS, and the
// request file kept, as its last line says.
struct StartUpFailure {
    const char* name;
    // Called after the request is written and before the server runs.
    void (*breakIt)(Installation&);
    // A function rather than a string, since some texts contain paths that are known only once the
    // installation exists.
    std::string (*console)(const Installation&);
    int exitStatus;
    // True when the server writes something to the diagnostics ahead of the line about the kept
    // request.
    bool diagnostic;
};

const StartUpFailure startUpFailures[] = {
    {"no settings file", [](Installation& i) { std::filesystem::remove(i.settingsFile()); },
     [](const Installation&) {
         return std::string("cbksrv.CFG Config file cannot be opened.\n\n");
     },
     0, false},
    {"no host configuration", [](Installation& i) { std::filesystem::remove(i.hostConfigFile()); },
     [](const Installation& i) { return "Cannot open " + i.hostConfigFile(); }, 0, false},
    {"no user file", [](Installation& i) { std::filesystem::remove(i.path("bbs/system/INF.SYS")); },
     [](const Installation&) { return std::string(); }, 0, true},
    {"no texts file", [](Installation& i) { std::filesystem::remove(i.path("texts/english.txt")); },
     [](const Installation& i) { return "Cannot open " + i.path("texts/english.txt"); }, 0, false},
    {"no texts file named",
     [](Installation& i) {
         // Four lines only: the list of texts files, which would start on the fifth line, is
         // empty.
         i.write("CBKSRV.CFG",
                 i.hostConfigFile() + "\n" + i.cdRoot() + "\n" + i.helpFile() + "\n10\n");
     },
     [](const Installation& i) {
         // The message spells the name cbksrv.CFG, although the file was written as CBKSRV.CFG.
         return "No texts file is named in " + i.path("cbksrv.CFG") + "\n";
     },
     0, false},
    {"no folder for the import file",
     [](Installation& i) { std::filesystem::remove_all(i.path("bbs/mail")); },
     [](const Installation&) { return std::string(); }, 1, true},
};

TEST(StartUp, EachFailureEndsTheRunWithItsConsoleTextAndStatus) {
    for (const StartUpFailure& failure : startUpFailures) {
        SCOPED_TRACE(failure.name);
        // A new installation for each row, because breakIt removes or rewrites files that the next
        // row needs.
        Installation installation;
        installation.writeRequest(simpleRequest);
        failure.breakIt(installation);
        const RunResult result = installation.run();
        EXPECT_EQ(result.exitStatus, failure.exitStatus);
        EXPECT_EQ(result.console, failure.console(installation));
        const std::string kept = keptRequestLine(installation.requestFile(), 0);
        EXPECT_TRUE(result.diagnostics.ends_with(kept)) << result.diagnostics;
        // The kept line is already known to end the diagnostics, so a greater length means that
        // other text comes before it.
        EXPECT_EQ(result.diagnostics.size() > kept.size(), failure.diagnostic)
            << result.diagnostics;
        // Also empty when the import file does not exist, as in the row that removes its folder.
        EXPECT_EQ(installation.importBytes(), "");
        EXPECT_TRUE(installation.folder().exists("request.txt"));
    }
}

// No request is written here. The import file's existence is checked apart from its bytes, since a
// missing file would read as empty too.
TEST(StartUp, MissingRequestFileCreatesTheImportFileAndEndsWithStatusOne) {
    Installation installation;
    const RunResult result = installation.run();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.console, "");
    EXPECT_NE(result.diagnostics.find("request file"), std::string::npos);
    EXPECT_TRUE(installation.folder().exists("bbs/mail/mail.in"));
    EXPECT_EQ(installation.importBytes(), "");
}

TEST(StartUp, SettingsFileIsFoundInTheCurrentDirectoryWhenNotBesideTheProgram) {
    Installation installation;
    installation.writeRequest(simpleRequest);
    std::filesystem::create_directories(installation.path("bin"));
    // The link gives the program a path in bin, where no settings file lies, while the run's
    // working directory is the installation's root, which has one.
    std::filesystem::create_symlink(CBKSRV_BINARY, installation.path("bin/cbksrv"));
    const RunResult result = runProgram(
        installation.path("bin/cbksrv"),
        {installation.path("bin/cbksrv"), installation.requestFile()}, installation.path(""));
    EXPECT_EQ(result.exitStatus, 0) << result.console << result.diagnostics;
    // The end line of a reply in the import file shows that the settings were found and the
    // request was answered.
    EXPECT_NE(installation.importBytes().find("/EX\r\n"), std::string::npos);
}

TEST(StartUp, ProgramPathWithADotCutsTheSettingsPathThere) {
    Installation installation;
    installation.writeRequest(simpleRequest);
    std::filesystem::create_directories(installation.path("v1.2"));
    std::filesystem::create_symlink(CBKSRV_BINARY, installation.path("v1.2/cbksrv"));
    // The first "." lies in the folder name: the settings file is looked for as ".../v1.CFG".
    installation.write("v1.CFG", installation.standardSettings());
    // The program's own name is given as the relative "v1.2/cbksrv". Cut at its first "." it
    // leaves "v1", and with ".CFG" added that names the file written above, seen from the working
    // directory.
    const RunResult result =
        runProgram(installation.path("v1.2/cbksrv"), {"v1.2/cbksrv", installation.requestFile()},
                   installation.path(""));
    EXPECT_EQ(result.exitStatus, 0) << result.console << result.diagnostics;
    EXPECT_NE(installation.importBytes().find("/EX\r\n"), std::string::npos);
}

TEST(StartUp, OverLongPathIsRefusedWholeNotCut) {
    Installation installation;
    installation.writeRequest(simpleRequest);
    // The folder name and "/server.cfg" alone make 70 + 11 = 81 characters, so the path passes 80
    // however short the temporary folder's own path is.
    const std::string longPath = installation.path(std::string(70, 'h') + "/server.cfg");
    installation.write("CBKSRV.CFG", longPath + "\n" + installation.cdRoot() + "\n" +
                                         installation.helpFile() + "\n10\n" +
                                         installation.path("texts/english.txt") + "\n");
    const RunResult result = installation.run();
    EXPECT_EQ(result.exitStatus, 0);
    // The settings line is read in pieces of 80 bytes: the value is its first 80 characters.
    EXPECT_EQ(result.console, "Cannot open " + longPath.substr(0, 80));
}

}  // namespace
}  // namespace cbk::testing
