// What cbkbuild does where other users may plant files: no link is followed, no file of
// another user is taken over, folders everyone may write to are refused, and what it writes
// stays readable by the BBS whatever the umask.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/command_run.h"
#include "support/installation.h"
#include "support/other_user.h"
#include "support/temp_folder.h"

namespace cbk::testing {
namespace {

namespace fs = std::filesystem;
using cbkbuild::testing::CommandResult;

// One command that writes files, with its input and the files it writes below the folder.
struct Writer {
    const char* name;
    int (*command)(cbkbuild::Arguments);
    std::vector<std::string> words;  // "@" stands for the folder
    const char* list;
    std::vector<std::string> files;  // the first is the one the cases plant at
};

const Writer writers[] = {
    {"dx",
     cbkbuild::runDxCommand,
     {"--book", "uk", "--records", "@/list", "--root", "@/cd"},
     "G4XYZ,Smith\n",
     {"cd/DXBOOKS/UK.CBK"}},
    {"us",
     cbkbuild::runUsCommand,
     {"--records", "@/list", "--root", "@/cd"},
     "K1ABC,Doe,John\n",
     {"cd/CALLBK/CALLBKC.DAT", "cd/CALLBK/callbkc.idx"}},
    {"users",
     cbkbuild::runUsersCommand,
     {"@/list", "--system", "@/sys", "--force"},
     "K1ABC,0,Ann\n",
     {"sys/INF.SYS"}},
    {"whitepages",
     cbkbuild::runWhitePagesCommand,
     {"@/list", "--system", "@/sys", "--force"},
     "K1ABC,F6ABC\n",
     {"sys/wp/WP.SYS", "sys/wp/WP_SYS.NDX"}},
};

std::vector<std::string> wordsIn(const Writer& writer, const fs::path& folder) {
    std::vector<std::string> words;
    for (std::string word : writer.words) {
        if (word.starts_with("@")) word = folder.string() + word.substr(1);
        words.push_back(word);
    }
    return words;
}

struct Status {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool link = false;
};

Status statusOf(const fs::path& path) {
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0) return {};
    return {mode_t(s.st_mode & 07777), s.st_uid, s.st_gid, S_ISLNK(s.st_mode)};
}

// The umask of a test, put back at its end.
class Umask {
  public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

  private:
    mode_t old_;
};

struct SafeFiles : ::testing::Test {
    TempFolder folder;

    SafeFiles() { fs::permissions(folder.path(), fs::perms(0755)); }

    void writeList(const Writer& writer) { folder.write("list", writer.list); }
    CommandResult run(const Writer& writer) {
        writeList(writer);
        return cbkbuild::testing::runCommand(writer.command, wordsIn(writer, folder.path()));
    }
    // The built program, as `user`: a copy that user can reach wherever the build tree lies.
    RunResult runAs(const Writer& writer, const OtherUser& user) {
        writeList(writer);
        std::vector<std::string> arguments = {"cbkbuild", writer.name};
        for (const std::string& word : wordsIn(writer, folder.path()))
            arguments.push_back(word);
        if (!cbkbuildCopy) cbkbuildCopy.emplace(CBKBUILD_BINARY);
        return runProgram(cbkbuildCopy->path(), arguments, folder.path().string(), "/usr/bin:/bin",
                          user);
    }
    std::optional<ProgramCopy> cbkbuildCopy;
    // The folder of `file`, made and given to `user` when there is one.
    void makeFolderOf(const std::string& file, const std::optional<OtherUser>& user) {
        fs::path at = folder.path();
        for (const auto& part : fs::path(file).parent_path()) {
            at /= part;
            fs::create_directory(at);
            fs::permissions(at, fs::perms(0755));
            if (user) {
                ASSERT_EQ(::chown(at.c_str(), user->uid, user->gid), 0);
            }
        }
    }
    // Names in the folder of `file` that are neither it nor the other files given.
    std::vector<std::string> strays(const std::string& file,
                                    const std::vector<std::string>& known) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator((folder / file).parent_path())) {
            const std::string name = entry.path().filename().string();
            bool isKnown = false;
            for (const std::string& k : known)
                isKnown = isKnown || fs::path(k).filename() == name;
            if (!isKnown) found.push_back(name);
        }
        return found;
    }
};

