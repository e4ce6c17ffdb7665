/*
 * Runs the append file against real files in a temporary folder, through a platform that counts
 * calls and can make chosen ones fail. The tests follow one append from its start: the path is
 * resolved and opened, the lock taken, the file's tail read to see whether its last message is
 * finished, and then any closing and the new text go out in a single write. Most tests compare the
 * file's bytes afterwards, and the failure tests also check that the earlier content and the lock
 * are left as they were before the append.
 */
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

// A fresh platform, folder and file serve each test, so call counts start at zero. Tests that loop
// over several faults make their own folder and file inside the loop.
class AppendFileTest : public ::testing::Test {
  protected:
    FaultPlatform platform;
    TempFolder folder;
    AppendFile file;

    // This also runs after a failed assertion and after tests whose open was refused, so
    // closeAppendFile must accept a file that is not open.
    void TearDown() override { closeAppendFile(file); }
};

TEST_F(AppendFileTest, EachNewlineIsWrittenAsCarriageReturnAndLineFeed) {
    folder.write("bbs/mail.in", "earlier\r\n/EX\r\n");
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "bbs/mail.in").string()));
    EXPECT_TRUE(appendWhole(file, "#\nSP K1ABC < N0BBS\n\n/EX\n"));
    // Appending an empty text succeeds and leaves the file as it is.
    EXPECT_TRUE(appendWhole(file, ""));
    EXPECT_EQ(folder.read("bbs/mail.in"), "earlier\r\n/EX\r\n#\r\nSP K1ABC < N0BBS\r\n\r\n/EX\r\n");
}

// Three lines still make one write, so turning newlines into CR LF must happen before writing and
// not line by line. The platform remembers any write made without the lock, and the lock must be
// free again once the append returns.
TEST_F(AppendFileTest, EachAppendIsOneWriteUnderTheLock) {
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    EXPECT_TRUE(appendWhole(file, "one\ntwo\nthree\n"));
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::write, (folder / "mail.in").string()), 1);
    EXPECT_FALSE(platform.everWroteUnlocked);
    EXPECT_FALSE(platform.lockHeld);
}

TEST_F(AppendFileTest, AMissingFileIsCreatedUnderItsNameAsWrittenInTheResolvedFolder) {
    // The other file is there only to make the folders exist, in a case that differs from the path
    // opened below. The folders are matched ignoring case, while the new file keeps the spelling
    // "Mail.In".
    folder.write("BBS/Mail/other", "");
    ASSERT_TRUE(openAppendFile(file, platform, (folder.path().string() + "\\bbs\\mail\\Mail.In")));
    EXPECT_TRUE(appendWhole(file, "x\n"));
    EXPECT_EQ(folder.read("BBS/Mail/Mail.In"), "x\r\n");
}

TEST_F(AppendFileTest, AnExistingFileIsFoundIgnoringCase) {
    folder.write("mail/mail.in", "earlier\r\n/EX\r\n");
    ASSERT_TRUE(openAppendFile(file, platform, (folder.path().string() + "\\MAIL\\MAIL.IN")));
    EXPECT_TRUE(appendWhole(file, "x\n"));
    EXPECT_EQ(folder.read("mail/mail.in"), "earlier\r\n/EX\r\nx\r\n");
    // A second file beside the first would split the mail in two, so the name as asked for must
    // not appear.
    EXPECT_FALSE(folder.exists("mail/MAIL.IN"));
}

// Opening may create the file but not the folder above it.
TEST_F(AppendFileTest, AMissingFolderCannotBeOpened) {
    EXPECT_FALSE(openAppendFile(file, platform, (folder / "none/mail.in").string()));
    EXPECT_FALSE(isOpen(file));
    EXPECT_FALSE(folder.exists("none"));
}

TEST_F(AppendFileTest, ADeviceIsRefusedAsNotARegularFile) {
    EXPECT_FALSE(openAppendFile(file, platform, "/dev/null"));
    EXPECT_TRUE(file.notRegularFile);
    EXPECT_FALSE(isOpen(file));
    // The refusal comes with no descriptor left open.
    EXPECT_EQ(platform.openDescriptors(), 0u);

    folder.write("mail.in", "");
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    // The flag belongs to the latest open; a successful one clears what the refused one had set.
    EXPECT_FALSE(file.notRegularFile);
}

// One fault writes half and reports an error, the other merely writes less than asked. Both count
// as failures, and the file is cut back to its length before the append. The same open file then
// takes the next append, which lands directly after the earlier reply.
TEST_F(AppendFileTest, AFailedOrShortWriteIsUndone) {
    for (const auto fault :
         {FaultPlatform::WriteFailure::halfThenError, FaultPlatform::WriteFailure::shortWrite}) {
        SCOPED_TRACE(int(fault));
        TempFolder place;
        place.write("mail.in", "earlier reply\r\n/EX\r\n");
        AppendFile target;
        ASSERT_TRUE(openAppendFile(target, platform, (place / "mail.in").string()));
        platform.writeFailure = fault;
        platform.failEveryCallOf(FaultPlatform::CallKind::write);
        EXPECT_FALSE(appendWhole(target, "#\nSP K1ABC < N0BBS\nsome text\n/EX\n"));
        EXPECT_EQ(place.read("mail.in"), "earlier reply\r\n/EX\r\n");
        EXPECT_FALSE(platform.lockHeld);
        // The platform is shared by both rounds, so its fault has to be lifted before the append
        // that should succeed.
        platform.stopFailing();
        EXPECT_TRUE(appendWhole(target, "next\n"));
        EXPECT_EQ(place.read("mail.in"), "earlier reply\r\n/EX\r\nnext\r\n");
        closeAppendFile(target);
    }
}

