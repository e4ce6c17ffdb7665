#include <gtest/gtest.h>

#include <filesystem>

#include "blackbox/reply_format.h"
#include "support/installation.h"

namespace cbk::testing {
namespace {

// What a run leaves of its request file: the BBS leaves the file to its server, which erases
// it once everything in it has its reply; a run that ended early keeps it for the sysop.
struct RequestFileCase {
    const char* name;
    std::string request;
    void (*breakIt)(Installation&);
    int exitStatus;
    int answered;  // -1: the file is erased
};

void nothingBroken(Installation&) {}

const RequestFileCase requestFileCases[] = {
    {"one message answered", "SP CBKSRV < K1ABC\nHelp\n/EX\n", nothingBroken, 0, -1},
    {"two messages, the last without /EX",
     "SP CBKSRV < K1ABC\nHelp\n/EX\nSP CBKSRV < DL1XYZ\nHelp\n", nothingBroken, 0, -1},
    {"nothing to answer", "Not a header\nHelp\n", nothingBroken, 0, -1},
    {"an empty file", "", nothingBroken, 0, -1},
    {"a refused sender is passed over", "SP CBKSRV < K1ABC\nHelp\n/EX\nSP CBKSRV < K1/ABC\nHelp\n",
     nothingBroken, 0, -1},
    {"the import file cannot be opened", "SP CBKSRV < K1ABC\nHelp\n/EX\n",
     [](Installation& i) { std::filesystem::remove_all(i.path("bbs/mail")); }, 1, 0},
    {"a start-up file is missing", "SP CBKSRV < K1ABC\nHelp\n/EX\n",
     [](Installation& i) { std::filesystem::remove(i.path("texts/english.txt")); }, 0, 0},
    {"a missing callbook ends the run in the second message",
     "SP CBKSRV < K1ABC\nHelp\n/EX\nSP CBKSRV < K1ABC\nG4ABC\n/EX\nSP CBKSRV < K1ABC\nHelp\n/EX\n",
     [](Installation& i) {
         i.writeEmptyBooks();
         std::filesystem::remove(i.path("cd/DXBOOKS/UK.CBK"));
     },
     0, 2},
};

TEST(RequestFile, IsErasedWhenAnsweredAndKeptWhenTheRunEndsEarly) {
    for (const RequestFileCase& test : requestFileCases) {
        SCOPED_TRACE(test.name);
        Installation installation;
        installation.writeRequest(test.request);
        test.breakIt(installation);
        const RunResult result = installation.run();
        EXPECT_EQ(result.exitStatus, test.exitStatus);
        const bool kept = test.answered >= 0;
        EXPECT_EQ(installation.folder().exists("request.txt"), kept);
        if (kept) {
            EXPECT_EQ(readFile(installation.requestFile()), test.request);
            EXPECT_TRUE(result.diagnostics.ends_with(
                keptRequestLine(installation.requestFile(), test.answered)))
                << result.diagnostics;
        } else {
            EXPECT_EQ(result.diagnostics.find("kept"), std::string::npos) << result.diagnostics;
        }
    }
}

// The file is erased by the name it was given: a link is removed, not the file it leads to.
TEST(RequestFile, GivenThroughALinkTheLinkIsErased) {
    Installation installation;
    installation.write("spool/message", "SP CBKSRV < K1ABC\nHelp\n/EX\n");
    std::filesystem::create_symlink(installation.path("spool/message"),
                                    installation.path("request.txt"));
    const RunResult result = installation.run();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.diagnostics, "");
    EXPECT_FALSE(std::filesystem::is_symlink(installation.path("request.txt")));
    EXPECT_TRUE(installation.folder().exists("spool/message"));
    EXPECT_EQ(installation.importBytes(), crlf(ReplyHead{}.text() + helpText + "/EX\n"));
}

// A request file that is one of the files the run uses (named by mistake, or through a link or
// a second name) is kept, with a line that says which: the erase would take it away. Those the
// run reads are known by their descriptors (the texts file, a book looked up), the others by
// their paths.
TEST(RequestFile, OneOfTheRunsOwnFilesIsNeverErased) {
    struct Case {
        const char* name;
        const char* file;  // within the installation
        const char* what;
        bool lookUpInIt;  // the request looks a callsign up in the UK book
    };
    const Case cases[] = {
        {"the settings file", "CBKSRV.CFG", "the settings file", false},
        {"the host configuration", "bbs/system/server.cfg", "the host configuration", false},
        {"INF.SYS", "bbs/system/INF.SYS", "the user file", false},
        {"the texts file", "texts/english.txt", "the texts file", false},
        {"another language's texts file", "texts/german.txt", "a texts file", false},
        {"the help file", "help.txt", "the help file", false},
        {"a book the run did not open", "cd/DXBOOKS/ITALY.CBK", "a callbook", false},
        {"a book the run looked up", "cd/DXBOOKS/UK.CBK", "a callbook", true},
        {"the US index", "cd/CALLBK/callbkc.idx", "the US callbook's index", false},
        {"the White Pages index", "bbs/system/wp/WP_SYS.NDX", "the White Pages index", false},
        {"the White Pages record file", "bbs/system/wp/WP.SYS", "the White Pages record file",
         false},
    };
    enum class Name { itself, symbolicLink, hardLink };
    for (const Case& test : cases) {
        for (const Name name : {Name::itself, Name::symbolicLink, Name::hardLink}) {
            SCOPED_TRACE(std::string(test.name) + (name == Name::itself         ? ""
                                                   : name == Name::symbolicLink ? " (link)"
                                                                                : " (hard link)"));
            Installation installation;
            installation.writeEmptyBooks();
            installation.writeWhitePages({{"K1ABC", "N0BBS"}});
            const std::string file = installation.path(test.file);
            const std::string before = readFile(file);
            std::string request = file;
            if (name != Name::itself) {
                request = installation.path("request.txt");
                if (name == Name::symbolicLink) {
                    std::filesystem::create_symlink(file, request);
                } else {
                    std::filesystem::create_hard_link(file, request);
                }
            }
            if (test.lookUpInIt) {
                // The book's only line is a message: the run walks it, and looks G4ABC up in it.
                installation.write(test.file, "SP CBKSRV < K1ABC\nG4ABC\n/EX\n");
            }
            const RunResult result = installation.runWith({"./cbksrv", request});
            EXPECT_EQ(result.exitStatus, 0);
            EXPECT_EQ(result.diagnostics,
                      "cbksrv: kept the request file " + request + ": it is " + test.what + "\n");
            EXPECT_TRUE(std::filesystem::exists(request));
            EXPECT_TRUE(std::filesystem::exists(file));
            if (!test.lookUpInIt) {
                EXPECT_EQ(readFile(file), before);
            } else {
                EXPECT_EQ(installation.importBytes(),
                          crlf(ReplyHead{}.text() + notFoundAnswers({"G4ABC"}) + "/EX\n"));
            }
        }
    }
}

// A request file that is the import file is not walked at all: the walk would read the
// replies it appends.
TEST(RequestFile, TheImportFileIsNotWalked) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "through a link" : "by its name");
        Installation installation;
        const std::string held = "SP CBKSRV < K1ABC\r\nHelp\r\n/EX\r\n";
        installation.write("bbs/mail/mail.in", held);
        std::string request = installation.importFile();
        if (link) {
            request = installation.path("request.txt");
            std::filesystem::create_symlink(installation.importFile(), request);
        }
        const RunResult result = installation.runWith({"./cbksrv", request});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.diagnostics, "cbksrv: cannot answer the request file " + request +
                                          ": it is the import file\n");
        EXPECT_EQ(installation.importBytes(), held);
        EXPECT_TRUE(std::filesystem::exists(request));
    }
}

}  // namespace
}  // namespace cbk::testing