// The links an unprivileged user plants, in a folder of its own where root's cbkbuild writes,
// lead to a file only root may write: at the target's name and at the temporary name earlier
// versions used (the name and this process's number).
TEST_F(SafeFiles, PlantedLinksAreNotFollowed) {
    const auto user = otherUser();
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        fs::remove_all(folder / "cd");
        fs::remove_all(folder / "sys");
        folder.write("secret", "root only\n");
        fs::permissions(folder / "secret", fs::perms(0600));
        const std::string& file = writer.files[0];
        makeFolderOf(file, user);
        const std::string planted = file + ".tmp" + std::to_string(::getpid());
        const auto plant = [&] {
            const std::string secret = (folder / "secret").string();
            return ::symlink(secret.c_str(), (folder / file).c_str()) == 0 &&
                           ::symlink(secret.c_str(), (folder / planted).c_str()) == 0
                       ? 0
                       : 1;
        };
        ASSERT_EQ(user ? runAsUser(*user, plant) : plant(), 0);

        const CommandResult result = run(writer);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(folder.read("secret"), "root only\n");
        EXPECT_EQ(statusOf(folder / "secret").mode, mode_t(0600));
        const Status written = statusOf(folder / file);
        EXPECT_FALSE(written.link);
        EXPECT_EQ(written.mode, mode_t(0644));
        EXPECT_EQ(written.owner, ::geteuid());
        EXPECT_NE(folder.read(file), "root only\n");
        EXPECT_TRUE(statusOf(folder / planted).link);
        std::vector<std::string> known = writer.files;
        known.push_back(planted);
        EXPECT_EQ(strays(file, known), std::vector<std::string>{});
    }
}

// Run as an unprivileged user in a folder that user may write to, cbkbuild leaves a file of
// another user (root here) as it is, since its new version could not keep its owner; its own
// file it replaces.
TEST_F(SafeFiles, AFileOfAnotherUserIsNotReplaced) {
    const auto user = otherUser();
    if (!user) GTEST_SKIP() << "needs root, to act as two users";
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        fs::remove_all(folder / "cd");
        fs::remove_all(folder / "sys");
        for (const std::string& file : writer.files) {
            makeFolderOf(file, user);
            folder.write(file, "root's\n");
            fs::permissions(folder / file, fs::perms(0644));
        }
        const RunResult refused = runAs(writer, *user);
        EXPECT_EQ(refused.exitStatus, 1) << refused.diagnostics;
        EXPECT_EQ(refused.diagnostics,
                  "cbkbuild: " + (folder / writer.files[0]).string() +
                      " belongs to user 0 and group 0, which its new version cannot be given "
                      "(Operation not permitted): left as it is; run cbkbuild as its owner or "
                      "as root\n");
        for (const std::string& file : writer.files) {
            EXPECT_EQ(folder.read(file), "root's\n") << file;
            EXPECT_EQ(statusOf(folder / file).owner, uid_t(0)) << file;
        }
        EXPECT_EQ(strays(writer.files[0], writer.files), std::vector<std::string>{});

        for (const std::string& file : writer.files)
            ASSERT_EQ(::chown((folder / file).c_str(), user->uid, user->gid), 0);
        const RunResult replaced = runAs(writer, *user);
        EXPECT_EQ(replaced.exitStatus, 0) << replaced.diagnostics;
        for (const std::string& file : writer.files) {
            EXPECT_NE(folder.read(file), "root's\n") << file;
            EXPECT_EQ(statusOf(folder / file).owner, user->uid) << file;
        }
    }
}

// Under umask 077 a new file is still 0644 and a new folder 0755, so that the BBS's user reads
// them; a replaced file keeps the permissions and owner it had, a new tree those of the old.
TEST_F(SafeFiles, ModesAreKeptOrSetWhateverTheUmask) {
    const Umask mask(077);
    const auto user = otherUser();
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        fs::remove_all(folder / "cd");
        fs::remove_all(folder / "sys");
        ASSERT_EQ(run(writer).status, 0);
        // A missing ROOT is made a link to the first tree: the folders are the tree's.
        for (fs::path at = fs::path(writer.files[0]).parent_path(); !at.empty();
             at = at.parent_path())
            EXPECT_EQ(statusOf(fs::canonical(folder.path() / at)).mode, mode_t(0755)) << at;
        for (const std::string& file : writer.files) {
            EXPECT_EQ(statusOf(folder / file).mode, mode_t(0644)) << file;
            ::chmod((folder / file).c_str(), 0640);
            if (user) {
                ASSERT_EQ(::chown((folder / file).c_str(), user->uid, user->gid), 0);
            }
        }
        ASSERT_EQ(run(writer).status, 0);
        for (const std::string& file : writer.files) {
            const Status status = statusOf(folder / file);
            EXPECT_EQ(status.mode, mode_t(0640)) << file;
            if (user) {
                EXPECT_EQ(status.owner, user->uid) << file;
                EXPECT_EQ(status.group, user->gid) << file;
            }
        }
    }

    // Through a link: the new tree and the folders it copies as the old tree's, a folder new
    // in it 0755.
    fs::remove_all(folder / "cd");
    folder.write("trees/books/DXBOOKS/UK.CBK", "G0OLD,a\n");
    ::chmod((folder / "trees/books").c_str(), 0750);
    ::chmod((folder / "trees/books/DXBOOKS").c_str(), 0710);
    fs::create_directory_symlink("trees/books", folder / "cd");
    ASSERT_EQ(run(writers[1]).status, 0);
    const fs::path tree = folder / "trees" / fs::read_symlink(folder / "cd").filename();
    EXPECT_NE(tree.filename(), "books");
    EXPECT_EQ(statusOf(tree).mode, mode_t(0750));
    EXPECT_EQ(statusOf(tree / "DXBOOKS").mode, mode_t(0710));
    EXPECT_EQ(statusOf(tree / "CALLBK").mode, mode_t(0755));
    EXPECT_EQ(statusOf(tree / "CALLBK/CALLBKC.DAT").mode, mode_t(0644));
}

