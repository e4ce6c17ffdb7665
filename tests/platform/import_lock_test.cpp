#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/append_file.h"
#include "platform/import_lock.h"
#include "support/fault_platform.h"
#include "support/temp_folder.h"

// The BBS's lock file beside the import file and the bounded wait for the locks, on real
// files; the pauses of the wait take none of the test's time, and a test changes the world
// at a pause, as the BBS or another run would during the wait.

namespace cbk::platform {
namespace {

using testing::FaultPlatform;
using testing::TempFolder;

namespace fs = std::filesystem;

TEST(LockFilePath, TheExtensionIsReplacedOrAddedInTheCaseOfTheName) {
    struct PathCase {
        const char* import;
        const char* lock;
    };
    const PathCase cases[] = {
        {"/bbs/mail/MAIL.IN", "/bbs/mail/MAIL.LCK"},
        {"/bbs/mail/mail.in", "/bbs/mail/mail.lck"},
        {"/bbs/mail/Mail.In", "/bbs/mail/Mail.lck"},
        {"/bbs/mail/mail.IN", "/bbs/mail/mail.LCK"},
        {"/bbs/mail/MAILIN", "/bbs/mail/MAILIN.LCK"},
        {"/bbs/mail/mailin", "/bbs/mail/mailin.lck"},
        {"/bbs/mail/MAIL.TAR.IN", "/bbs/mail/MAIL.TAR.LCK"},
        {"/bbs/mail.d/mailin", "/bbs/mail.d/mailin.lck"},
        {"/bbs/mail/.mailin", "/bbs/mail/.mailin.lck"},
        {"/bbs/mail/MAIL.", "/bbs/mail/MAIL.lck"},
        {"mail.in", "mail.lck"},
    };
    for (const PathCase& test : cases) {
        SystemPath lock;
        formLockFilePath(test.import, lock);
        EXPECT_EQ(lock.view(), test.lock) << test.import;
    }
}

class ImportLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform.instantPauses = true;
        folder.write("mail.in", earlier);
        ASSERT_TRUE(openAppendFile(file, platform, importPath()));
        ASSERT_EQ(file.lockPath.view(), lockPath());
    }
    void TearDown() override { closeAppendFile(file); }

    std::string importPath() const { return (folder / "mail.in").string(); }
    std::string lockPath() const { return (folder / "mail.lck").string(); }
    bool lockFileThere() const { return fs::exists(fs::symlink_status(lockPath())); }

    // A lock file as the BBS makes it (empty) or as a run does, `age` seconds old.
    void writeLockFile(const std::string& content, int age = 0) {
        folder.write("mail.lck", content);
        if (age == 0) return;
        const std::int64_t then = platform.currentTime() - age;
        const timespec times[2] = {{then, 0}, {then, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, lockPath().c_str(), times, 0), 0);
    }

    static constexpr std::string_view earlier = "#\r\nSP W3XYZ < N0BBS\r\nEarlier\r\n/EX\r\n";
    static constexpr std::string_view reply = "#\nSP K1ABC < N0BBS\nA reply\n/EX\n";
    static constexpr std::string_view replyWritten = "#\r\nSP K1ABC < N0BBS\r\nA reply\r\n/EX\r\n";

    FaultPlatform platform;
    TempFolder folder;
    AppendFile file;
};

TEST_F(ImportLockTest, WithoutALockFileTheAppendMakesOneWithItsIdAndRemovesIt) {
    platform.onPause = [] { FAIL() << "no wait without a lock file"; };
    EXPECT_TRUE(appendWhole(file, reply));
    EXPECT_EQ(folder.read("mail.in"), std::string(earlier) + std::string(replyWritten));
    EXPECT_FALSE(lockFileThere());
    EXPECT_FALSE(platform.lockHeld);
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::open, lockPath()), 1u);
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::remove, lockPath()), 1u);
}

