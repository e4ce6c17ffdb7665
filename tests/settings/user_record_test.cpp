/*
 * Checks how a run finds the asking user's record in INF.SYS, a file of fixed-size binary records
 * below the system directory. The tests build records byte by byte, write them into a temporary
 * folder, and then either read one record by number or let loadUserRecord search for a sender's
 * callsign. A sender without a record is no failure: the load succeeds and leaves the user empty,
 * while a user file that cannot be opened ends the run with a diagnostic. Other tests bound the
 * fields, the path length and the number of records a search may read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/run_end.h"
#include "settings/installation_files.h"
#include "settings/user_record.h"
#include "support/concat.h"
#include "support/fault_platform.h"
#include "support/run_end_text.h"
#include "support/temp_folder.h"

namespace cbk {
namespace {

using namespace std::string_literals;
using testing::concat;
using testing::FaultPlatform;
using testing::TempFolder;

// One INF.SYS record; the texts are written as given, so a test decides whether they
// carry their terminator. Every other byte is a filler that is neither zero nor a letter.
std::string record(const std::string& callsign, std::uint8_t language,
                   const std::string& firstName) {
    // Each replace overwrites as many bytes as the text holds, so the record keeps its size only
    // while the text fits behind its offset. Because the filler is not zero, a text given without
    // a terminator runs straight into it, as some tests need.
    std::string bytes(user_record::size, '\x7f');
    bytes.replace(user_record::callsignOffset, callsign.size(), callsign);
    bytes[user_record::languageOffset] = char(language);
    bytes.replace(user_record::firstNameOffset, firstName.size(), firstName);
    return bytes;
}

std::string terminated(const std::string& text) {
    // The zero byte is added as a character, since a string literal's own terminator does not
    // become part of a std::string.
    return text + '\0';
}

class UserRecordTest : public ::testing::Test {
  protected:
    FaultPlatform platform;
    RunEnd end;
    TempFolder folder;
    ServerSettings settings;
    AskingUser user;

    // The closing slash is needed because the file name is put directly behind the directory, with
    // no separator added.
    void SetUp() override { settings.systemDir.assign((folder / "system").string() + "/"); }

    void writeUsers(const std::string& bytes) { folder.write("system/INF.SYS", bytes); }

    // The record of number `recordNumber`, read from the open user file.
    bool readRecord(std::int32_t recordNumber, AskingUser& read) {
        platform::RawFile file;
        // The function returns a value, so it can only use EXPECT; an ASSERT would need a void
        // function.
        EXPECT_TRUE(openUserFile(file, platform, settings));
        const bool whole = readUserRecord(file, recordNumber, read);
        platform::closeRawFile(file);
        return whole;
    }

    // The asking user that the sender chooses; a test failure when the run ends.
    AskingUser userOf(std::string_view sender) {
        // Each call starts from a fresh user, so an empty callsign in the result means that no
        // record was taken, not that an earlier one was cleared.
        AskingUser chosen;
        EXPECT_TRUE(loadUserRecord(platform, settings, sender, chosen, end)) << end.text.view();
        return chosen;
    }

    std::string threeUsers() {
        // Each record's language equals its number, 0 to 2, so the language alone shows which
        // record was read.
        return record(terminated("K1ABC"), 0, terminated("John")) +
               record(terminated("DL1XYZ"), 1, terminated("Hans")) +
               record(terminated("I1ABC"), 2, terminated("Mario"));
    }
};

TEST(FormUserFilePath, PutsTheSystemDirectoryDirectlyInFront) {
    struct Case {
        const char* systemDir;
        const char* expected;
    };
    // The directory is taken exactly as set: without a closing backslash it runs into the name, a
    // trailing blank stays, and an empty directory leaves the bare name.
    const Case cases[] = {
        {"E:\\BBS\\SYSTEM\\", "E:\\BBS\\SYSTEM\\INF.SYS"},
        {"E:\\BBS\\SYSTEM", "E:\\BBS\\SYSTEMINF.SYS"},
        {"E:\\BBS\\SYSTEM\\ ", "E:\\BBS\\SYSTEM\\ INF.SYS"},
        {"", "INF.SYS"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.systemDir);
        ServerSettings settings;
        settings.systemDir.assign(test.systemDir);
        JoinedPath path;
        formUserFilePath(settings, path);
        EXPECT_EQ(path.view(), test.expected);
    }
}

TEST_F(UserRecordTest, ReadsTheRecordOfTheNumberGiven) {
    writeUsers(threeUsers());
    struct Case {
        std::int32_t recordNumber;
        bool whole;
        const char* userCall;
        const char* firstName;
        int language;
    };
    // Record 2 at offset 720 shows a record size of 360 bytes. Number 6000000 would start at
    // 2160000000, above the 32-bit maximum of 2147483647, so the offset turns negative and the
    // read must fail just as it does for -1. A failed read leaves the user empty.
    const Case cases[] = {
        {0, true, "K1ABC", "John", 0},  {1, true, "DL1XYZ", "Hans", 1},
        {2, true, "I1ABC", "Mario", 2},  // at offset 720
        {3, false, "", "", 0},          {-1, false, "", "", 0},
        {6000000, false, "", "", 0},  // the 32-bit offset wraps below zero
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.recordNumber);
        AskingUser read;
        EXPECT_EQ(readRecord(test.recordNumber, read), test.whole);
        EXPECT_EQ(read.callsign.view(), test.userCall);
        EXPECT_EQ(read.firstName.view(), test.firstName);
        EXPECT_EQ(read.language, test.language);
    }
}

TEST_F(UserRecordTest, ARecordCutShortByTheFileEndIsNotRead) {
    // Record 2 keeps only 200 of its 360 bytes. None of them may reach the user, and the whole
    // record before it must still be readable afterwards.
    writeUsers(threeUsers().substr(0, 2 * user_record::size + 200));
    EXPECT_FALSE(readRecord(2, user));
    EXPECT_EQ(user.callsign.view(), "");
    EXPECT_EQ(user.firstName.view(), "");
    EXPECT_EQ(user.language, 0);
    EXPECT_TRUE(readRecord(1, user));
    EXPECT_EQ(user.callsign.view(), "DL1XYZ");
}

TEST_F(UserRecordTest, TextsWithoutTerminatorAreBoundedByTheirFields) {
    // The callsign has ten letters and no terminator, and the name fills the record to its end.
    // The reader must stop at 6 and 12 characters by itself, without running into the neighbouring
    // bytes.
    writeUsers(record("ABCDEFGHIJ", 200,
                      std::string(user_record::size - user_record::firstNameOffset, 'n')));
    EXPECT_TRUE(readRecord(0, user));
    EXPECT_EQ(user.callsign.view(), "ABCDEF");
    EXPECT_EQ(user.firstName.view(), std::string(12, 'n'));
    EXPECT_EQ(user.language, 200);
}

TEST_F(UserRecordTest, MissingUserFileEndsTheRunWithoutAConsoleLine) {
    EXPECT_EQ(testing::diagnosticText(loadUserRecord(platform, settings, "K1ABC", user, end), end),
              "cbksrv: cannot open the user file " + (folder / "system/INF.SYS").string() +
                  ": No such file or directory\n");
    EXPECT_EQ(platform.console + platform.diagnostics, "");
}

// A user file that is no regular file (a device that never ends, a FIFO that would hold the
// open) is not read: the run ends as it does without one, for its own reason.
TEST_F(UserRecordTest, AUserFileThatIsNoRegularFileEndsTheRunAsAMissingOneDoes) {
    const std::string path = (folder / "system/INF.SYS").string();
    std::filesystem::create_directories(folder / "system");
    for (const bool device : {true, false}) {
        SCOPED_TRACE(device ? "a link to /dev/zero" : "a FIFO");
        // The path still holds the link from the first round, and creating the FIFO would fail on
        // an existing name.
        std::filesystem::remove(path);
        if (device) {
            std::filesystem::create_symlink("/dev/zero", path);
        } else {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        EXPECT_EQ(
            testing::diagnosticText(loadUserRecord(platform, settings, "K1ABC", user, end), end),
            "cbksrv: cannot open the user file " + path + ": it is not a regular file\n");
        // Calls are not forgotten between the rounds, so zero here covers both kinds of file: each
        // is turned away before a single read.
        EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::read), 0u);
    }
}

TEST_F(UserRecordTest, UserFileIsFoundIgnoringCase) {
    folder.write("System/inf.sys", record(terminated("K1ABC"), 1, terminated("John")));
    // Both the backslashes and the upper case differ from the folder on disk, so the lookup has to
    // translate separators as well as ignore case.
    settings.systemDir.assign(folder.path().string() + "\\SYSTEM\\");
    EXPECT_EQ(userOf("K1ABC").callsign.view(), "K1ABC");
}

TEST_F(UserRecordTest, UserFilePathOverTheLimitIsRefused) {
    // 73 characters of system directory make a path of 80.
    const std::string relative = std::string(73 - folder.path().string().size() - 2, 's');
    settings.systemDir.assign((folder / relative).string() + "/");
    ASSERT_EQ(settings.systemDir.length, 73u);
    folder.write(relative + "/INF.SYS", record(terminated("K1ABC"), 1, terminated("John")));
    EXPECT_EQ(testing::diagnosticText(loadUserRecord(platform, settings, "K1ABC", user, end), end),
              "cbksrv: cannot open the user file " + std::string(settings.systemDir.view()) +
                  "INF.SYS: the path is longer than 79 characters\n");
    EXPECT_EQ(user.callsign.view(), "");
}

TEST_F(UserRecordTest, TheFirstRecordOfTheSenderIgnoringCaseIsTheAskingUser) {
    // The fourth record repeats the second callsign in lower case; it must never win, because the
    // search stops at the first match.
    std::string bytes = threeUsers() + record(terminated("dl1xyz"), 3, terminated("Second"));
    writeUsers(bytes);
    struct Case {
        const char* sender;
        const char* userCall;
        const char* firstName;
        int language;
    };
    // Apart from case the whole callsign must match: a shorter one, a longer one, one with a
    // trailing blank and an empty one all find nothing, and the run still goes on.
    const Case cases[] = {
        {"K1ABC", "K1ABC", "John", 0},
        {"dl1xyz", "DL1XYZ", "Hans", 1},
        {"Dl1XyZ", "DL1XYZ", "Hans", 1},
        {"i1abc", "I1ABC", "Mario", 2},
        {"K1AB", "", "", 0},
        {"K1ABCD", "", "", 0},
        {"K1ABC ", "", "", 0},
        {"", "", "", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.sender);
        const int opensBefore = int(platform.opened().size());
        const AskingUser chosen = userOf(test.sender);
        EXPECT_EQ(chosen.callsign.view(), test.userCall);
        EXPECT_EQ(chosen.firstName.view(), test.firstName);
        EXPECT_EQ(chosen.language, test.language);
        EXPECT_EQ(int(platform.opened().size()), opensBefore + 1) << "INF.SYS is opened once";
    }
}

TEST_F(UserRecordTest, TheSearchCoversLongFiles) {
    std::string bytes;
    for (int i = 0; i < 70; ++i)
        bytes += record(terminated(concat("W", std::to_string(i), "AA")), 0, terminated("x"));
    // Zero bytes would read as an empty callsign, so the search for an empty sender below would
    // hit this remainder if it were taken for a record.
    bytes += std::string(100, '\0');  // a cut-off record at the end is no record
    writeUsers(bytes);
    EXPECT_EQ(userOf("W31AA").callsign.view(), "W31AA");
    EXPECT_EQ(userOf("w32aa").callsign.view(), "W32AA");
    EXPECT_EQ(userOf("W69AA").callsign.view(), "W69AA");
    EXPECT_EQ(userOf("W70AA").callsign.view(), "");
    EXPECT_EQ(userOf("").callsign.view(), "");
}

// A run looks at no more than user_record::mostRecords records: a sender past them is not
// found, and the file is told on standard error when it goes on. The file is sparse: its
// records are zero bytes but for the sender's.
TEST_F(UserRecordTest, NoRecordPastTheMostARunLooksAtIsRead) {
    const std::string path = (folder / "system/INF.SYS").string();
    const std::string stopLine = "cbksrv: stopped reading the user file " + path +
                                 ": it is longer than " + std::to_string(user_record::mostRecords) +
                                 " records\n";
    struct Case {
        const char* name;
        std::int64_t records;   // -1: far more than a run looks at
        std::int64_t senderAt;  // the record that holds the sender, or -1
        const char* userCall;
        bool stopped;
    };
    constexpr std::int64_t most = user_record::mostRecords;
    // A file of exactly the most records is read to its end without a stop line, even when nobody
    // is found. One record more is enough for the stop line, and a sender in that record stays
    // unfound.
    const Case cases[] = {
        {"the sender in the last record a run looks at", most, most - 1, "K1ABC", false},
        {"as many records as a run looks at, none the sender's", most, -1, "", false},
        {"the sender in the record after them", most + 1, most, "", true},
        {"a file of zero bytes far longer", -1, -1, "", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(path);
        const std::int64_t records = test.records < 0 ? 64 * most : test.records;
        writeUsers("");
        std::filesystem::resize_file(path, std::uintmax_t(records) * user_record::size);
        if (test.senderAt >= 0) {
            // Opening for both reading and writing keeps the resized file as it is; opening for
            // writing alone would truncate it. The stream closes at the end of this block, so the
            // record is on file before the search starts.
            std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
            out.seekp(std::streamoff(test.senderAt) * std::streamoff(user_record::size));
            out << record(terminated("K1ABC"), 0, terminated("John"));
        }
        platform.diagnostics.clear();
        platform.forgetCalls();
        EXPECT_EQ(userOf("K1ABC").callsign.view(), test.userCall);
        EXPECT_EQ(platform.diagnostics, test.stopped ? stopLine : "");
        std::size_t asked = 0;
        for (const std::size_t count : platform.readCounts())
            asked += count;
        // The allowance of one record beyond the most leaves room for finding out whether the file
        // goes on.
        EXPECT_LE(asked, std::size_t(most + 1) * user_record::size);
    }
}

TEST_F(UserRecordTest, ACallsignWithoutTerminatorMatchesNoSender) {
    // Six letters fill the callsign field, so the first record has filler where the terminator
    // belongs and is passed over. The second has its zero byte there and matches. Its name "x" has
    // no terminator either, so it is read with 11 filler bytes up to the bound of 12.
    writeUsers(record("K1ABCD", 0, terminated("first")) + record(terminated("K1ABCD"), 0, "x"));
    const AskingUser chosen = userOf("K1ABCD");
    EXPECT_EQ(chosen.callsign.view(), "K1ABCD");
    EXPECT_EQ(chosen.firstName.view(), "x" + std::string(11, '\x7f')) << "the second record";
}

TEST_F(UserRecordTest, ASenderPastTheLastRecordReadsNoRecord) {
    writeUsers(threeUsers());
    const AskingUser chosen = userOf("W9ZZZ");
    EXPECT_EQ(chosen.callsign.view(), "");
    EXPECT_EQ(chosen.firstName.view(), "");
    // Language 0 is also the number for which chooseTextsFile takes the first texts line, so an
    // unknown sender still gets a texts file.
    EXPECT_EQ(chosen.language, 0);
}

}  // namespace
}  // namespace cbk