// A folder every user may write to lets any of them swap a file after it is written, unless
// its sticky bit keeps each user to their own files; a folder of the BBS's group is common.
TEST_F(SafeFiles, FoldersEveryUserMayWriteToAreRefusedUnlessSticky) {
    const struct {
        mode_t mode;
        bool refused;
    } modes[] = {{0777, true}, {0773, true}, {01777, false}, {0775, false}, {0755, false}};
    for (const Writer& writer : writers) {
        for (const auto& m : modes) {
            SCOPED_TRACE(std::string(writer.name) + " " + std::to_string(m.mode));
            fs::remove_all(folder / "cd");
            fs::remove_all(folder / "sys");
            const std::string& file = writer.files[0];
            makeFolderOf(file, std::nullopt);
            const fs::path open = (folder / file).parent_path();
            ASSERT_EQ(::chmod(open.c_str(), m.mode), 0);
            const CommandResult result = run(writer);
            if (!m.refused) {
                EXPECT_EQ(result.status, 0) << result.err;
                continue;
            }
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err,
                      "cbkbuild: refusing to write into " + open.string() +
                          ": every user may write to it and it has no sticky bit, so any of them "
                          "could replace what cbkbuild writes there (make it writable by its "
                          "owner and group only, or give it the sticky bit with chmod +t)\n");
            EXPECT_EQ(strays(file, {}), std::vector<std::string>{});
        }
    }

    // Nor is a folder made inside one, nor a new tree beside a link in one.
    fs::remove_all(folder / "cd");
    writeList(writers[0]);
    fs::create_directory(folder / "open");
    ::chmod((folder / "open").c_str(), 0777);
    const CommandResult inside = cbkbuild::testing::runCommand(
        cbkbuild::runDxCommand, {"--book", "uk", "--records", (folder / "list").string(), "--root",
                                 (folder / "open/cd").string()});
    EXPECT_EQ(inside.status, 1);
    EXPECT_NE(inside.err.find("refusing to write into " + (folder / "open").string()),
              std::string::npos)
        << inside.err;
    EXPECT_FALSE(fs::exists(folder / "open/cd"));
    fs::create_directories(folder / "open/books");
    fs::create_directory_symlink("books", folder / "open/cd");
    EXPECT_EQ(cbkbuild::testing::runCommand(
                  cbkbuild::runDxCommand, {"--book", "uk", "--records", (folder / "list").string(),
                                           "--root", (folder / "open/cd").string()})
                  .status,
              1);
    EXPECT_EQ(fs::read_symlink(folder / "open/cd"), "books");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / "open"))
        ++entries;
    EXPECT_EQ(entries, 2u);

    // The 0775 row for a tree: root's trees may not lie where the group may write, since a
    // member could replace a tree between two steps of the build; the rest stays accepted.
    fs::remove_all(folder / "cd");
    folder.write("group/books/DXBOOKS/UK.CBK", "G0OLD,a\n");
    ASSERT_EQ(::chmod((folder / "group").c_str(), 0775), 0);
    fs::create_directory_symlink("group/books", folder / "cd");
    const CommandResult tree = run(writers[0]);
    if (::geteuid() != 0) {
        EXPECT_EQ(tree.status, 0) << tree.err;
        return;
    }
    EXPECT_EQ(tree.status, 1);
    EXPECT_TRUE(tree.err.starts_with("cbkbuild: refusing to build the trees in " +
                                     (folder / "group").string() + " as root: "))
        << tree.err;
    EXPECT_EQ(fs::read_symlink(folder / "cd"), "group/books");
    EXPECT_EQ(strays("group/books", {"books"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace cbk::testing
