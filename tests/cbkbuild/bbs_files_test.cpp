/*
 * Runs the users and whitepages commands of cbkbuild three times over the same folder: into an
 * empty system folder, over files that are already there, and again with --force. The first run
 * supplies the bytes that the forced run has to reproduce, and the run between them must fail and
 * change nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/command_run.h"
#include "support/temp_folder.h"

namespace cbk::testing {
namespace {

using cbkbuild::testing::CommandResult;

CommandResult run(int (*command)(cbkbuild::Arguments), const std::vector<std::string>& words) {
    return cbkbuild::testing::runCommand(command, words);
}

// INF.SYS and the White Pages belong to the BBS: cbkbuild writes them for a new or sample
// installation, and replaces them only when told to.
TEST(BbsFiles, ExistingFilesAreReplacedOnlyWithForce) {
    struct Case {
        const char* name;
        int (*command)(cbkbuild::Arguments);
        std::string list;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"users", cbkbuild::runUsersCommand, "K1ABC,0,Ann\n", {"INF.SYS"}},
        {"whitepages",
         cbkbuild::runWhitePagesCommand,
         "K1ABC,F6ABC\n",
         {"wp/WP.SYS", "wp/WP_SYS.NDX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each command, so its first run finds no files in the way.
        TempFolder folder;
        folder.write("list.txt", c.list);
        const std::vector<std::string> words = {(folder / "list.txt").string(), "--system",
                                                (folder / "system").string()};
        ASSERT_EQ(run(c.command, words).status, 0);
        // Keeps what the command writes by itself, to compare with the forced run's files.
        std::vector<std::string> written;
        for (const std::string& file : c.files)
            written.push_back(folder.read("system/" + file));

        // Text that no command would write shows both that the refused run left a file alone and
        // that the forced run replaced it.
        for (const std::string& file : c.files)
            folder.write("system/" + file, "the BBS's own");
        const CommandResult refused = run(c.command, words);
        EXPECT_EQ(refused.status, 1);
        // The refusal names each file in turn, so the white pages give two lines and not just the
        // first.
        std::string expected;
        for (const std::string& file : c.files) {
            expected += "cbkbuild: " + (folder / "system" / file).string() +
                        " exists and is the BBS's own file: left as it is (give --force to "
                        "replace it)\n";
            EXPECT_EQ(folder.read("system/" + file), "the BBS's own");
        }
        EXPECT_EQ(refused.err, expected);
        EXPECT_EQ(refused.out, "");

        std::vector<std::string> forced = words;
        // Goes in after the list file's path, ahead of --system and its value.
        forced.insert(forced.begin() + 1, "--force");
        ASSERT_EQ(run(c.command, forced).status, 0);
        for (std::size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(folder.read("system/" + c.files[i]), written[i]);
    }
}

}  // namespace
}  // namespace cbk::testing