// The lock file of this run holds its program name and id while the reply is written.
TEST_F(ImportLockTest, TheLockFileNamesTheRunWhileItStands) {
    class Watching final : public ForwardingPlatform {
      public:
        Watching(Platform& inner, std::string lock) : ForwardingPlatform(inner), lock_(lock) {}
        std::int64_t write(int descriptor, const void* data, std::size_t count) override {
            seen = testing::readFile(lock_);
            return inner_.write(descriptor, data, count);
        }
        std::string seen;

      private:
        std::string lock_;
    };
    Watching watching(platform, lockPath());
    AppendFile watched;
    ASSERT_TRUE(openAppendFile(watched, watching, importPath()));
    EXPECT_TRUE(appendWhole(watched, reply));
    EXPECT_EQ(watching.seen, "cbksrv " + std::to_string(::getpid()) + "\n");
    closeAppendFile(watched);
}

TEST_F(ImportLockTest, ALockFilePresentIsWaitedForAndTheReplyAppendedOnceItIsGone) {
    writeLockFile("");
    platform.onPause = [&] {
        // Nothing is written while the BBS holds the file.
        EXPECT_EQ(folder.read("mail.in"), earlier);
        if (platform.pauses == 5) fs::remove(lockPath());
    };
    EXPECT_TRUE(appendWhole(file, reply));
    EXPECT_EQ(platform.pauses, 5);
    EXPECT_EQ(folder.read("mail.in"), std::string(earlier) + std::string(replyWritten));
    EXPECT_FALSE(lockFileThere());
}

// The BBS's own lock file older than an hour, one of a run that no longer lives, and one that
// names this very process (left by an earlier one of the same id) are removed at once.
TEST_F(ImportLockTest, AStaleLockFileOrOneOfARunGoneIsRemovedAtOnce) {
    struct Left {
        const char* name;
        std::string content;
        int age;
    };
    const Left cases[] = {
        {"the BBS's, two hours old", "", 7200},
        {"a run's, gone", "cbksrv 999999999\n", 0},
        {"another program's, gone", "mailer 999999998", 0},
        {"this process's id", "cbksrv " + std::to_string(::getpid()) + "\n", 0},
    };
    for (const Left& left : cases) {
        SCOPED_TRACE(left.name);
        folder.write("mail.in", earlier);
        writeLockFile(left.content, left.age);
        EXPECT_TRUE(appendWhole(file, reply));
        EXPECT_EQ(platform.pauses, 0);
        EXPECT_EQ(folder.read("mail.in"), std::string(earlier) + std::string(replyWritten));
        EXPECT_FALSE(lockFileThere());
    }
}

// A lock file that stands, the BBS's (younger than an hour) or one of a process that lives,
// holds the append off for the bound and no longer: nothing is written, and it stays.
TEST_F(ImportLockTest, ALockFileThatStandsEndsTheWaitAtTheBound) {
    for (const std::string& content : {std::string(), std::string("other 1\n")}) {
        SCOPED_TRACE(content);
        writeLockFile(content, 1800);
        const std::int64_t before = platform.pausedMilliseconds;
        EXPECT_FALSE(appendWhole(file, reply));
        EXPECT_TRUE(file.lockFailed);
        EXPECT_EQ(file.lockFailure.view(), "its lock file " + lockPath() + " stood for 60 seconds");
        // The real time the test takes counts as well.
        EXPECT_LE(platform.pausedMilliseconds - before, lockWaitSeconds * 1000);
        EXPECT_GT(platform.pausedMilliseconds - before, lockWaitSeconds * 1000 - 1000);
        EXPECT_EQ(folder.read("mail.in"), earlier);
        EXPECT_EQ(folder.read("mail.lck"), content);
        EXPECT_FALSE(platform.lockHeld);
    }
}

