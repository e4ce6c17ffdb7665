// The trees a build through a link leaves beside it: `cbkbuild --keep`, run as the program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cbkbuild/root_update.h"
#include "support/installation.h"
#include "support/temp_folder.h"

namespace cbk::testing {
namespace {

namespace fs = std::filesystem;

// Trees of builds long past, so that every build of the tests is newer, whatever today is.
const char* const oldStamps[] = {"20010101-000000", "20020101-000000", "20030101-000000"};

struct Trees {
    TempFolder folder;

    fs::path trees() const { return folder / "trees"; }
    fs::path stampedTree(const char* stamp) const {
        return trees() / cbkbuild::stampedTreeName("books", stamp, 0);
    }

    // The tree made by hand, three trees of earlier builds with the link at the newest, and
    // folders that are no trees of this link: a stamped name without a stamp, a link with a
    // stamped name, a stamped tree of another name.
    Trees() {
        folder.write("trees/books/DXBOOKS/UK.CBK", "G0ABC,hand\n");
        for (const char* stamp : oldStamps) {
            const fs::path tree = stampedTree(stamp);
            folder.write(fs::relative(tree / "DXBOOKS/UK.CBK", folder.path()).string(),
                         "G0ABC," + std::string(stamp) + "\n");
            folder.write(fs::relative(tree / cbkbuild::treeStampFile, folder.path()).string(),
                         std::string(cbkbuild::treeStampLine) + stamp + "\n" +
                             std::string(cbkbuild::treeLinkedLine));
        }
        fs::create_directories(trees() / "books-20000101-000000/DXBOOKS");
        fs::create_directory_symlink("books", trees() / "books-20000102-000000");
        folder.write("trees/other-20000103-000000/.cbkbuild-tree", "cbkbuild tree\n");
        fs::create_directory_symlink(fs::path("trees") / stampedTree(oldStamps[2]).filename(),
                                     folder / "cd");
        folder.write("records.txt", "G4XYZ,New\n");
    }

    RunResult build(const std::vector<std::string>& options = {},
                    std::string_view records = "records.txt") {
        std::vector<std::string> arguments = {"cbkbuild",  "dx",
                                              "--book",    "uk",
                                              "--records", (folder / records).string(),
                                              "--root",    (folder / "cd").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runProgram(CBKBUILD_BINARY, arguments, folder.path().string());
    }

    // The trees' folder without the builds' lock file, which stays once made.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(trees()))
            names.insert(entry.path().filename().string());
        names.erase(lockFile().filename().string());
        return names;
    }
    fs::path lockFile() const { return trees() / ".books.cbkbuild-lock"; }
    fs::path current() const { return trees() / fs::read_symlink(folder / "cd").filename(); }

