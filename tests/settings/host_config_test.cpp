#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/run_end.h"
#include "settings/host_config.h"
#include "support/fault_platform.h"
#include "support/run_end_text.h"
#include "support/temp_folder.h"

namespace cbk {
namespace {

using testing::FaultPlatform;
using testing::TempFolder;

// The five values the server takes from the host configuration file.
struct HostValues {
    std::string bbsCall;
    std::string hostTextC;
    std::string systemDir;
    std::string hostTextV;
    std::string mailInPath;

    // Lets one EXPECT_EQ compare the five values together, so a value that lands in the wrong
    // field fails as well as a missing one.
    bool operator==(const HostValues&) const = default;
};

// googletest prints a failed comparison through this operator. The bars keep empty values visible:
// the thirteen-line case prints as {LINE0|line3|line4|line10|}.
std::ostream& operator<<(std::ostream& out, const HostValues& values) {
    return out << "{" << values.bbsCall << "|" << values.hostTextC << "|" << values.systemDir << "|"
               << values.hostTextV << "|" << values.mailInPath << "}";
}

// Copies the views into strings, so the result stays valid when `settings` is a temporary, as in
// valuesOf(load(...)).
HostValues valuesOf(const ServerSettings& settings) {
    return {std::string(settings.bbsCall.view()), std::string(settings.hostTextC.view()),
            std::string(settings.systemDir.view()), std::string(settings.hostTextV.view()),
            std::string(settings.mailInPath.view())};
}

// Lines "line0" to "line<count - 1>", each one counted line telling its number.
std::vector<std::string> numberedLines(int count) {
    std::vector<std::string> lines;
    // A count of 14 ends with "line13", just far enough to reach mailInPath; a count of 13 leaves
    // that value without a line.
    for (int i = 0; i < count; ++i)
        lines.push_back("line" + std::to_string(i));
    return lines;
}

// Takes the list by value and returns the longer copy, so calls can be nested. Each `at` is a
// position in the list as the inner call left it, and must not be greater than that list's size.
std::vector<std::string> inserted(std::vector<std::string> lines, std::size_t at,
                                  const std::string& line) {
    lines.insert(lines.begin() + std::ptrdiff_t(at), line);
    return lines;
}

// googletest makes a new fixture for each test, so the platform's records and the folder are not
// carried from one test to the next. Inside a test with a loop they are shared by its cases.
class HostConfigTest : public ::testing::Test {
  protected:
    FaultPlatform platform;
    RunEnd end;
    TempFolder folder;