// Anyone who can open the import file can take its flock: the wait for it is bounded too.
TEST_F(ImportLockTest, AFlockHeldByAnotherEndsTheWaitAtTheBound) {
    const int holder = ::open(importPath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_FALSE(appendWhole(file, reply));
    EXPECT_TRUE(file.lockFailed);
    EXPECT_EQ(file.lockFailure.view(), "another process held its lock for 60 seconds");
    EXPECT_LE(platform.pausedMilliseconds, lockWaitSeconds * 1000);
    EXPECT_GT(platform.pausedMilliseconds, lockWaitSeconds * 1000 - 1000);
    EXPECT_FALSE(lockFileThere());
    // Once it is let go, the append goes through.
    ::close(holder);
    EXPECT_TRUE(appendWhole(file, reply));
    EXPECT_EQ(folder.read("mail.in"), std::string(earlier) + std::string(replyWritten));
}

// While the append waits, the BBS reads the import file in (renamed away, then deleted) and
// removes its lock file: the reply goes to the new import file at the path, made as at the
// open, never to the file that no one will read.
TEST_F(ImportLockTest, AnImportFileRemovedDuringTheWaitGetsTheReplyInTheNewFile) {
    writeLockFile("");
    platform.onPause = [&] {
        if (platform.pauses != 3) return;
        fs::rename(importPath(), folder / "taken");
        fs::remove(folder / "taken");
        fs::remove(lockPath());
    };
    EXPECT_TRUE(appendWhole(file, reply));
    EXPECT_EQ(folder.read("mail.in"), replyWritten);
    EXPECT_FALSE(lockFileThere());
    // The next append goes there too.
    EXPECT_TRUE(appendWhole(file, reply));
    EXPECT_EQ(folder.read("mail.in"), std::string(replyWritten) + std::string(replyWritten));
}

// A file put in its place (the BBS's next import file, begun by another writer) is the one
// appended to.
TEST_F(ImportLockTest, AnImportFileReplacedDuringTheWaitGetsTheReplyInTheFileNowThere) {
    writeLockFile("");
    platform.onPause = [&] {
        if (platform.pauses != 2) return;
        folder.write("next", std::string(earlier));
        fs::rename(folder / "next", importPath());
        fs::remove(lockPath());
    };
    EXPECT_TRUE(appendWhole(file, reply));
    EXPECT_EQ(folder.read("mail.in"), std::string(earlier) + std::string(replyWritten));
}

TEST_F(ImportLockTest, TheLockFileIsGoneAfterAFailedAppend) {
    platform.failEveryCallOf(FaultPlatform::CallKind::write);
    EXPECT_FALSE(appendWhole(file, reply));
    EXPECT_FALSE(file.lockFailed);
    EXPECT_EQ(file.error, ENOSPC);
    EXPECT_EQ(folder.read("mail.in"), earlier);
    EXPECT_FALSE(lockFileThere());
    EXPECT_FALSE(platform.lockHeld);
}

// A lock file that cannot be made (a folder the run may not write) is told, and nothing is
// written: the BBS could read the file in during the append.
TEST_F(ImportLockTest, ALockFileThatCannotBeMadeEndsTheAppend) {
    platform.failEveryCallOf(FaultPlatform::CallKind::open);
    EXPECT_FALSE(appendWhole(file, reply));
    EXPECT_TRUE(file.lockFailed);
    EXPECT_EQ(file.lockFailure.view(), "cannot make its lock file " + lockPath() + ": " +
                                           FaultPlatform::reasonOf(FaultPlatform::CallKind::open));
    EXPECT_EQ(folder.read("mail.in"), earlier);
    EXPECT_FALSE(platform.lockHeld);
}

TEST_F(ImportLockTest, TheHolderOfALockFileIsTold) {
    writeLockFile("cbksrv 999999999\n", 120);
    const LockFileHolder gone = inspectLockFile(platform, lockPath().c_str());
    EXPECT_TRUE(gone.present);
    EXPECT_FALSE(gone.stale);
    EXPECT_TRUE(gone.runGone);
    EXPECT_EQ(gone.processId, 999999999);
    EXPECT_EQ(gone.program.view(), "cbksrv");
    EXPECT_GE(gone.ageSeconds, 120);

    writeLockFile("", 3 * 3600);
    const LockFileHolder stale = inspectLockFile(platform, lockPath().c_str());
    EXPECT_TRUE(stale.stale);
    EXPECT_FALSE(stale.runGone);
    EXPECT_EQ(stale.processId, 0);

    fs::remove(lockPath());
    EXPECT_FALSE(inspectLockFile(platform, lockPath().c_str()).present);
}

}  // namespace
}  // namespace cbk::platform
