/*
 * Tests the way from the program's name to filled settings. formSettingsPath turns the program's
 * path into that of the settings file, fileNamePart gives the name to search for when no file lies
 * there, walkSettingsFile finds the usable lines, and loadSettings puts these steps together. The
 * fixture works on real files in a temporary folder but pins the current directory and the search
 * path, so the result does not depend on where the tests run. The platform's records then show
 * which files were opened and how many bytes were asked for.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/run_end.h"
#include "settings/settings_file.h"
#include "settings/texts_file.h"
#include "support/fault_platform.h"
#include "support/run_end_text.h"
#include "support/temp_folder.h"

namespace cbk {
namespace {

using testing::FaultPlatform;
using testing::TempFolder;

// Everything from the first dot on is replaced by ".CFG", even when that dot belongs to a folder:
// "/opt/v1.2/cbksrv" gives "/opt/v1.CFG". A path without a dot just gets the ending added, and an
// empty one becomes ".CFG".
TEST(FormSettingsPath, CutsAtTheFirstDotWhereverItLies) {
    struct Case {
        const char* programPath;
        const char* expected;
    };
    const Case cases[] = {
        {"E:\\BBS\\SRV\\CBKSRV.EXE", "E:\\BBS\\SRV\\CBKSRV.CFG"},
        {"/opt/bbs/cbksrv", "/opt/bbs/cbksrv.CFG"},
        {"E:\\BBS.V7\\CBKSRV.EXE", "E:\\BBS.CFG"},
        {"/opt/v1.2/cbksrv", "/opt/v1.CFG"},
        {".\\CBKSRV.EXE", ".CFG"},
        {"CBKSRV.TAR.GZ", "CBKSRV.CFG"},
        {"", ".CFG"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.programPath);
        platform::SystemPath settingsPath;
        formSettingsPath(test.programPath, settingsPath);
        EXPECT_EQ(settingsPath.view(), test.expected);
    }
}

// Goes back from the first dot over ASCII letters and digits and keeps that run with all that
// follows. In "E:\BBS\MY-SRV.CFG" the "-" stops it, which leaves "SRV.CFG"; a byte such as 0xE9
// stops it too. As the first dot counts, a dot in a folder's name keeps the rest of the path.
TEST(FileNamePart, KeepsTheLettersAndDigitsBeforeTheFirstDotAndWhatFollows) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"E:\\BBS\\SRV\\CBKSRV.CFG", "CBKSRV.CFG"},
        {"E:\\BBS\\MY-SRV.CFG", "SRV.CFG"},
        {"/opt/bbs/cbksrv.CFG", "cbksrv.CFG"},
        {"CBKSRV.CFG", "CBKSRV.CFG"},
        {".CFG", ".CFG"},
        {"/opt/my srv.CFG", "srv.CFG"},
        {"/opt/\xe9t\xe9.CFG", ".CFG"},
        {"/opt/x\xe9t1.CFG", "t1.CFG"},
        {"E:\\BBS.V7\\CBKSRV.CFG", "BBS.V7\\CBKSRV.CFG"},
        {"E:\\BBS\\CBKSRV", "CBKSRV"},  // no dot: the run at the end
        {"E:\\BBS\\", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        EXPECT_EQ(fileNamePart(test.path), test.expected);
    }
}

class SettingsFileTest : public ::testing::Test {
  protected:
    FaultPlatform platform;
    RunEnd end;
    TempFolder folder;
    // Initialized from `folder`, so it must stay declared after it: members are initialized in the
    // order of their declaration.
    std::string root = folder.path().string();

    // The usable lines the settings file's walk finds, in order, up to the end of the file.
    std::vector<std::string> usableLines(const std::string& bytes) {
        // A name of its own keeps this file apart from the CBKSRV.CFG that load() writes.
        folder.write("lines.cfg", bytes);
        platform::TextFile file;
        EXPECT_TRUE(platform::openTextFile(file, platform, (folder / "lines.cfg").string()));
        std::vector<std::string> lines;
        walkSettingsFile(
            file,
            [&lines](std::string_view text, std::size_t) {
                // The text is copied into a string, so the list stays valid after the file is
                // closed; returning true lets the walk go on to the next line.
                lines.emplace_back(text);
                return true;
            },
            [](std::string_view) { return false; });
        platform::closeTextFile(file);
        return lines;
    }

    // Loads the bytes as the settings file of a program at root + "/cbksrv". The file is written
    // as CBKSRV.CFG while the path formed is cbksrv.CFG, so each use also relies on the match
    // ignoring case. The search path is empty, which leaves the temporary folder as the one place
    // to look.
    ServerSettings load(const std::string& settingsBytes) {
        folder.write("CBKSRV.CFG", settingsBytes);
        platform.currentDirectoryPin = root;
        platform.searchPathPin = "";
        ServerSettings settings;
        EXPECT_TRUE(loadSettings(platform, settings, root + "/cbksrv", end)) << end.text.view();
        return settings;
    }

    // The console text of a loadSettings that must end the run; it writes nothing itself.
    std::string failingLoad(const std::string& commandName) {
        ServerSettings settings;
        const std::string text =
            testing::consoleText(loadSettings(platform, settings, commandName, end), end);
        EXPECT_EQ(platform.console + platform.diagnostics, "");
        return text;
    }
};

using Lines = std::vector<std::string>;

// A ";" or "#" starts a comment anywhere in a line, and blanks before it or at the end are
// dropped, while leading blanks stay: "  D:\" keeps its two spaces. A line with nothing left is
// not reported. The byte 0x1A ends the file, so "two" after it is not found.
TEST_F(SettingsFileTest, PassesOverLinesThatCleanToNothing) {
    struct Case {
        std::string bytes;
        Lines expected;
    };
    const Case cases[] = {
        {"one\ntwo\n", {"one", "two"}},
        {"\n   \n; comment\n# comment\n\t; tab and comment\none\n", {"one"}},
        {"D:\\   ; the CD-ROM\n", {"D:\\"}},
        {"  D:\\\n", {"  D:\\"}},
        {"one\r\n\r\ntwo\r\n", {"one", "two"}},
        {"one\ntwo", {"one", "two"}},
        {"one\n\x1atwo\n", {"one"}},
        {"", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bytes);
        EXPECT_EQ(usableLines(test.bytes), test.expected);
    }
}

// The newline counts towards the 80 bytes. Each piece is cleaned by itself, so a comment does not
// reach into the next one: 10 bytes of value, 2 of " ;" and 68 of comment fill a piece, and "REST"
// behind them becomes a value. After exactly 80 characters the newline is a piece of its own,
// which cleans to nothing.
TEST_F(SettingsFileTest, LinesAreReadInPiecesOf80Bytes) {
    const std::string value(10, 'v');
    struct Case {
        const char* name;
        std::string bytes;
        Lines expected;
    };
    const Case cases[] = {
        {"a line of 79 characters and its newline is one piece",
         std::string(79, 'x') + "\nnext\n",
         {std::string(79, 'x'), "next"}},
        {"a line of 80 characters leaves its newline as the next piece",
         std::string(80, 'x') + "\nnext\n",
         {std::string(80, 'x'), "next"}},
        {"a long comment's rest becomes the next value",
         value + " ;" + std::string(68, 'c') + "REST\nnext\n",
         {value, "REST", "next"}},
        {"a rest that cleans to nothing is passed over",
         value + " ;" + std::string(68, 'c') + "  \nnext\n",
         {value, "next"}},
        {"a long value is cut after 80 bytes",
         std::string(85, 'x') + "\n",
         {std::string(80, 'x'), "xxxxx"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(usableLines(test.bytes), test.expected);
    }
}

// The comment and the blank line take no place in the order, so "7" is the fourth usable line. The
// fifth names a texts file and must leave these fields alone.
TEST_F(SettingsFileTest, FillsTheFieldsFromTheFirstFourUsableLines) {
    const ServerSettings settings = load(
        "; server settings\n"
        "E:\\FBB\\SYSTEM\\SERVER.CFG ; host configuration\n"
        "\n"
        "  D:\\\n"
        "E:\\FBB\\HELP.TXT\n"
        "7\n"
        "E:\\FBB\\TEXTS.ENG\n");
    EXPECT_EQ(settings.hostConfigPath.view(), "E:\\FBB\\SYSTEM\\SERVER.CFG");
    EXPECT_EQ(settings.cdRoot.view(), "  D:\\");  // line 2, although second in the record
    EXPECT_EQ(settings.helpFilePath.view(), "E:\\FBB\\HELP.TXT");
    EXPECT_EQ(settings.maxLookups, 7);
    // The path is the one formed from the program's name, not the spelling of the file on disk.
    EXPECT_EQ(settings.settingsPath.view(), root + "/cbksrv.CFG");
}

// Reading stops at the first character that is no digit, and a line without a number gives 0; "-
// 9" does too, because the sign must stand right before the digits. Larger numbers keep their low
// 16 bits as a signed value: 70000 - 65536 is 4464, and 65535 becomes -1.
TEST_F(SettingsFileTest, MaxLookupsIsReadAsADecimalNumberInSixteenBits) {
    struct Case {
        const char* line;
        std::int16_t expected;
    };
    const Case cases[] = {
        {"12 ; a comment", 12}, {"letters", 0}, {"-1", -1}, {"+5", 5},     {"70000", 4464},
        {"65535", -1},          {"0", 0},       {"3x", 3},  {"  \t 9", 9}, {"- 9", 0},
        {"99999999999", -6145},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        // Three lines of filler make the tested line the fourth usable one, the line maxLookups is
        // taken from.
        const ServerSettings settings = load("host\ncd\nhelp\n" + std::string(test.line) + "\n");
        EXPECT_EQ(settings.maxLookups, test.expected);
    }
}

// A missing fourth line means 10 lookups, unlike a fourth line that holds no number, which gives
// 0.
TEST_F(SettingsFileTest, FewerThanFourUsableLinesLeaveTheRestEmptyAndTenLookups) {
    const ServerSettings two = load("host\n; comment\ncd\n");
    EXPECT_EQ(two.hostConfigPath.view(), "host");
    EXPECT_EQ(two.cdRoot.view(), "cd");
    EXPECT_EQ(two.helpFilePath.view(), "");
    EXPECT_EQ(two.maxLookups, 10);
    const ServerSettings three = load("host\ncd\nhelp\n");
    EXPECT_EQ(three.helpFilePath.view(), "help");
    EXPECT_EQ(three.maxLookups, 10);
    const ServerSettings none = load("");
    EXPECT_EQ(none.hostConfigPath.view(), "");
    EXPECT_EQ(none.maxLookups, 10);
}

// The bytes the reads of the system asked for of the file at `path`.
std::size_t bytesAskedOf(const FaultPlatform& platform, const std::string& path) {
    std::size_t asked = 0;
    for (const FaultPlatform::Call& call : platform.calls()) {
        // Adds the sizes asked for, not the bytes received, so a request that runs past the end of
        // the file counts in full. `path` must have the spelling on disk, as that is the name the
        // file is opened by.
        if (call.kind == FaultPlatform::CallKind::read && call.path == path) asked += call.count;
    }
    return asked;
}

// A value the limit cuts is still used as far as it was read: with two bytes left, "host" gives
// "ho". A file of exactly the limit's length is complete and brings no message.
TEST_F(SettingsFileTest, NothingPastTheReadLimitIsReadAndTheStopIsTold) {
    // Each newline is a blank line, which is passed over, so this moves the value to a chosen
    // offset without adding usable lines. With the limit less 5, "host\n" ends exactly at the
    // limit.
    const auto blankLines = [](platform::Offset count) { return std::string(count, '\n'); };
    const std::string stopLine = "cbksrv: stopped reading the settings file " + root +
                                 "/cbksrv.CFG: it is longer than " +
                                 std::to_string(settingsFileReadLimit) + " bytes\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* hostConfigPath;
        bool stopped;
    };
    const Case cases[] = {
        {"a value that ends the file at the limit",
         blankLines(settingsFileReadLimit - 5) + "host\n", "host", false},
        {"a value past the limit", blankLines(settingsFileReadLimit) + "host\n", "", true},
        {"a value the limit cuts", blankLines(settingsFileReadLimit - 2) + "host\n", "ho", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // load() uses the fixture's platform each time, so messages and recorded reads would
        // otherwise add up over the cases.
        platform.diagnostics.clear();
        platform.forgetCalls();
        const ServerSettings settings = load(test.bytes);
        EXPECT_EQ(settings.hostConfigPath.view(), test.hostConfigPath);
        EXPECT_EQ(platform.diagnostics, test.stopped ? stopLine : "");
        // The limit's bytes, and the one that tells whether the file goes on.
        EXPECT_EQ(bytesAskedOf(platform, root + "/CBKSRV.CFG"), settingsFileReadLimit + 1);
    }
}

// A settings file far longer than the read limit, of zero bytes (sparse), holds no usable
// line: the values stay empty and a run takes 10 lookups; the lines that name the texts files
// are empty too.
TEST_F(SettingsFileTest, AFileOfZeroBytesFarPastTheLimitIsReadAsFarAsTheReadLimit) {
    folder.write("cbksrv.CFG", "");
    std::filesystem::resize_file(folder / "cbksrv.CFG", std::uintmax_t(64) * settingsFileReadLimit);
    platform.currentDirectoryPin = root;
    platform.searchPathPin = "";
    ServerSettings settings;
    ASSERT_TRUE(loadSettings(platform, settings, root + "/cbksrv", end)) << end.text.view();
    EXPECT_EQ(settings.hostConfigPath.view(), "");
    EXPECT_EQ(settings.helpFilePath.view(), "");
    EXPECT_EQ(settings.maxLookups, defaultMaxLookups);
    // Unlike the four values, the kept lines are filled by the zero bytes: pieces that read as
    // empty are taken until mostLines is reached.
    EXPECT_EQ(settings.textsFileLines.count, TextsFileLines::mostLines);
    EXPECT_EQ(settings.textsFileLines.line(0), "");
    EXPECT_EQ(platform.diagnostics, "cbksrv: stopped reading the settings file " + root +
                                        "/cbksrv.CFG: it is longer than " +
                                        std::to_string(settingsFileReadLimit) + " bytes\n");
    EXPECT_EQ(bytesAskedOf(platform, root + "/cbksrv.CFG"), settingsFileReadLimit + 1);
}

// A settings file that is no regular file (a device that never ends, a FIFO that would hold
// the open) is not read: the run ends as it does where there is none.
TEST_F(SettingsFileTest, ASettingsFileThatIsNoRegularFileEndsTheRunAsAMissingOneDoes) {
    platform.currentDirectoryPin = root;
    platform.searchPathPin = "";
    // Taken while the folder is still empty, as the text the device and the FIFO must match.
    const std::string missing = failingLoad(root + "/cbksrv");
    EXPECT_EQ(missing, "cbksrv.CFG Config file cannot be opened.\n\n");
    std::filesystem::create_symlink("/dev/zero", folder / "cbksrv.CFG");
    EXPECT_EQ(failingLoad(root + "/cbksrv"), missing);
    // The FIFO takes the same name, and mkfifo fails on a name that exists.
    std::filesystem::remove(folder / "cbksrv.CFG");
    ASSERT_EQ(::mkfifo((folder / "cbksrv.CFG").c_str(), 0600), 0);
    EXPECT_EQ(failingLoad(root + "/cbksrv"), missing);
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::read), 0u);
}

// The "." folder in the program's path must be resolved before the path is cut at its first dot;
// otherwise the cut would fall right after the root. The file matches in any case, but
// settingsPath keeps the program's spelling.
TEST_F(SettingsFileTest, SettingsFileIsFoundIgnoringCaseBesideTheProgram) {
    folder.write("cbkSRV.cfg", "host\n");
    ServerSettings settings;
    EXPECT_TRUE(loadSettings(platform, settings, root + "/./cbksrv", end)) << end.text.view();
    EXPECT_EQ(settings.settingsPath.view(), root + "/cbksrv.CFG");
    EXPECT_EQ(settings.hostConfigPath.view(), "host");
}

// The settings file is read once: the texts file's choice takes the lines kept from that read,
// and the lines that give the values are known by their numbers.
TEST_F(SettingsFileTest, OneReadGivesTheValuesTheirLinesAndTheTextsFileLines) {
    folder.write("cbkSRV.cfg",
                 "; head\nhost\n\ncd\\\nhelp.txt ; help\n10\n# texts\n  texts.txt\n"
                 "german.txt\n");
    ServerSettings settings;
    EXPECT_TRUE(loadSettings(platform, settings, root + "/cbksrv", end)) << end.text.view();
    // The file is opened by its spelling on disk, found by listing the folder a single time.
    EXPECT_EQ(platform.opened(), std::vector<std::string>{root + "/cbkSRV.cfg"});
    EXPECT_EQ(platform.listedFolders, std::vector<std::string>{root});
    EXPECT_EQ(std::vector<std::size_t>(std::begin(settings.settingsValueLines),
                                       std::end(settings.settingsValueLines)),
              (std::vector<std::size_t>{2, 4, 5, 6}));
    EXPECT_EQ(settings.maxLookupsLine.view(), "10");

    // Both choices below must leave this count unchanged, which shows that they work from the
    // lines kept in `settings`.
    const std::size_t callsBefore = platform.calls().size();
    std::string_view line;
    AskingUser user;
    // A user with the default language gets the first line after the four values, language 1 the
    // one after it. Comment lines are passed over and leading blanks dropped, but the newline
    // stays on the line.
    EXPECT_EQ(chooseTextsFile(settings, user, line), TextsChoice::languageLine);
    EXPECT_EQ(line, "texts.txt\n");
    user.language = 1;
    EXPECT_EQ(chooseTextsFile(settings, user, line), TextsChoice::languageLine);
    EXPECT_EQ(line, "german.txt\n");
    EXPECT_EQ(platform.calls().size(), callsBefore) << "no file is opened or read again";
}

TEST_F(SettingsFileTest, ValueLinesCountTextLinesAndPieces) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::size_t> lines;
    };
    const Case cases[] = {
        {"one a line", "a\nb\nc\nd\n", {1, 2, 3, 4}},
        {"blank and comment lines between", "\n; x\na\n\nb\n# y\nc\nd", {3, 5, 7, 8}},
        {"a long line's rest is the next value, on the same line",
         std::string(85, 'x') + "\nb\nc\n",
         {1, 1, 2, 3}},
        {"carriage returns dropped", "a\r\nb\r\n\r\nc\r\n", {1, 2, 4, 0}},
        {"fewer than four", "a\n", {1, 0, 0, 0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const ServerSettings settings = load(test.bytes);
        EXPECT_EQ(std::vector<std::size_t>(std::begin(settings.settingsValueLines),
                                           std::end(settings.settingsValueLines)),
                  test.lines);
    }
}

TEST_F(SettingsFileTest, SettingsPathComesFromTheProgramsFullPath) {
    folder.write("bin/cbksrv", "");
    ::chmod((folder / "bin/cbksrv").c_str(), 0755);
    folder.write("bin/CBKSRV.CFG", "beside the program\n");
    platform.currentDirectoryPin = root;
    // The first folder does not exist, so the bare name "cbksrv" must be found in the second one.
    platform.searchPathPin = "/nonexistent:" + root + "/bin";
    struct Case {
        const char* commandName;
        const char* currentDirectory;
    };
    // A relative name would otherwise be cut at its own leading ".".
    const Case cases[] = {{"./bin/cbksrv", ""}, {"../bin/cbksrv", "/work"}, {"cbksrv", "/work"}};
    // The three forms, relative to the root, relative to another folder and a bare name, must lead
    // to the same full path with no "." or ".." left in it.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.commandName);
        platform.currentDirectoryPin = root + test.currentDirectory;
        ServerSettings settings;
        EXPECT_TRUE(loadSettings(platform, settings, test.commandName, end)) << end.text.view();
        EXPECT_EQ(settings.settingsPath.view(), root + "/bin/cbksrv.CFG");
        EXPECT_EQ(settings.hostConfigPath.view(), "beside the program");
    }
}

// Nothing lies beside the program here, so the search takes over. The current directory comes
// before the search path: both hold a file at first, and the one in "work" wins. The path reported
// is the folder found plus the program's spelling of the name.
TEST_F(SettingsFileTest, FallbackSearchGivesTheFullPathOfTheFileFound) {
    folder.write("work/CBKSRV.CFG", "from the current directory\n");
    folder.write("bin/cbksrv.cfg", "from the path\n");
    platform.currentDirectoryPin = root + "/work";
    platform.searchPathPin = root + "/bin";
    ServerSettings settings;
    EXPECT_TRUE(loadSettings(platform, settings, root + "/program/cbksrv", end)) << end.text.view();
    EXPECT_EQ(settings.settingsPath.view(), root + "/work/cbksrv.CFG");
    EXPECT_EQ(settings.hostConfigPath.view(), "from the current directory");

    // This folder holds no settings file, so the search goes on to the search path.
    platform.currentDirectoryPin = root + "/program";
    ServerSettings fromPath;
    EXPECT_TRUE(loadSettings(platform, fromPath, root + "/program/cbksrv", end)) << end.text.view();
    EXPECT_EQ(fromPath.settingsPath.view(), root + "/bin/cbksrv.CFG");
    EXPECT_EQ(fromPath.hostConfigPath.view(), "from the path");
}

// Beside the program the full name my-srv.CFG is tried, but the search uses fileNamePart, which
// keeps just "srv.CFG" and so matches SRV.CFG in the current directory.
TEST_F(SettingsFileTest, FallbackSearchLooksForTheFileNamePart) {
    folder.write("work/SRV.CFG", "found\n");
    platform.currentDirectoryPin = root + "/work";
    platform.searchPathPin = "";
    ServerSettings settings;
    EXPECT_TRUE(loadSettings(platform, settings, root + "/program/my-srv", end)) << end.text.view();
    EXPECT_EQ(settings.settingsPath.view(), root + "/work/srv.CFG");
    EXPECT_EQ(settings.hostConfigPath.view(), "found");
}

// When no place has the file, the message gives the name searched for, without a folder.
TEST_F(SettingsFileTest, NoSettingsFileEndsTheRunNamingTheFileSearchedFor) {
    platform.currentDirectoryPin = root;
    platform.searchPathPin = root + "/bin";
    EXPECT_EQ(failingLoad(root + "/program/cbksrv"),
              "cbksrv.CFG Config file cannot be opened.\n\n");
}

TEST_F(SettingsFileTest, SettingsPathOverTheLimitIsRefusedNotCut) {
    // No settings file lies in this folder, so the search cannot find one and hide a refusal of
    // the path beside the program.
    platform.currentDirectoryPin = root + "/empty";
    platform.searchPathPin = "";
    // The folder's path has 17 characters, so a name of 57 makes a settings path of 79.
    const std::string fits(79 - root.size() - 5, 'n');
    folder.write(fits + ".CFG", "fits\n");
    ServerSettings settings;
    EXPECT_TRUE(loadSettings(platform, settings, root + "/" + fits, end)) << end.text.view();
    EXPECT_EQ(settings.settingsPath.length, 79u);
    EXPECT_EQ(settings.hostConfigPath.view(), "fits");

    // One character more makes a path of 80. The file is there, yet the run must end as if it were
    // missing.
    const std::string over = fits + "n";
    folder.write(over + ".CFG", "over\n");
    EXPECT_EQ(failingLoad(root + "/" + over), over + ".CFG Config file cannot be opened.\n\n");
}

// With 60 characters in the name, both the path beside the program and the one found in "work" are
// over 79. As the search did find a file, the message gives that file's full path, uncut, where
// the other failures give the bare name.
TEST_F(SettingsFileTest, OverLongPathFoundBySearchIsNamedWhole) {
    const std::string name(60, 'n');
    folder.write("work/" + name + ".CFG", "x\n");
    platform.currentDirectoryPin = root + "/work";
    platform.searchPathPin = "";
    EXPECT_EQ(failingLoad(root + "/program/" + name),
              root + "/work/" + name + ".CFG Config file cannot be opened.\n\n");
}

}  // namespace
}  // namespace cbk
