/*
 * Pins down how a command name becomes an absolute program path, and how a named file is looked
 * for in the current directory and then along the search path. The current directory and search
 * path are pinned on a FaultPlatform, while the entries to be found are real ones in a temporary
 * folder. A test therefore sets the pins before it asks for a path. The search tests reuse the
 * program path fixture, but look for a file by name without regard to case and need no execute
 * permission.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_path.h"
#include "support/fault_platform.h"
#include "support/temp_folder.h"

namespace cbk::platform {
namespace {

using testing::FaultPlatform;
using testing::TempFolder;

// Works on the text alone, so none of these paths has to exist. In "/a/b/c/../../d" the two ".."
// take away "c" and then "b", which leaves "/a/d"; at the root a ".." has nothing to take away and
// is dropped. Only whole components count: "..." and "..b" are ordinary names.
TEST(NormalisePath, RemovesDotsAndDoubledSlashesLexically) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/a/b/c", "/a/b/c"},
        {"/a/./b", "/a/b"},
        {"/a//b///c", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/c/../../d", "/a/d"},
        {"/a/b/", "/a/b"},
        {"/..", "/"},
        {"/a/../..", "/"},
        {"/../a", "/a"},
        {"/", "/"},
        {"//x", "/x"},
        {"/a/.../b", "/a/.../b"},
        {"/a/..b/.c", "/a/..b/.c"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        SystemPath normalised;
        normalisePath(test.path, normalised);
        EXPECT_EQ(normalised.view(), test.expected);
    }
}

class ProgramPathTest : public ::testing::Test {
  protected:
    FaultPlatform platform;
    TempFolder folder;
    std::string root = folder.path().string();

    void program(const std::string& relative, bool executable) {
        folder.write(relative, "#!/bin/sh\n");
        ::chmod((folder / relative).c_str(), executable ? 0755 : 0644);
    }

    // EXPECT_TRUE rather than ASSERT_TRUE, because a fatal assertion can only stand in a function
    // that returns void.
    std::string pathOf(std::string_view commandName) {
        SystemPath path;
        EXPECT_TRUE(programPath(platform, commandName, path));
        return std::string(path.view());
    }
};

TEST_F(ProgramPathTest, PathsWithASlashAreMadeAbsoluteAndNormalised) {
    // Nothing is created under "/work/bbs": a name with a slash is answered without looking for
    // the file. The search path is pinned to show that it plays no part here.
    platform.currentDirectoryPin = "/work/bbs";
    platform.searchPathPin = "/usr/bin";
    struct Case {
        const char* commandName;
        const char* expected;
    };
    const Case cases[] = {
        {"/opt/bbs/./srv/../cbksrv", "/opt/bbs/cbksrv"},
        {"./srv/cbksrv", "/work/bbs/srv/cbksrv"},
        {"srv//cbksrv", "/work/bbs/srv/cbksrv"},
        {"../bin/cbksrv.exe", "/work/bin/cbksrv.exe"},
        {"v1.2/cbksrv", "/work/bbs/v1.2/cbksrv"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.commandName);
        EXPECT_EQ(pathOf(test.commandName), test.expected);
    }
}

TEST_F(ProgramPathTest, SymbolicLinksAreNotFollowed) {
    program("real/cbksrv", true);
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    platform.currentDirectoryPin = root;
    // A followed link would give "real/cbksrv" here. In the next line ".." cancels "link" in the
    // text, and the path is given although no file stands there.
    EXPECT_EQ(pathOf("link/cbksrv"), root + "/link/cbksrv");
    EXPECT_EQ(pathOf("link/../cbksrv"), root + "/cbksrv");
}

TEST_F(ProgramPathTest, BareNameIsTheFirstExecutableFileOnThePath) {
    program("plain/cbksrv", false);
    program("first/cbksrv", true);
    program("second/cbksrv", true);
    program("here/cbksrv", true);
    // A folder of the right name, which usually carries execute permission as well, so permission
    // alone can't tell it from a program.
    std::filesystem::create_directories(folder / "folder/cbksrv");
    platform.currentDirectoryPin = root + "/here";
    struct Case {
        std::string searchPath;
        std::string expected;
    };
    // An empty entry, whether leading, trailing or between two colons, stands for the current
    // directory. In "plain::first" the file in "plain" is not executable, so the empty entry comes
    // next and "here" wins before "first" is reached.
    const Case cases[] = {
        {"/nonexistent:" + root + "/plain:" + root + "/folder:" + root + "/first:" + root +
             "/second",
         root + "/first/cbksrv"},
        {root + "/second:" + root + "/first", root + "/second/cbksrv"},
        {"../second", root + "/second/cbksrv"},  // relative to the current directory
        {root + "/plain::" + root + "/first", root + "/here/cbksrv"},
        {root + "/plain:", root + "/here/cbksrv"},
        {":" + root + "/first", root + "/here/cbksrv"},
        {root + "/plain", root + "/here/cbksrv"},  // not found: beside the current directory
        {"", root + "/here/cbksrv"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.searchPath);
        platform.searchPathPin = test.searchPath;
        EXPECT_EQ(pathOf("cbksrv"), test.expected);
    }
}

class PathSearchTest : public ProgramPathTest {
  protected:
    std::string find(std::string_view name) {
        SystemPath found;
        if (!findInCurrentDirectoryOrPath(platform, name, found)) return "(none)";
        return std::string(found.view());
    }
};

TEST_F(PathSearchTest, CurrentDirectoryComesFirstThenEachPathEntryInOrder) {
    folder.write("here/CBKSRV.CFG", "");
    folder.write("one/CBKSRV.CFG", "");
    folder.write("two/cbksrv.cfg", "");
    std::filesystem::create_directories(folder / "folder/cbksrv.CFG");
    folder.write("empty/other", "");
    struct Case {
        std::string currentDirectory;
        std::string searchPath;
        std::string expected;
    };
    // The stored names differ in case from the one asked for, yet the expected path ends in the
    // name as asked: "here/CBKSRV.CFG" is reported as "here/cbksrv.CFG". The folder under "folder"
    // matches even in case and is still passed over.
    const Case cases[] = {
        {root + "/here", root + "/one", root + "/here/cbksrv.CFG"},
        {root + "/empty", root + "/one:" + root + "/two", root + "/one/cbksrv.CFG"},
        {root + "/empty", root + "/folder:" + root + "/two:" + root + "/one",
         root + "/two/cbksrv.CFG"},
        {root + "/empty", "/nonexistent::" + root + "/two", root + "/two/cbksrv.CFG"},
        {root + "/empty", root + "/folder", "(none)"},
        {root + "/empty", "", "(none)"},
        {root + "/here", "", root + "/here/cbksrv.CFG"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.currentDirectory + " PATH=" + test.searchPath);
        platform.currentDirectoryPin = test.currentDirectory;
        platform.searchPathPin = test.searchPath;
        EXPECT_EQ(find("cbksrv.CFG"), test.expected);
    }
}

TEST_F(PathSearchTest, AnEmptyPathEntryIsTheCurrentDirectory) {
    // None of these folders exists, so the search runs through to its end. The path "a::b:" has
    // four entries, which with the first look at the current directory makes five candidates,
    // three of them in "here".
    platform.currentDirectoryPin = root + "/here";
    platform.searchPathPin = root + "/a::" + root + "/b:";
    EXPECT_EQ(find("cbksrv.CFG"), "(none)");
    // Each directory's candidate, once however often its resolution looked at it.
    std::vector<std::string> candidates;
    for (const std::string& probed : platform.probedPaths) {
        if (!probed.ends_with("/cbksrv.CFG")) continue;
        // Only neighbours are compared, so the later returns to "here" stay in the list.
        if (candidates.empty() || candidates.back() != probed) candidates.push_back(probed);
    }
    const std::vector<std::string> expected = {
        root + "/here/cbksrv.CFG", root + "/a/cbksrv.CFG",    root + "/here/cbksrv.CFG",
        root + "/b/cbksrv.CFG",    root + "/here/cbksrv.CFG",
    };
    EXPECT_EQ(candidates, expected);
}

// The entry "sub" is joined to the pinned directory, so the path found doesn't depend on the
// directory the test process runs in.
TEST_F(PathSearchTest, ARelativePathEntryGivesAFullPath) {
    folder.write("here/sub/cbksrv.CFG", "");
    platform.currentDirectoryPin = root + "/here";
    platform.searchPathPin = "sub";
    EXPECT_EQ(find("cbksrv.CFG"), root + "/here/sub/cbksrv.CFG");
}

}  // namespace
}  // namespace cbk::platform
