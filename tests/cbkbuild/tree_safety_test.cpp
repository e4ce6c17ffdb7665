// What a build does where others may act between two of its steps: it works on the trees by
// descriptor, so that a new tree renamed away and replaced by a link steers nothing outside;
// as root it refuses trees in a folder another user may write; a stamp another user holds
// does not hold it for long; and a failure of any of its disk calls leaves the old books and
// the link as they were, or the new tree linked and said what failed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/command_run.h"
#include "cbkbuild/root_update.h"
#include "support/fault_disk.h"
#include "support/installation.h"
#include "support/other_user.h"
#include "support/temp_folder.h"

namespace cbk::testing {
namespace {

namespace fs = std::filesystem;
using cbkbuild::testing::CommandResult;

struct Status {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool operator==(const Status&) const = default;
};

Status statusOf(const fs::path& path) {
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0) return {};
    return {mode_t(s.st_mode & 07777), s.st_uid, s.st_gid};
}

// Every entry below `folder` with its bytes (a folder's "/", a link's text), its mode and
// owner: what a build must leave as it was.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const Status s = statusOf(path);
        std::string what = std::to_string(s.mode) + " " + std::to_string(s.owner) + ":" +
                           std::to_string(s.group) + " ";
        if (it->is_symlink()) {
            what += "-> " + fs::read_symlink(path).string();
            it.disable_recursion_pending();
        } else if (it->is_directory()) {
            what += "/";
        } else {
            what += readFile(path);
        }
        entries[fs::relative(path, folder).string()] = what;
    }
    return entries;
}

// An installation's books: the link `cd` in `bbs` to the tree made by hand beside it, which
// holds a UK book and a US book with its index, and the tree of a build long past.
struct Books {
    TempFolder folder;

    Books() {
        folder.write("bbs/books/DXBOOKS/UK.CBK", "G0ABC,hand\n");
        folder.write("bbs/books/CALLBK/CALLBKC.DAT", "K 1ABC,hand\n");
        folder.write("bbs/books/CALLBK/callbkc.idx", "hand's index\n");
        folder.write("bbs/books-20010101-000000/.cbkbuild-tree",
                     "cbkbuild tree 20010101-000000\nlinked\n");
        fs::create_directory_symlink("books", folder / "bbs/cd");
        folder.write("uk.txt", "G4XYZ,New\n");
        folder.write("us.txt", "K1XYZ,New\n");
    }

    fs::path bbs() const { return folder / "bbs"; }
    std::string root() const { return (folder / "bbs/cd").string(); }
    fs::path linked() const { return bbs() / fs::read_symlink(folder / "bbs/cd"); }
    // The tree a build is making: a stamped folder that is none of the fixture's.
    fs::path newTree() const {
        for (const auto& entry : fs::directory_iterator(bbs())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("books-2") && name != "books-20010101-000000" &&
                !entry.is_symlink())
                return entry.path();
        }
        return {};
    }
    std::vector<std::string> words(const std::string& command) const {
        if (command == "us")
            return {"--records", (folder / "us.txt").string(), "--root", root(), "--keep", "1"};
        return {"--book", "uk",   "--records", (folder / "uk.txt").string(),
                "--root", root(), "--keep",    "1"};
    }
    CommandResult build(const std::string& command) const {
        return cbkbuild::testing::runCommand(
            command == "us" ? cbkbuild::runUsCommand : cbkbuild::runDxCommand, words(command));
    }
    // The build's own status in this process, its output left to the test's.
    int buildHere(const std::string& command) const {
        const std::vector<std::string> all = words(command);
        const std::vector<std::string_view> arguments(all.begin(), all.end());
        return (command == "us" ? cbkbuild::runUsCommand : cbkbuild::runDxCommand)(arguments);
    }
};

// Everything but the builds' lock file, which stays once made.
std::map<std::string, std::string> withoutLock(std::map<std::string, std::string> entries) {
    entries.erase("bbs/.books.cbkbuild-lock");
    return entries;
}

