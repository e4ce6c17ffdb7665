#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path_resolution.h"
#include "platform/text_file.h"
#include "support/fault_platform.h"
#include "support/temp_folder.h"

namespace cbk::platform {
namespace {

using testing::FaultPlatform;
using testing::TempFolder;

// What the file at the resolved path holds, to tell apart entries that differ in case only.
std::string contentAt(const SystemPath& resolved) {
    return testing::readFile(std::string(resolved.view()));
}

class PathResolution : public ::testing::Test {
  protected:
    Platform& platform = systemPlatform();
    TempFolder folder;
    std::string root = folder.path().string();
};

TEST_F(PathResolution, ExistingPathIsTakenExactlyAsWritten) {
    folder.write("Sub/File.txt", "x");
    SystemPath resolved;
    ASSERT_TRUE(resolveExisting(platform, root + "/Sub/File.txt", resolved));
    EXPECT_EQ(resolved.view(), root + "/Sub/File.txt");
}

TEST_F(PathResolution, BackslashesAndCaseAreResolvedComponentByComponent) {
    folder.write("callbk/CallBkC.Idx", "index");
    folder.write("DXBOOKS/uk.cbk", "book");
    struct Case {
        std::string configured;
        std::string expected;
    };
    const Case cases[] = {
        {root + "\\callbk\\callbkc.idx", root + "/callbk/CallBkC.Idx"},
        {root + "/CALLBK/CALLBKC.IDX", root + "/callbk/CallBkC.Idx"},
        {root + "\\DXBOOKS\\UK.CBK", root + "/DXBOOKS/uk.cbk"},
        {root + "\\dxbooks/Uk.Cbk", root + "/DXBOOKS/uk.cbk"},
        {root + "//DXBOOKS\\\\uk.cbk", root + "/DXBOOKS/uk.cbk"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.configured);
        SystemPath resolved;
        ASSERT_TRUE(resolveExisting(platform, test.configured, resolved));
        EXPECT_EQ(resolved.view(), test.expected);
    }
}

TEST_F(PathResolution, ExactCaseEntryWinsOverAnEarlierMatch) {
    // "SUB" sorts before "sub", but "sub" is written exactly as configured.
    folder.write("SUB/x.txt", "upper");
    folder.write("sub/x.txt", "lower");
    SystemPath resolved;
    ASSERT_TRUE(resolveExisting(platform, root + "\\sub\\X.TXT", resolved));
    EXPECT_EQ(resolved.view(), root + "/sub/x.txt");
    EXPECT_EQ(contentAt(resolved), "lower");
}

// Among several matches the first in byte order wins: the one in capitals where it exists.
TEST_F(PathResolution, FirstMatchInByteOrderWinsAmongSeveral) {
    struct Case {
        std::vector<std::string> files;  // each holds its own name
        std::string configured;
        std::string expected;
    };
    const Case cases[] = {
        {{"sub/data.txt", "Sub/data.txt", "SUB/data.txt", "SUB/DATA.TXT", "SUB/Data.txt"},
         "\\sUb\\dAtA.TxT",
         "SUB/DATA.TXT"},
        {{"sub/data.txt", "Sub/data.txt", "Sub/Data.TXT"}, "\\sUB\\DATA.txt", "Sub/Data.TXT"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.configured);
        TempFolder layout;
        for (const std::string& file : test.files)
            layout.write(file, file);
        SystemPath resolved;
        ASSERT_TRUE(resolveExisting(platform, layout.path().string() + test.configured, resolved));
        EXPECT_EQ(resolved.view(), layout.path().string() + "/" + test.expected);
        EXPECT_EQ(contentAt(resolved), test.expected);
    }
}

TEST_F(PathResolution, MissingComponentFails) {
    folder.write("sub/file.txt", "x");
    folder.write("plain", "a file, not a folder");
    // A file where the path needs a folder is no folder, even beside one that differs in case.
    folder.write("Other", "a file");
    folder.write("OTHER/file.txt", "x");
    const std::string cases[] = {
        root + "\\sub\\other.txt", root + "\\none\\file.txt", root + "\\plain\\file.txt",
        root + "/Other/file.txt",  root + "\\sub\\file.tx",   "",
    };
    for (const std::string& configured : cases) {
        SCOPED_TRACE(configured);
        SystemPath resolved;
        EXPECT_FALSE(resolveExisting(platform, configured, resolved));
        EXPECT_EQ(openConfiguredForReading(platform, configured), -1);
    }
}

TEST_F(PathResolution, CreatingKeepsAMissingFileNameAsWritten) {
    folder.write("bbs/mail/old.in", "x");
    SystemPath resolved;
    ASSERT_TRUE(resolveForCreating(platform, root + "\\BBS\\Mail\\New.In", resolved));
    EXPECT_EQ(resolved.view(), root + "/bbs/mail/New.In");
    // An existing file is found ignoring case, not created beside it.
    ASSERT_TRUE(resolveForCreating(platform, root + "\\BBS\\MAIL\\OLD.IN", resolved));
    EXPECT_EQ(resolved.view(), root + "/bbs/mail/old.in");
}

TEST_F(PathResolution, CreatingNeedsTheFoldersToExist) {
    folder.write("bbs/x", "x");
    SystemPath resolved;
    EXPECT_FALSE(resolveForCreating(platform, root + "\\bbs\\mail\\mail.in", resolved));
    EXPECT_FALSE(std::filesystem::exists(folder / "bbs/mail"));
}

TEST_F(PathResolution, OpeningUsesTheResolvedEntry) {
    folder.write("Texts/English.TXT", "Hello\n");
    const int descriptor = openConfiguredForReading(platform, root + "\\texts\\english.txt");
    ASSERT_GE(descriptor, 0);
    char bytes[16] = {};
    EXPECT_EQ(platform.readAt(descriptor, 0, bytes, sizeof bytes), 6);
    EXPECT_STREQ(bytes, "Hello\n");
    platform.close(descriptor);
}

TEST_F(PathResolution, RelativePathIsResolvedAgainstTheCurrentDirectory) {
    folder.write("Sub/File.Txt", "x");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    SystemPath resolved;
    const bool found = resolveExisting(platform, "sub\\file.txt", resolved);
    std::filesystem::current_path(before);
    ASSERT_TRUE(found);
    EXPECT_EQ(resolved.view(), "Sub/File.Txt");
}

// A path that resolves is opened with as few calls as its differences from the file system
// allow: as written or with "\\" turned into "/", at once; otherwise its folders are asked for
// from the deepest up, a component that differs is tried in capitals, and only a folder whose
// entry differs otherwise is listed.
TEST_F(PathResolution, OpeningAsksOnlyWhereThePathDiffers) {
    folder.write("cd/DXBOOKS/UK.CBK", "uk");
    folder.write("cd/CALLBK/callbkc.idx", "index");
    folder.write("cd/Mixed/Book.Dat", "mixed");
    struct Case {
        std::string configured;
        std::vector<std::string> opens;  // the paths tried, the last one opened
        std::vector<std::string> probed;
        std::vector<std::string> listed;
        std::string content;
    };
    const std::string cd = root + "/cd";
    const Case cases[] = {
        {cd + "/DXBOOKS/UK.CBK", {cd + "/DXBOOKS/UK.CBK"}, {}, {}, "uk"},
        {cd + "/DXBOOKS\\UK.CBK", {cd + "/DXBOOKS\\UK.CBK", cd + "/DXBOOKS/UK.CBK"}, {}, {}, "uk"},
        {cd + "/DXBOOKS/uk.cbk",
         {cd + "/DXBOOKS/uk.cbk", cd + "/DXBOOKS/UK.CBK"},
         {cd + "/DXBOOKS", cd + "/DXBOOKS/UK.CBK"},
         {},
         "uk"},
        {cd + "/callbk\\callbkc.idx",
         {cd + "/callbk\\callbkc.idx", cd + "/callbk/callbkc.idx", cd + "/CALLBK/callbkc.idx"},
         {cd + "/callbk", cd, cd + "/CALLBK", cd + "/CALLBK/callbkc.idx"},
         {},
         "index"},
        {cd + "/mixed/book.dat",
         {cd + "/mixed/book.dat", cd + "/Mixed/Book.Dat"},
         {cd + "/mixed", cd, cd + "/MIXED", cd + "/Mixed/book.dat", cd + "/Mixed/BOOK.DAT"},
         {cd, cd + "/Mixed"},
         "mixed"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.configured);
        FaultPlatform watched;
        const int descriptor = openConfiguredForReading(watched, test.configured);
        ASSERT_GE(descriptor, 0);
        std::vector<std::string> opens;
        for (const FaultPlatform::Call& call : watched.calls())
            opens.push_back(call.path);
        EXPECT_EQ(opens, test.opens);
        EXPECT_EQ(watched.probedPaths, test.probed);
        EXPECT_EQ(watched.listedFolders, test.listed);
        char bytes[16] = {};
        const std::int64_t got = watched.readAt(descriptor, 0, bytes, sizeof bytes);
        EXPECT_EQ(std::string(bytes, std::size_t(std::max<std::int64_t>(got, 0))), test.content);
        watched.close(descriptor);

        // Resolving without opening gives the same file.
        SystemPath resolved;
        ASSERT_TRUE(resolveExisting(platform, test.configured, resolved));
        EXPECT_EQ(contentAt(resolved), test.content);
    }
}

// An open that fails for another reason than a missing entry is the open's failure: the path
// is not looked for further.
TEST_F(PathResolution, AnOpenThatFailsOtherwiseIsNotResolvedFurther) {
    folder.write("cd/DXBOOKS/UK.CBK", "uk");
    FaultPlatform watched;
    watched.failEveryCallOf(FaultPlatform::CallKind::open);
    EXPECT_EQ(openConfiguredForReading(watched, root + "/cd/DXBOOKS\\uk.cbk"), -1);
    EXPECT_EQ(watched.calls().size(), 1u);
    EXPECT_EQ(watched.lastError(), EACCES);
    EXPECT_TRUE(watched.probedPaths.empty());
}

// What the file a configured path opens holds, read through the descriptor; "" when none opens.
std::string contentOf(Platform& platform, int descriptor) {
    if (descriptor < 0) return "";
    char bytes[64];
    const std::int64_t got = platform.readAt(descriptor, 0, bytes, sizeof bytes);
    platform.close(descriptor);
    return got < 0 ? "" : std::string(bytes, std::size_t(got));
}

// Within a folder opened once, a path is matched as the same path from the folder's own path
// is: exact case first, then "\" as "/", then each component ignoring case.
TEST_F(PathResolution, WithinAFolderAPathOpensWhatItOpensFromTheFoldersPath) {
    const std::vector<std::string> files = {"tree/CALLBK/CALLBKC.DAT", "tree/CALLBK/callbkc.idx",
                                            "tree/dxbooks/Uk.Cbk",     "tree/SUB/x.txt",
                                            "tree/sub/x.txt",          "tree/cdCALLBK/CALLBKC.DAT"};
    for (const std::string& file : files)
        folder.write(file, file);
    const int tree = platform.openFolder((root + "/tree/").c_str());
    ASSERT_GE(tree, 0);
    for (const std::string_view configured :
         {"CALLBK\\CALLBKC.DAT", "callbk\\callbkc.idx", "CALLBK/CALLBKC.DAT", "DXBOOKS\\UK.CBK",
          "sub\\X.TXT", "SUB\\x.txt", "Sub\\x.txt", "cdCALLBK\\CALLBKC.DAT", "CALLBK\\MISSING",
          "NOWHERE\\UK.CBK"}) {
        SCOPED_TRACE(configured);
        const std::string fromPath = contentOf(
            platform,
            openConfiguredForReading(platform, root + "/tree/" + std::string(configured)));
        EXPECT_EQ(contentOf(platform, openConfiguredForReadingIn(platform, tree, configured)),
                  fromPath);
        EXPECT_EQ(fromPath.empty(),
                  configured.ends_with("MISSING") || configured.starts_with("NOWHERE"));
    }
    platform.close(tree);
}

// The folder is the one its path named when it was opened: a link pointed elsewhere later, or
// the folder renamed away, changes nothing for the files opened in it.
TEST_F(PathResolution, AFolderOpenedOnceStaysTheFolderItsPathNamedThen) {
    folder.write("first/CALLBK/CALLBKC.DAT", "first");
    folder.write("second/CALLBK/CALLBKC.DAT", "second");
    std::filesystem::create_directory_symlink("first", root + "/books");
    const int tree = platform.openFolder((root + "/books/").c_str());
    ASSERT_GE(tree, 0);
    std::filesystem::create_directory_symlink("second", root + "/books-new");
    std::filesystem::rename(root + "/books-new", root + "/books");
    EXPECT_EQ(
        contentOf(platform, openConfiguredForReadingIn(platform, tree, "CALLBK\\CALLBKC.DAT")),
        "first");
    std::filesystem::rename(root + "/first", root + "/first-old");
    EXPECT_EQ(
        contentOf(platform, openConfiguredForReadingIn(platform, tree, "callbk\\callbkc.dat")),
        "first");
    platform.close(tree);
    EXPECT_EQ(
        contentOf(platform, openConfiguredForReading(platform, root + "/books/CALLBK/CALLBKC.DAT")),
        "second");
}

}  // namespace
}  // namespace cbk::platform
