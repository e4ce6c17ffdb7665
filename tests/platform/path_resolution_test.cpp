#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/path_resolution.h"
#include "platform/text_file.h"
#include "support/temp_folder.h"

namespace cbk::platform {
namespace {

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

TEST_F(PathResolution, FirstMatchInByteOrderWinsAmongSeveral) {
    folder.write("sub/data.txt", "sub lower");
    folder.write("Sub/data.txt", "Sub mixed");
    folder.write("SUB/data.txt", "SUB upper");
    folder.write("SUB/DATA.TXT", "DATA upper");
    folder.write("SUB/Data.txt", "Data mixed");
    SystemPath resolved;
    ASSERT_TRUE(resolveExisting(platform, root + "\\sUb\\dAtA.TxT", resolved));
    EXPECT_EQ(resolved.view(), root + "/SUB/DATA.TXT");
    EXPECT_EQ(contentAt(resolved), "DATA upper");
}

TEST_F(PathResolution, MissingComponentFails) {
    folder.write("sub/file.txt", "x");
    folder.write("plain", "a file, not a folder");
    const std::string cases[] = {
        root + "\\sub\\other.txt",
        root + "\\none\\file.txt",
        root + "\\plain\\file.txt",
        root + "\\sub\\file.tx",
        "",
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

}  // namespace
}  // namespace cbk::platform