std::size_t linesOf(const std::string& text) {
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

// For each N, the Nth disk call of a build fails. Up to the link's swap: status 1, one line,
// and the installation as it was (no new tree, no temporary file); after it: the new tree
// linked, and a line that says what could not be done.
TEST(FaultSweep, AFailedCallLeavesTheOldBooksOrTheNewOnesLinked) {
    for (const std::string command : {"dx", "us"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> calls;
        {
            Books dry;
            FaultDisk disk;
            const CommandResult result = dry.build(command);
            ASSERT_EQ(result.status, 0) << result.err;
            calls = disk.calls();
        }
        ASSERT_GT(calls.size(), 40u);
        const auto swap = std::find(calls.begin(), calls.end(), "renameAt cd");
        ASSERT_NE(swap, calls.end());
        const int swapAt = int(swap - calls.begin()) + 1;
        for (int n = 1; n <= int(calls.size()); ++n) {
            Books books;
            const auto before = withoutLock(snapshot(books.folder.path()));
            FaultDisk disk;
            disk.failCall(n);
            const CommandResult result = books.build(command);
            SCOPED_TRACE("call " + std::to_string(n) + ": " + disk.failedCall());
            if (n <= swapAt) {
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(linesOf(result.err), 1u) << result.err;
                EXPECT_EQ(withoutLock(snapshot(books.folder.path())), before);
            } else {
                EXPECT_EQ(result.status, 0) << result.err;
                EXPECT_NE(result.err, "");
                EXPECT_EQ(books.folder.read(command == "us" ? "bbs/cd/CALLBK/CALLBKC.DAT"
                                                            : "bbs/cd/DXBOOKS/UK.CBK"),
                          command == "us" ? "K 1XYZ,New\n" : "G4XYZ,New\n");
            }
        }
    }
}

// As root, the trees' folder and every folder above it may be written by root alone, or be
// root's and sticky; else the build ends before anything is made.
TEST(RootBuilds, TreesWhereAnotherUserMayWriteAreRefusedBeforeAnythingIsMade) {
    const auto user = otherUser();
    if (!user) GTEST_SKIP() << "needs root";
    const struct {
        const char* folder;  // below the test's folder: the one given the mode and owner
        mode_t mode;
        bool others;  // owned by the other user
        bool refused;
    } cases[] = {
        {"bbs", 0775, false, true},  {"bbs", 0755, true, true},    {"bbs", 0757, false, true},
        {".", 0775, false, true},    {"bbs", 01777, false, false}, {"bbs", 01775, true, true},
        {"bbs", 0755, false, false}, {"bbs", 0750, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.mode) +
                     (c.others ? " other" : ""));
        Books books;
        const fs::path changed = books.folder.path() / c.folder;
        ASSERT_EQ(::chmod(changed.c_str(), c.mode), 0);
        if (c.others) {
            ASSERT_EQ(::chown(changed.c_str(), user->uid, user->gid), 0);
        } else {
            ASSERT_EQ(::chown(changed.c_str(), 0, user->gid), 0);
        }
        const auto before = snapshot(books.folder.path());
        const CommandResult result = books.build("dx");
        if (!c.refused) {
            EXPECT_EQ(result.status, 0) << result.err;
            continue;
        }
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(snapshot(books.folder.path()), before);
        if (c.mode & S_IWOTH) continue;  // told as for every user, by the older rule
        const fs::path shown = std::string(c.folder) == "." ? books.folder.path() : changed;
        EXPECT_EQ(result.err,
                  "cbkbuild: refusing to build the trees in " + books.bbs().string() +
                      " as root: " + shown.string() + " (owner " + (c.others ? "nobody" : "root") +
                      ":nogroup, mode " +
                      (c.mode == 0775    ? "0775"
                       : c.mode == 01775 ? "1775"
                                         : "0755") +
                      ") may be written by another user, who could turn what the build does "
                      "there against another file; keep the trees in a folder only root may "
                      "write, such as the package's /var/lib/cbksrv, and point the link that "
                      "settings line 2 names there\n");
    }

    // A ROOT not there yet is refused before its folders are made.
    Books books;
    ASSERT_EQ(::chmod(books.bbs().c_str(), 0775), 0);
    const CommandResult missing = cbkbuild::testing::runCommand(
        cbkbuild::runDxCommand, {"--book", "uk", "--records", (books.folder / "uk.txt").string(),
                                 "--root", (books.bbs() / "new/books").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(fs::exists(books.bbs() / "new"));
}

// A stamp of an earlier version (0644, another user's) may be held locked by anyone: the
// build tries it for a minute of the disk's clock, then ends with a line. The stamps it makes
// are the build's user's alone.
TEST(RootBuilds, AStampAnotherUserHoldsEndsTheBuildWithinAMinute) {
    const auto user = otherUser();
    if (!user) GTEST_SKIP() << "needs root, to act as two users";
    Books books;
    const fs::path stamp = books.bbs() / "books" / cbkbuild::treeStampFile;
    books.folder.write("bbs/books/.cbkbuild-tree", "cbkbuild tree 20000101-000000\nlinked\n");
    ASSERT_EQ(::chmod(stamp.c_str(), 0644), 0);
    ASSERT_EQ(::chown(stamp.c_str(), user->uid, user->gid), 0);
    const int held = ::open(stamp.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto before = withoutLock(snapshot(books.folder.path()));
    {
        FaultDisk disk;
        const CommandResult result = books.build("dx");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "cbkbuild: the stamp " + stamp.string() +
                                  ", which belongs to user nobody, stayed locked for 60 seconds: "
                                  "nothing built (remove it, or give it to the build's user)\n");
        EXPECT_GE(disk.paused(), cbkbuild::foreignStampWait);
        EXPECT_LT(disk.paused(), cbkbuild::foreignStampWait + std::chrono::seconds(2));
        EXPECT_EQ(withoutLock(snapshot(books.folder.path())), before);
    }
    ::close(held);
    FaultDisk disk;
    const CommandResult result = books.build("dx");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(disk.paused(), std::chrono::milliseconds(0));
    EXPECT_EQ(statusOf(books.linked() / cbkbuild::treeStampFile).mode, mode_t(0600));
}

// Run as a user A in a folder A's group may write, the new tree is renamed away and a link to
// a file, then to a folder, outside put in its place, before each disk call of the build in
// turn: nothing outside changes mode, owner or bytes, and the build either ends with status 1
// or links a tree of its own.
TEST(TreeReplaced, ALinkInPlaceOfTheNewTreeSteersNothingAtAnyStep) {
    const auto user = otherUser();
    if (!user) GTEST_SKIP() << "needs root, to act as another user";
    int calls = 0;
    const auto prepare = [&](Books& books) {
        books.folder.write("outside/secret", "A's own\n");
        fs::create_directory(books.folder / "outside/folder");
        for (const char* path : {"outside", "outside/secret", "outside/folder"})
            ASSERT_EQ(::chown((books.folder / path).c_str(), user->uid, user->gid), 0);
        ASSERT_EQ(::chmod((books.folder / "outside/secret").c_str(), 0600), 0);
        ASSERT_EQ(::chmod((books.folder / "outside/folder").c_str(), 0700), 0);
        for (const auto& entry : fs::recursive_directory_iterator(books.bbs()))
            ASSERT_EQ(::lchown(entry.path().c_str(), user->uid, user->gid), 0);
        // The BBS's folder, which A's group may write.
        ASSERT_EQ(::chown(books.bbs().c_str(), 0, user->gid), 0);
        ASSERT_EQ(::chmod(books.bbs().c_str(), 0775), 0);
    };
    int swapAt = 0;
    {
        Books dry;
        prepare(dry);
        const fs::path callList = dry.folder / "outside/calls";
        const int status = runAsUser(*user, [&] {
            FaultDisk disk;
            if (!std::freopen("/dev/null", "w", stdout)) return 126;
            const int built = dry.buildHere("dx");
            std::string names;
            for (const std::string& call : disk.calls())
                names += call + "\n";
            dry.folder.write("outside/calls", names);
            return built;
        });
        ASSERT_EQ(status, 0);
        std::istringstream names(readFile(callList));
        // The swap is done once the build has seen that the tree it linked is its own, and
        // marks its stamp: the first write after the link's rename.
        for (std::string call; std::getline(names, call);) {
            ++calls;
            if (call == "renameAt cd") swapAt = -calls;
            if (swapAt < 0 && call == "write") swapAt = calls - 1;
        }
    }
    ASSERT_GT(swapAt, 20);
    for (const char* target : {"outside/secret", "outside/folder"}) {
        for (int n = 1; n <= calls; ++n) {
            SCOPED_TRACE(std::string(target) + " at call " + std::to_string(n));
            Books books;
            prepare(books);
            const auto outside = snapshot(books.folder / "outside");
            const fs::path planted = books.folder / target;
            const int status = runAsUser(*user, [&] {
                FaultDisk disk;
                disk.hookAt(n, [&] {
                    const fs::path tree = books.newTree();
                    if (tree.empty()) return;
                    fs::rename(tree, books.bbs() / "moved-away");
                    fs::create_symlink(planted, tree);
                });
                if (!std::freopen("/dev/null", "w", stdout)) return 126;
                return books.buildHere("dx");
            });
            ASSERT_TRUE(status == 0 || status == 1) << status;
            EXPECT_EQ(snapshot(books.folder / "outside"), outside);
            // Once the link is swapped, a member of the folder's group may move the linked
            // tree as they may any of the folder's entries; the build steered nothing.
            if (status != 0 || n > swapAt) continue;
            const fs::path linked = books.linked();
            EXPECT_FALSE(fs::is_symlink(linked)) << linked;
            EXPECT_EQ(statusOf(linked).owner, user->uid);
            EXPECT_EQ(readFile(linked / "DXBOOKS/UK.CBK"), "G4XYZ,New\n");
        }
    }
}

}  // namespace
}  // namespace cbk::testing
