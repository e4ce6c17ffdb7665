#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/append_file.h"
#include "support/fault_platform.h"
#include "support/temp_folder.h"

namespace cbk::platform {
namespace {

using testing::FaultPlatform;
using testing::TempFolder;

class AppendFileTest : public ::testing::Test {
  protected:
    FaultPlatform platform;
    TempFolder folder;
    AppendFile file;

    void TearDown() override { closeAppendFile(file); }
};

TEST_F(AppendFileTest, EachNewlineIsWrittenAsCarriageReturnAndLineFeed) {
    folder.write("bbs/mail.in", "earlier\r\n");
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "bbs/mail.in").string()));
    EXPECT_TRUE(appendWhole(file, "#\nSP K1ABC < N0BBS\n\n"));
    EXPECT_TRUE(appendWhole(file, "/EX\n"));
    EXPECT_TRUE(appendWhole(file, ""));
    EXPECT_EQ(folder.read("bbs/mail.in"), "earlier\r\n#\r\nSP K1ABC < N0BBS\r\n\r\n/EX\r\n");
}

TEST_F(AppendFileTest, EachAppendIsOneWriteUnderTheLock) {
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    EXPECT_TRUE(appendWhole(file, "one\ntwo\nthree\n"));
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::write), 1);
    EXPECT_FALSE(platform.everWroteUnlocked);
    EXPECT_FALSE(platform.lockHeld);
}

TEST_F(AppendFileTest, AMissingFileIsCreatedUnderItsNameAsWrittenInTheResolvedFolder) {
    folder.write("BBS/Mail/other", "");
    ASSERT_TRUE(openAppendFile(file, platform, (folder.path().string() + "\\bbs\\mail\\Mail.In")));
    EXPECT_TRUE(appendWhole(file, "x\n"));
    EXPECT_EQ(folder.read("BBS/Mail/Mail.In"), "x\r\n");
}

TEST_F(AppendFileTest, AnExistingFileIsFoundIgnoringCase) {
    folder.write("mail/mail.in", "earlier\r\n");
    ASSERT_TRUE(openAppendFile(file, platform, (folder.path().string() + "\\MAIL\\MAIL.IN")));
    EXPECT_TRUE(appendWhole(file, "x\n"));
    EXPECT_EQ(folder.read("mail/mail.in"), "earlier\r\nx\r\n");
    EXPECT_FALSE(folder.exists("mail/MAIL.IN"));
}

TEST_F(AppendFileTest, AMissingFolderCannotBeOpened) {
    EXPECT_FALSE(openAppendFile(file, platform, (folder / "none/mail.in").string()));
    EXPECT_FALSE(isOpen(file));
    EXPECT_FALSE(folder.exists("none"));
}

TEST_F(AppendFileTest, ADeviceIsRefusedAsNotARegularFile) {
    EXPECT_FALSE(openAppendFile(file, platform, "/dev/null"));
    EXPECT_TRUE(file.notRegularFile);
    EXPECT_FALSE(isOpen(file));
    EXPECT_EQ(platform.openDescriptors(), 0u);

    folder.write("mail.in", "");
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    EXPECT_FALSE(file.notRegularFile);
}

TEST_F(AppendFileTest, AFailedOrShortWriteIsUndone) {
    for (const auto fault :
         {FaultPlatform::WriteFailure::halfThenError, FaultPlatform::WriteFailure::shortWrite}) {
        SCOPED_TRACE(int(fault));
        TempFolder place;
        place.write("mail.in", "earlier reply\r\n");
        AppendFile target;
        ASSERT_TRUE(openAppendFile(target, platform, (place / "mail.in").string()));
        platform.writeFailure = fault;
        platform.failEveryCallOf(FaultPlatform::CallKind::write);
        EXPECT_FALSE(appendWhole(target, "#\nSP K1ABC < N0BBS\nsome text\n/EX\n"));
        EXPECT_EQ(place.read("mail.in"), "earlier reply\r\n");
        EXPECT_FALSE(platform.lockHeld);
        platform.stopFailing();
        EXPECT_TRUE(appendWhole(target, "next\n"));
        EXPECT_EQ(place.read("mail.in"), "earlier reply\r\nnext\r\n");
        closeAppendFile(target);
    }
}

// The cut-back of a write that failed on a full disk may fail as well; the append's failure
// is still the write's.
TEST_F(AppendFileTest, AFailedWriteKeepsItsOwnReasonWhenTheCutBackFailsToo) {
    folder.write("mail.in", "earlier reply\r\n");
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    platform.failEveryCallOf(FaultPlatform::CallKind::write);
    platform.failEveryCallOf(FaultPlatform::CallKind::truncate);
    EXPECT_FALSE(appendWhole(file, "#\nSP K1ABC < N0BBS\n/EX\n"));
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::truncate), 1u);
    EXPECT_EQ(platform.lastError(), EINVAL);
    EXPECT_EQ(file.error, ENOSPC);
    EXPECT_FALSE(platform.lockHeld);
}

TEST_F(AppendFileTest, NothingIsWrittenWithoutTheLock) {
    folder.write("mail.in", "earlier\r\n");
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    platform.failEveryCallOf(FaultPlatform::CallKind::lock);
    EXPECT_FALSE(appendWhole(file, "x\n"));
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::write), 0);
    EXPECT_EQ(folder.read("mail.in"), "earlier\r\n");
}

TEST_F(AppendFileTest, TextOverTheLimitIsRefusedWhole) {
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    EXPECT_FALSE(appendWhole(file, std::string(AppendFile::maxText + 1, 'x')));
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::write), 0);
    EXPECT_TRUE(appendWhole(file, std::string(AppendFile::maxText, '\n')));
    EXPECT_EQ(folder.read("mail.in").size(), 2 * AppendFile::maxText);
}

}  // namespace
}  // namespace cbk::platform