// The cut-back of a write that failed on a full disk may fail as well; the append's failure
// is still the write's.
TEST_F(AppendFileTest, AFailedWriteKeepsItsOwnReasonWhenTheCutBackFailsToo) {
    folder.write("mail.in", "earlier reply\r\n/EX\r\n");
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    platform.failEveryCallOf(FaultPlatform::CallKind::write);
    platform.failEveryCallOf(FaultPlatform::CallKind::truncate);
    EXPECT_FALSE(appendWhole(file, "#\nSP K1ABC < N0BBS\n/EX\n"));
    // The cut-back is tried once and not repeated. It is the last call to fail, yet the error kept
    // is the write's ENOSPC, so that reason has to be saved before the cut-back can replace it.
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::truncate), 1u);
    ASSERT_TRUE(platform.failedCall().has_value());
    EXPECT_EQ(platform.failedCall()->kind, FaultPlatform::CallKind::truncate);
    EXPECT_EQ(file.error, ENOSPC);
    EXPECT_FALSE(platform.lockHeld);
}

// A reply the BBS has not taken yet, and the head of one that a killed run left behind.
const std::string earlierReply = "#\r\nSP W3XYZ < N0BBS\r\nAn earlier reply\r\n/EX\r\n";
const std::string tornReply = "#\r\nSP K1ABC @ R0M71";

// Adds up what the reads returned, to be compared with the length of the message they were looking
// for.
std::size_t bytesRead(const FaultPlatform& platform) {
    std::size_t bytes = 0;
    for (const std::size_t count : platform.readCounts())
        bytes += count;
    return bytes;
}

// The torn reply ends inside its header line, so the closing first ends that line, then supplies a
// title line and the end of message. The reported message starts right after the earlier reply and
// is 19 bytes long: 3 for "#" with its line end and 16 for the cut header. The header is reported
// without the "#" line.
TEST_F(AppendFileTest, AnUnfinishedLastMessageIsClosedInTheSameWriteAsTheText) {
    folder.write("mail.in", earlierReply + tornReply);
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    EXPECT_TRUE(appendWhole(file, "#\nSP K2XYZ < N0BBS\nA reply\n/EX\n"));
    EXPECT_EQ(folder.read("mail.in"),
              earlierReply + tornReply +
                  "\r\n(reply cut short)\r\n/EX\r\n#\r\nSP K2XYZ < N0BBS\r\nA reply\r\n/EX\r\n");
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::write, (folder / "mail.in").string()), 1u);
    EXPECT_TRUE(file.closed.any);
    EXPECT_EQ(file.closed.offset, Offset(earlierReply.size()));
    EXPECT_EQ(file.closed.length, Offset(tornReply.size()));
    EXPECT_TRUE(file.closed.startKnown);
    EXPECT_TRUE(file.closed.headerCut);
    EXPECT_EQ(file.closed.cutHeader.view(), "SP K1ABC @ R0M71");

    // Closed, it is a message like any other: the next append adds nothing before its text.
    EXPECT_TRUE(appendWhole(file, "x\n"));
    // The report describes the latest append only, so it is reset even though the file stayed
    // open.
    EXPECT_FALSE(file.closed.any);
}

// The file is usually empty or holds a few replies: an empty one is not read, and a finished
// one only as far as one piece of its tail.
TEST_F(AppendFileTest, AFinishedFileIsReadOnlyAtItsTail) {
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "empty.in").string()));
    EXPECT_TRUE(appendWhole(file, "x\n/EX\n"));
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::read), 0u);
    closeAppendFile(file);

    std::string replies;
    // Each reply is 44 bytes, so this builds 455 of them, 20020 bytes, and a single read shows
    // that the file was not read from its start.
    while (replies.size() < 20000)
        replies += earlierReply;
    folder.write("mail.in", replies);
    // Counts add up across files on one platform, so the calls made for the empty file are dropped
    // first.
    platform.forgetCalls();
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    EXPECT_TRUE(appendWhole(file, "x\n/EX\n"));
    EXPECT_FALSE(file.closed.any);
    EXPECT_EQ(platform.readCounts().size(), 1u);
    EXPECT_EQ(folder.read("mail.in"), replies + "x\r\n/EX\r\n");
}

