// Builds on one ROOT at once take turns: the second waits for the first, copies the tree the
// first linked, and both new books stand; a killed build frees its turn at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cbkbuild/build_child.h"
#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/root_update.h"
#include "support/fault_disk.h"
#include "support/installation.h"
#include "support/other_user.h"
#include "support/temp_folder.h"

namespace cbk::testing {
namespace {

namespace fs = std::filesystem;

// A books link `cd` to the tree made by hand, beside a tree of a build long past, and the
// record files of two books.
struct Turns : ::testing::Test {
    TempFolder folder;

    Turns() {
        folder.write("trees/books/DXBOOKS/UK.CBK", "G0ABC,hand\n");
        folder.write("trees/books/DXBOOKS/ITALY.CBK", "I0ABC,hand\n");
        folder.write("trees/books-20010101-000000/.cbkbuild-tree",
                     "cbkbuild tree 20010101-000000\nlinked\n");
        fs::create_directory_symlink("trees/books", folder / "cd");
        folder.write("uk.txt", "G4XYZ,New\n");
        folder.write("italy.txt", "I4XYZ,Nuovo\n");
    }

    fs::path trees() const { return folder / "trees"; }
    std::string root() const { return (folder / "cd").string(); }
    fs::path lockFile() const { return trees() / ".books.cbkbuild-lock"; }
    fs::path linked() const { return folder.path() / fs::read_symlink(folder / "cd"); }
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(trees()))
            names.insert(entry.path().filename().string());
        return names;
    }
    std::vector<std::string> words(const char* book, std::vector<std::string> more = {}) const {
        std::vector<std::string> all = {
            "--book", book,  "--records", (folder / (std::string(book) + ".txt")).string(),
            "--root", root()};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    // The build of `book` in this process, as the command runs it.
    static int build(const std::vector<std::string>& words) {
        const std::vector<std::string_view> arguments(words.begin(), words.end());
        return cbkbuild::runDxCommand(arguments);
    }
    // The program, as cron starts it.
    RunResult program(const char* book, std::vector<std::string> more = {}) const {
        std::vector<std::string> arguments = {"cbkbuild", "dx"};
        for (const std::string& word : words(book, more))
            arguments.push_back(word);
        return runProgram(CBKBUILD_BINARY, arguments, folder.path().string());
    }
    // The build of the UK book in a child, held once its book is written and before it is
    // renamed into place, until `go` is made.
    std::unique_ptr<Child> heldUkBuild(std::vector<std::string> more = {}) {
        const std::vector<std::string> uk = words("uk", more);
        auto child = std::make_unique<Child>(folder.path(), "uk", [this, uk] {
            FaultDisk disk;
            disk.hookAtFirst("sync", [this] { holdUntil(folder / "held", folder / "go"); });
            return build(uk);
        });
        EXPECT_TRUE(comesToHold(folder / "held", "")) << child->err();
        return child;
    }
    std::string waitingLine() const {
        return "cbkbuild: waiting for the build under way on " + root() + "\n";
    }
};

// The Canada build started while the US build was under way copied the same tree, and the
// US build's --keep then removed the Canada build's tree: now the second build waits, copies
// the tree the first one linked, and the end holds both new books in one linked tree.
TEST_F(Turns, ASecondBuildWaitsAndBothNewBooksStand) {
    auto first = heldUkBuild({"--keep", "1"});
    const fs::path before = fs::read_symlink(folder / "cd");
    Child second(folder.path(), "italy", [this] { return build(words("italy", {"--keep", "1"})); });
    ASSERT_TRUE(comesToHold(second.errFile(), waitingLine())) << second.err();
    EXPECT_EQ(fs::read_symlink(folder / "cd"), before) << "neither build has linked its tree";
    folder.write("go", "");
    ASSERT_EQ(first->wait(), 0) << first->err();
    ASSERT_EQ(second.wait(), 0) << second.err();
    EXPECT_EQ(first->err(), "");
    EXPECT_EQ(second.err(), waitingLine());

    EXPECT_EQ(readFile(linked() / "DXBOOKS/UK.CBK"), "G4XYZ,New\n");
    EXPECT_EQ(readFile(linked() / "DXBOOKS/ITALY.CBK"), "I4XYZ,Nuovo\n");
    // The first build's tree, which the second copied, went only once the second had linked
    // its own; the tree made by hand is never removed.
    EXPECT_EQ(entries(), (std::set<std::string>{".books.cbkbuild-lock", "books",
                                                linked().filename().string()}));
    EXPECT_EQ(readFile(trees() / "books/DXBOOKS/UK.CBK"), "G0ABC,hand\n");
    struct stat lock {};
    ASSERT_EQ(::lstat(lockFile().c_str(), &lock), 0);
    EXPECT_TRUE(S_ISREG(lock.st_mode));
    EXPECT_EQ(lock.st_mode & 07777, 0600u);
}

TEST_F(Turns, AKilledBuildFreesItsTurnAndLeavesTheOldTreeLinked) {
    auto killed = heldUkBuild();
    const std::set<std::string> during = entries();
    killed->kill();
    EXPECT_EQ(killed->wait(), 128 + SIGKILL);
    EXPECT_EQ(fs::read_symlink(folder / "cd"), "trees/books");
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"), "G0ABC,hand\n");

    // No wait, and the killed build's tree goes as one the link never pointed at.
    const RunResult next = program("italy", {"--no-wait"});
    ASSERT_EQ(next.exitStatus, 0) << next.diagnostics;
    EXPECT_EQ(next.diagnostics, "");
    std::string killedTree;
    for (const std::string& name : during) {
        if (name.starts_with("books-2") && name != "books-20010101-000000") killedTree = name;
    }
    ASSERT_NE(killedTree, "");
    EXPECT_NE(
        next.console.find("cbkbuild: removed the old tree " + (trees() / killedTree).string()),
        std::string::npos)
        << next.console;
    EXPECT_EQ(folder.read("cd/DXBOOKS/ITALY.CBK"), "I4XYZ,Nuovo\n");
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"), "G0ABC,hand\n");
}

// Held by another build: --no-wait ends at once and changes nothing; without it the build
// says why it waits, also with --quiet (cron mails what it prints), and goes on once the
// other is done.
TEST_F(Turns, NoWaitEndsAtOnceAndAWaitIsSaidEvenQuietly) {
    const int held = ::open(lockFile().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::set<std::string> before = entries();

    const RunResult refused = program("uk", {"--no-wait", "--quiet"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.diagnostics,
              "cbkbuild: another build is under way on " + root() + ": nothing done (--no-wait)\n");
    EXPECT_EQ(refused.console, "");
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(fs::read_symlink(folder / "cd"), "trees/books");

    const std::string binary = CBKBUILD_BINARY;
    const std::vector<std::string> arguments = [&] {
        std::vector<std::string> all = {"cbkbuild", "dx"};
        for (const std::string& word : words("uk", {"--quiet"}))
            all.push_back(word);
        return all;
    }();
    Child waiting(folder.path(), "waiting", [&] {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        return 127;
    });
    ASSERT_TRUE(comesToHold(waiting.errFile(), waitingLine())) << waiting.err();
    EXPECT_EQ(entries(), before);
    ::close(held);
    EXPECT_EQ(waiting.wait(), 0) << waiting.err();
    EXPECT_EQ(waiting.err(), waitingLine());
    EXPECT_EQ(waiting.out(), "");
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"), "G4XYZ,New\n");
}

// No other user may make a build wait, nor steer the lock's open: a lock file that is a link,
// a FIFO or another user's file is refused.
TEST_F(Turns, ALockFileThatIsNoFileOfTheBuildsUserIsRefused) {
    folder.write("secret", "root only\n");
    ::chmod((folder / "secret").c_str(), 0600);
    const auto user = otherUser();
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string line;
    } cases[] = {
        {"a link", [&] { fs::create_symlink(folder / "secret", lockFile()); },
         "cbkbuild: cannot open the lock file " + lockFile().string() +
             ": Too many levels of symbolic links\n"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockFile().c_str(), 0666), 0); },
         "cbkbuild: refusing the lock file " + lockFile().string() +
             ": it is not a regular file (remove it; the build makes its own)\n"},
        {"another user's file",
         [&] {
             folder.write("trees/.books.cbkbuild-lock", "");
             if (user) {
                 ASSERT_EQ(::chown(lockFile().c_str(), user->uid, user->gid), 0);
             }
         },
         "cbkbuild: refusing the lock file " + lockFile().string() +
             ": it belongs to user nobody, not to root, who runs the build (remove it; the "
             "build makes its own)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string_view(c.what) == "another user's file" && !user) continue;
        fs::remove(lockFile());
        c.plant();
        const std::set<std::string> before = entries();
        const RunResult result = program("uk");
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.diagnostics, c.line);
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(fs::read_symlink(folder / "cd"), "trees/books");
        EXPECT_EQ(folder.read("secret"), "root only\n");
    }
}

// A plain folder written in place takes the same turns, on a lock file in it.
TEST_F(Turns, APlainFolderTakesTheSameTurns) {
    fs::remove(folder / "cd");
    fs::create_directories(folder / "cd/DXBOOKS");
    const fs::path lock = folder / "cd" / cbkbuild::rootLockFile;
    const int held = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const RunResult refused = program("uk", {"--no-wait"});
    ::close(held);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_FALSE(folder.exists("cd/DXBOOKS/UK.CBK"));
    const RunResult built = program("uk", {"--no-wait"});
    EXPECT_EQ(built.exitStatus, 0) << built.diagnostics;
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"), "G4XYZ,New\n");
}

}  // namespace
}  // namespace cbk::testing