    // What the build prints when it has written the book and pointed the link at `tree`.
    std::string builtInto(const fs::path& tree) const {
        return "cbkbuild: 1 records read, 1 written to " + (tree / "DXBOOKS/UK.CBK").string() +
               ", 0 duplicates left out\n"
               "cbkbuild: " +
               (folder / "cd").string() + " now points to " + tree.string() +
               " (before: " + stampedTree(oldStamps[2]).string() + ")\n";
    }
    std::string removed(const char* stamp) const {
        return "cbkbuild: removed the old tree " + stampedTree(stamp).string() + "\n";
    }
};

struct KeepTrees : ::testing::Test, Trees {};

const std::set<std::string> notTrees = {"books", "books-20000101-000000", "books-20000102-000000",
                                        "other-20000103-000000"};

std::set<std::string> with(std::set<std::string> names, const std::vector<fs::path>& more) {
    for (const fs::path& path : more)
        names.insert(path.filename().string());
    return names;
}

TEST_F(KeepTrees, TheCurrentTreeAndTheOneBeforeItStayByDefault) {
    const RunResult result = build();
    ASSERT_EQ(result.exitStatus, 0) << result.diagnostics;
    EXPECT_EQ(result.diagnostics, "");
    const fs::path tree = current();
    EXPECT_EQ(result.console, builtInto(tree) + removed(oldStamps[1]) + removed(oldStamps[0]));
    EXPECT_EQ(entries(), with(notTrees, {tree, stampedTree(oldStamps[2])}));
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"), "G4XYZ,New\n");
    EXPECT_EQ(readFile(stampedTree(oldStamps[2]) / "DXBOOKS/UK.CBK"), "G0ABC,20030101-000000\n");
    EXPECT_EQ(readFile(trees() / "books/DXBOOKS/UK.CBK"), "G0ABC,hand\n");
    // The new tree carries its own stamp, so that a later build counts it.
    const std::string stamp = readFile(tree / cbkbuild::treeStampFile);
    EXPECT_TRUE(stamp.starts_with(cbkbuild::treeStampLine)) << stamp;
    EXPECT_TRUE(stamp.ends_with(cbkbuild::treeLinkedLine)) << stamp;
}

// A build that was killed leaves a tree the link never pointed at: it takes no place among those
// kept, and goes.
TEST_F(KeepTrees, ATreeOfAKilledBuildGoes) {
    const fs::path killed = stampedTree("20040101-000000");
    folder.write(fs::relative(killed / cbkbuild::treeStampFile, folder.path()).string(),
                 std::string(cbkbuild::treeStampLine) + "20040101-000000\n");
    const RunResult result = build();
    ASSERT_EQ(result.exitStatus, 0) << result.diagnostics;
    const fs::path tree = current();
    EXPECT_EQ(result.console, builtInto(tree) + "cbkbuild: removed the old tree " +
                                  killed.string() + "\n" + removed(oldStamps[1]) +
                                  removed(oldStamps[0]));
    EXPECT_EQ(entries(), with(notTrees, {tree, stampedTree(oldStamps[2])}));
}

TEST_F(KeepTrees, KeepCountsTheCurrentTree) {
    const struct {
        std::string keep;
        std::vector<const char*> left;  // of the old stamps
    } cases[] = {
        {"1", {}},
        {"3", {oldStamps[1], oldStamps[2]}},
        {"9", {oldStamps[0], oldStamps[1], oldStamps[2]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        Trees fresh;
        const RunResult result = fresh.build({"--keep", c.keep});
        ASSERT_EQ(result.exitStatus, 0) << result.diagnostics;
        std::vector<fs::path> left = {fresh.current()};
        for (const char* stamp : c.left)
            left.push_back(fresh.stampedTree(stamp));
        EXPECT_EQ(fresh.entries(), with(notTrees, left));
    }
}

// A tree whose stamp another build holds locked is being written: it stays whatever its age.
TEST_F(KeepTrees, ALockedTreeStays) {
    const fs::path locked = stampedTree(oldStamps[0]);
    const int stamp = ::open((locked / cbkbuild::treeStampFile).c_str(), O_RDONLY);
    ASSERT_GE(stamp, 0);
    ASSERT_EQ(::flock(stamp, LOCK_EX), 0);
    const RunResult result = build({"--keep", "1"});
    ::close(stamp);
    ASSERT_EQ(result.exitStatus, 0) << result.diagnostics;
    const fs::path tree = current();
    EXPECT_EQ(result.console, builtInto(tree) + removed(oldStamps[2]) + removed(oldStamps[1]) +
                                  "cbkbuild: " + locked.string() +
                                  " is in use by another build: left as it is\n");
    EXPECT_EQ(entries(), with(notTrees, {tree, locked}));
}

TEST_F(KeepTrees, AFailedBuildKeepsTheLinkAndEveryTree) {
    const std::set<std::string> before = entries();
    folder.write("bad.txt", "G4XYZ\n");
    const RunResult result = build({"--keep", "1"}, "bad.txt");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(fs::read_symlink(folder / "cd"),
              fs::path("trees") / stampedTree(oldStamps[2]).filename());
    EXPECT_EQ(entries(), before);
}

TEST_F(KeepTrees, KeepTakesACountFromOne) {
    const std::set<std::string> before = entries();
    for (const std::string keep : {"0", "-1", "two", "2x", ""}) {
        SCOPED_TRACE(keep);
        const RunResult result = build({"--keep", keep});
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.diagnostics,
                  "cbkbuild: --keep takes a number of trees from 1, not '" + keep + "'\n");
        EXPECT_EQ(entries(), before);
    }
}

// With a plain folder as ROOT there are no trees; the book is written in place.
TEST_F(KeepTrees, APlainFolderIsWrittenInPlace) {
    fs::remove(folder / "cd");
    fs::create_directory(folder / "cd");
    const std::set<std::string> before = entries();
    const RunResult result = build({"--keep", "1"});
    ASSERT_EQ(result.exitStatus, 0) << result.diagnostics;
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"), "G4XYZ,New\n");
    EXPECT_EQ(entries(), before);
}

// A ROOT that is not there yet, as the package's books path before the first build, is made
// a link to that build's tree beside it, so that the next build swaps a whole tree and
// `--keep` has trees to keep; a trailing separator names the same link.
TEST_F(KeepTrees, AMissingRootIsMadeALinkToTheFirstTree) {
    const fs::path books = folder / "state/books";
    const auto buildInto = [&](const std::string& root) {
        return runProgram(CBKBUILD_BINARY,
                          {"cbkbuild", "dx", "--book", "uk", "--records",
                           (folder / "records.txt").string(), "--root", root},
                          folder.path().string());
    };
    const RunResult first = buildInto(books.string() + "/");
    ASSERT_EQ(first.exitStatus, 0) << first.diagnostics;
    ASSERT_TRUE(fs::is_symlink(books));
    const fs::path target = fs::read_symlink(books);
    EXPECT_TRUE(target.is_relative()) << target;
    EXPECT_TRUE(target.string().starts_with("books-")) << target;
    const fs::path tree = folder / "state" / target;
    EXPECT_TRUE(fs::is_regular_file(tree / cbkbuild::treeStampFile));
    EXPECT_EQ(folder.read("state/books/DXBOOKS/UK.CBK"), "G4XYZ,New\n");
    EXPECT_EQ(first.console, "cbkbuild: 1 records read, 1 written to " +
                                 (tree / "DXBOOKS/UK.CBK").string() +
                                 ", 0 duplicates left out\n"
                                 "cbkbuild: " +
                                 books.string() + " is made a link to " + tree.string() + "\n");

    folder.write("records.txt", "G4XYZ,Newer\n");
    const RunResult second = buildInto(books.string());
    ASSERT_EQ(second.exitStatus, 0) << second.diagnostics;
    EXPECT_NE(fs::read_symlink(books), target);
    EXPECT_EQ(folder.read("state/books/DXBOOKS/UK.CBK"), "G4XYZ,Newer\n");
    EXPECT_TRUE(fs::is_directory(tree)) << "the tree before the current one is kept";
}

}  // namespace
}  // namespace cbk::testing