// A reply cut after tens of kilobytes is found whole, piece by piece from the end; the most
// that is read is bounded a little beyond the longest append, and a message longer than that
// is closed all the same, as far back as it was read.
TEST_F(AppendFileTest, TheStartOfALongUnfinishedMessageIsLookedForAsFarAsTheLongestAppend) {
    // This message is 40021 bytes long, more than one piece holds, so its start is found only by
    // going on backwards through several reads.
    const std::string longTorn = tornReply + "\r\n" + std::string(40000, 'x');
    folder.write("long.in", earlierReply + longTorn);
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "long.in").string()));
    EXPECT_TRUE(appendWhole(file, "x\n/EX\n"));
    EXPECT_EQ(file.closed.offset, Offset(earlierReply.size()));
    EXPECT_EQ(file.closed.length, Offset(longTorn.size()));
    EXPECT_TRUE(file.closed.startKnown);
    EXPECT_GT(platform.readCounts().size(), 1u);
    closeAppendFile(file);

    const std::string longer = earlierReply + std::string(3 * AppendFile::maxText, 'x');
    folder.write("longer.in", longer);
    platform.forgetCalls();
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "longer.in").string()));
    EXPECT_TRUE(appendWhole(file, "x\n/EX\n"));
    // Here the search gives up before the message's start. What is reported is the part that was
    // read, which still runs to the end of the file.
    EXPECT_FALSE(file.closed.startKnown);
    EXPECT_EQ(file.closed.offset + file.closed.length, Offset(longer.size()));
    // Equal sums mean that no byte was read twice and none was read beyond the reported part.
    EXPECT_EQ(bytesRead(platform), std::size_t(file.closed.length));
    // A text of maxText newlines doubles when written as CR LF, and a closing may precede it. The
    // search must reach further back than that, or a torn append of the greatest length could be
    // closed without its start being found.
    EXPECT_GT(file.closed.length, Offset(AppendFile::closingRoom + 2 * AppendFile::maxText));
    EXPECT_LT(file.closed.length, Offset(longer.size() - earlierReply.size()));
    // With the start unknown, the closing only ends the line and the message; it adds no "(reply
    // cut short)" title.
    EXPECT_EQ(folder.read("longer.in"), longer + "\r\n/EX\r\nx\r\n/EX\r\n");
}

// Without the length or the tail it cannot be known whether a closing is needed, so the append
// gives up before writing and reports EIO. Each round has its own platform, so the fault of one
// does not reach the other.
TEST_F(AppendFileTest, NothingIsWrittenWhenTheTailCannotBeRead) {
    for (const auto kind : {FaultPlatform::CallKind::length, FaultPlatform::CallKind::read}) {
        SCOPED_TRACE(int(kind));
        FaultPlatform failing;
        TempFolder place;
        place.write("mail.in", earlierReply + tornReply);
        AppendFile target;
        ASSERT_TRUE(openAppendFile(target, failing, (place / "mail.in").string()));
        failing.failEveryCallOf(kind);
        EXPECT_FALSE(appendWhole(target, "x\n/EX\n"));
        EXPECT_EQ(target.error, EIO);
        EXPECT_EQ(failing.callsOf(FaultPlatform::CallKind::write, (place / "mail.in").string()),
                  0u);
        EXPECT_FALSE(failing.lockHeld);
        EXPECT_EQ(place.read("mail.in"), earlierReply + tornReply);
        closeAppendFile(target);
    }
}

// Closing and text share one write, so cutting back removes both and the torn reply stays torn.
// Nothing was closed in the end, and the report must say so.
TEST_F(AppendFileTest, AFailedWriteUndoesTheClosingToo) {
    folder.write("mail.in", earlierReply + tornReply);
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    platform.failEveryCallOf(FaultPlatform::CallKind::write);
    EXPECT_FALSE(appendWhole(file, "x\n/EX\n"));
    EXPECT_FALSE(file.closed.any);
    EXPECT_EQ(folder.read("mail.in"), earlierReply + tornReply);
}

TEST_F(AppendFileTest, NothingIsWrittenWithoutTheLock) {
    folder.write("mail.in", "earlier\r\n");
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    platform.failEveryCallOf(FaultPlatform::CallKind::lock);
    EXPECT_FALSE(appendWhole(file, "x\n"));
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::write), 0);
    EXPECT_EQ(folder.read("mail.in"), "earlier\r\n");
}

// The limit counts the text as given, before newlines grow to two bytes: one character too many is
// refused with no write at all, while exactly maxText newlines are accepted and take twice that
// many bytes in the file.
TEST_F(AppendFileTest, TextOverTheLimitIsRefusedWhole) {
    ASSERT_TRUE(openAppendFile(file, platform, (folder / "mail.in").string()));
    EXPECT_FALSE(appendWhole(file, std::string(AppendFile::maxText + 1, 'x')));
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::write), 0);
    EXPECT_TRUE(appendWhole(file, std::string(AppendFile::maxText, '\n')));
    EXPECT_EQ(folder.read("mail.in").size(), 2 * AppendFile::maxText);
}

}  // namespace
}  // namespace cbk::platform