    // Writes the lines as the host configuration and loads it into fresh settings. The last line
    // gets a line end too. A failed load is reported with the text left in `end`, but the settings
    // are returned all the same and the test goes on.
    ServerSettings load(const std::vector<std::string>& lines, const char* lineEnd = "\n") {
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + lineEnd;
        folder.write("system/server.cfg", bytes);
        ServerSettings settings;
        settings.hostConfigPath.assign((folder / "system/server.cfg").string());
        EXPECT_TRUE(loadHostConfig(platform, settings, end)) << end.text.view();
        return settings;
    }
};

const HostValues numbered = {"LINE0", "line3", "line4", "line10", "line13"};
// The values when one counted line comes in before line 1.
const HostValues shiftedByOne = {"LINE0", "line2", "line3", "line9", "line12"};

// A "#" makes a comment only as the first byte of a line, or of the piece that goes on with a long
// line. Blank lines, and lines with a space before the "#", take a number and push the later
// values one line on.
TEST_F(HostConfigTest, CountsEveryLineButThoseThatBeginWithHash) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        HostValues expected;
    };
    // A longer line is taken in pieces of 254 bytes, each judged like a line of its own. With
    // "rest" after these 254 bytes there are two counted pieces, so line1 moves from number 1 to 3
    // and becomes hostTextC; with "# rest" the second piece is passed over and the shift is one.
    const std::string longLine(254, 'x');
    const Case cases[] = {
        {"fourteen counted lines", numberedLines(14), numbered},
        {"later lines change nothing", numberedLines(30), numbered},
        {"comment lines are passed over",
         inserted(inserted(inserted(numberedLines(14), 0, "# one"), 5, "#"), 13, "#three"),
         numbered},
        {"a blank line is counted", inserted(numberedLines(14), 1, ""), shiftedByOne},
        {"a hash after a blank is counted", inserted(numberedLines(14), 1, " # not a comment"),
         shiftedByOne},
        {"a line whose rest after 254 bytes begins with a hash",
         inserted(numberedLines(14), 1, longLine + "# rest"), shiftedByOne},
        {"a line whose rest after 254 bytes is counted too",
         inserted(numberedLines(14), 1, longLine + "rest"),
         {"LINE0", "line1", "line2", "line8", "line11"}},
        {"fewer than fourteen counted lines",
         numberedLines(13),
         {"LINE0", "line3", "line4", "line10", ""}},
        {"an empty file", {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(valuesOf(load(test.lines)), test.expected);
    }
}

TEST_F(HostConfigTest, LeadingCommentsMakeTheFourthLineTheFirstCounted) {
    std::vector<std::string> lines = numberedLines(14);
    lines[0] = "k1abc-1 ; the BBS";
    for (int i = 0; i < 3; ++i)
        lines.insert(lines.begin(), "# FBB server configuration");
    EXPECT_EQ(load(lines).bbsCall.view(), "K1ABC");
}

// hostTextV is the one to watch here: it takes its line up to the line end with nothing else cut
// off, so a carriage return left in place would become part of the value.
TEST_F(HostConfigTest, CarriageReturnsAreNotPartOfTheValues) {
    std::vector<std::string> lines = numberedLines(14);
    lines[13] = "E:\\BBS\\MAIL.IN";
    const ServerSettings settings = load(lines, "\r\n");
    EXPECT_EQ(valuesOf(settings),
              (HostValues{"LINE0", "line3", "line4", "line10", "E:\\BBS\\MAIL.IN"}));
}

struct LineCase {
    // Counted from 0. It is also the index into `fieldOf` below, so it must lie between 0 and 13.
    int countedLine;
    std::string line;
    std::string expected;
};

TEST(TakeHostConfigLine, EachUsedLineHasItsOwnRule) {
    const LineCase cases[] = {
        {0, "k1abc-1 ; comment\n", "K1ABC"},
        {0, "N0BBS\n", "N0BBS"},
        {0, "ab12cd#x", "AB12CD"},
        {0, "F6ABC.FRA.EU\n", "F6ABC"},
        {0, "N0BBS.#MN.USA.NOAM\n", "N0BBS"},
        {0, " K1ABC\n", ""},
        {0,
         "\xe9"
         "ABC\n",
         ""},
        {0, "\n", ""},
        {0, std::string(100, 'a'), std::string(80, 'A')},
        {3, "  Host text  ; comment\n", "  Host text  "},
        {3, " #x\n", " "},
        {3, "\ttext#x\n", "\ttext"},
        {4, "E:\\BBS\\SYSTEM\\ ; comment\n", "E:\\BBS\\SYSTEM\\ "},
        {4, "E:\\BBS\\SYSTEM\\\n", "E:\\BBS\\SYSTEM\\"},
        {10, "Version text\n", "Version text"},
        {10, std::string(100, 'v') + "\n", std::string(80, 'v')},
        {13, "  E:\\BBS\\MAIL.IN ; comment\n", "E:\\BBS\\MAIL.IN"},
        {13, "E:\\BBS\\MAIL.IN;more text\n", "E:\\BBS\\MAIL.IN;more"},
        {13, "\tE:\\BBS\\MAIL.IN\tx\n", "E:\\BBS\\MAIL.IN"},
        {13, "#E:\\MAIL.IN\n", "#E:\\MAIL.IN"},
    };
    for (const LineCase& test : cases) {
        SCOPED_TRACE(std::to_string(test.countedLine) + ": " + test.line);
        ServerSettings settings;
        takeHostConfigLine(settings, test.countedLine, test.line);
        const HostValues values = valuesOf(settings);
        const std::string* fields[] = {&values.bbsCall, &values.hostTextC, &values.systemDir,
                                       &values.hostTextV, &values.mailInPath};
        const int fieldOf[14] = {0, -1, -1, 1, 2, -1, -1, -1, -1, -1, 3, -1, -1, 4};
        // The other four fields must stay empty, so a line that also changes a value not its own
        // fails here.
        for (int field = 0; field < 5; ++field) {
            EXPECT_EQ(*fields[field], field == fieldOf[test.countedLine] ? test.expected : "");
        }
    }
}

TEST(TakeHostConfigLine, WhiteSpaceOnlyLineLeavesMailInPath) {
    for (const std::string line : {"   \n", "\t\n", "", "\n"}) {
        SCOPED_TRACE(line);
        ServerSettings settings;
        settings.mailInPath.assign("E:\\BBS\\MAIL.IN");
        takeHostConfigLine(settings, 13, line);
        EXPECT_EQ(settings.mailInPath.view(), "E:\\BBS\\MAIL.IN");
    }
}

// The numbers are taken from the gaps between the used lines and from beyond the last one, 14 and
// 40.
TEST(TakeHostConfigLine, OtherLinesChangeNothing) {
    for (const int countedLine : {1, 2, 5, 9, 11, 12, 14, 40}) {
        SCOPED_TRACE(countedLine);
        ServerSettings settings;
        takeHostConfigLine(settings, countedLine, "K1ABC text\n");
        EXPECT_EQ(valuesOf(settings), HostValues{});
    }
}

// The host configuration is read up to the last line a run uses, and never past the read
// limit: a file far longer (here a sparse one of zero bytes, whose pieces are counted lines)
// ends there too.
TEST_F(HostConfigTest, ReadsNoFurtherThanTheLastLineARunUsesNorPastTheReadLimit) {
    // All the values lie in the first fourteen lines; the 20000 after them are there to show that
    // they are not read.
    std::string fourteenThenMore;
    for (const std::string& line : numberedLines(14 + 20000))
        fourteenThenMore += line + "\n";
    const std::string path = (folder / "system/server.cfg").string();
    const std::string stopLine = "cbksrv: stopped reading the host configuration " + path +
                                 ": it is longer than " + std::to_string(hostConfigReadLimit) +
                                 " bytes\n";
    struct Case {
        const char* name;
        std::string bytes;  // empty: zero bytes, far more than the read limit
        HostValues expected;
        std::size_t bytesAsked;
        std::string diagnostics;
    };
    // Where the fourteenth counted line comes early, a single read-ahead is all that is asked for.
    // In the comment case each 254-byte piece begins with "#", so nothing is counted before the
    // limit, the values stay empty, and one byte more than the limit is asked for to learn whether
    // the file goes on.
    const Case cases[] = {
        {"fourteen counted lines, then thousands more", fourteenThenMore, numbered,
         platform::TextFile::readAheadSize, ""},
        {"a comment that runs past the read limit",
         std::string(hostConfigReadLimit, '#') + "\n" + fourteenThenMore,
         {},
         std::size_t(hostConfigReadLimit) + 1,
         stopLine},
        {"a file of zero bytes far past the limit", "", {}, platform::TextFile::readAheadSize, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(path);
        folder.write("system/server.cfg", test.bytes);
        // Growing the empty file fills it with zero bytes that need not take up disk space.
        if (test.bytes.empty())
            std::filesystem::resize_file(path, std::uintmax_t(64) * hostConfigReadLimit);
        // The cases share the fixture's platform, so the reads and messages of the previous case
        // must be dropped before this one is measured.
        platform.forgetCalls();
        platform.diagnostics.clear();
        ServerSettings settings;
        settings.hostConfigPath.assign(path);
        ASSERT_TRUE(loadHostConfig(platform, settings, end)) << end.text.view();
        EXPECT_EQ(valuesOf(settings), test.expected);
        std::size_t asked = 0;
        for (const std::size_t count : platform.readCounts())
            asked += count;
        EXPECT_EQ(asked, test.bytesAsked);
        EXPECT_EQ(platform.diagnostics, test.diagnostics);
    }
}

// The sample's host configuration, in the form the BBS documents (comment lines above every
// value, folders ending with a separator, the server list at its end), gives the values a
// reply needs, and declares this server by its installed path.
TEST_F(HostConfigTest, TheSampleInTheBbssFormGivesEveryValue) {
    const std::string path = CBKSRV_SOURCE_DIR "/examples/bbs/system/server.cfg";
    ServerSettings settings;
    settings.hostConfigPath.assign(path);
    ASSERT_TRUE(loadHostConfig(platform, settings, end));
    EXPECT_EQ(valuesOf(settings), (HostValues{"N0BBS", "Minneapolis", "bbs/system/", "cbksrv 1.0",
                                              "bbs/mail/mail.in"}));
    EXPECT_EQ(platform.diagnostics, "");

    std::vector<ServerDeclaration> declared;
    const std::string text = testing::readFile(path);
    int counted = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t lineEnd = text.find('\n', at);
        const std::string_view line(text.data() + at, lineEnd - at);
        at = lineEnd + 1;
        if (line.starts_with("#")) continue;
        // The number is compared before it is raised, so lines up to and including mailInPathLine
        // are passed over and the first one tried is the line after it.
        if (counted++ > mailInPathLine) {
            if (const auto declaration = serverDeclaration(line)) declared.push_back(*declaration);
        }
    }
    ASSERT_EQ(declared.size(), 1u);
    EXPECT_EQ(declared[0].name, cbksrvServerName);
    EXPECT_EQ(declared[0].program, "/usr/lib/cbksrv/cbksrv");
}

// A file that is not there, and one that is no regular file (a device that never ends, a FIFO
// that would hold the open), which is not read.
TEST_F(HostConfigTest, AMissingFileOrOneThatIsNoRegularFileEndsTheRunNamingIt) {
    std::filesystem::create_directories(folder / "system");
    std::filesystem::create_symlink("/dev/zero", folder / "system/zero.cfg");
    ASSERT_EQ(::mkfifo((folder / "system/fifo.cfg").c_str(), 0600), 0);
    for (const char* name : {"none.cfg", "zero.cfg", "fifo.cfg"}) {
        SCOPED_TRACE(name);
        ServerSettings settings;
        const std::string path = (folder / "system" / name).string();
        settings.hostConfigPath.assign(path);
        EXPECT_EQ(testing::consoleText(loadHostConfig(platform, settings, end), end),
                  "Cannot open " + path);
        EXPECT_EQ(platform.console, "");
        EXPECT_EQ(platform.callsOf(testing::FaultPlatform::CallKind::read), 0u);
    }
}

TEST_F(HostConfigTest, APathOverTheLimitIsRefusedWhole) {
    // Whatever the length of the folder's path, as long as it is under 80, the full path comes to
    // 87 characters: the folder, a slash, enough "h" to fill up to 80, and the six of "/s.cfg".
    const std::string relative = std::string(80 - folder.path().string().size(), 'h') + "/s.cfg";
    // The file exists and holds a usable first line, so the refusal can only come from the length
    // of its path, and bbsCall must stay empty.
    folder.write(relative, "N0BBS\n");
    const std::string path = (folder / relative).string();
    ASSERT_GT(path.size(), 79u);
    ServerSettings settings;
    settings.hostConfigPath.assign(path);
    EXPECT_EQ(testing::consoleText(loadHostConfig(platform, settings, end), end),
              "Cannot open " + path);
    EXPECT_EQ(settings.bbsCall.view(), "");
}

// The name must start at the line's first byte and white space must separate it from the program,
// which ends at the next white space, so a comment behind it is dropped. An eight-letter name and
// one with a "-" are no declarations, nor is a line holding a single path.
TEST(ServerDeclarationTest, ANameAndAProgramDeclareAServer) {
    struct Case {
        std::string_view line;
        std::string_view name;  // empty: no declaration
        std::string_view program;
    } cases[] = {
        {"CBKSRV /usr/lib/cbksrv/cbksrv\n", "CBKSRV", "/usr/lib/cbksrv/cbksrv"},
        {"CBKSRV\t /usr/lib/cbksrv/cbksrv  ; the callbook\n", "CBKSRV", "/usr/lib/cbksrv/cbksrv"},
        {"REQDIR /usr/lib/fbb/reqdir", "REQDIR", "/usr/lib/fbb/reqdir"},
        {"CBKSRV\n", "", ""},
        {"CBKSRV   \n", "", ""},
        {" CBKSRV /usr/lib/cbksrv/cbksrv\n", "", ""},
        {"CALLBOOK /usr/lib/cbksrv/cbksrv\n", "", ""},
        {"CBK-SRV /usr/lib/cbksrv/cbksrv\n", "", ""},
        {"bbs/mail/mail.in\n", "", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        const std::optional<ServerDeclaration> declaration = serverDeclaration(test.line);
        ASSERT_EQ(declaration.has_value(), !test.name.empty());
        // Here the case expects no declaration, as the assertion before has shown, so there is
        // nothing to compare.
        if (!declaration) continue;
        EXPECT_EQ(declaration->name, test.name);
        EXPECT_EQ(declaration->program, test.program);
    }
}

}  // namespace
}  // namespace cbk
