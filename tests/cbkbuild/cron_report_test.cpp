// What a cron build tells: the count of problems not told one by one goes to standard error in
// every build, which --quiet keeps and cron mails; a folder that keeps the BBS's user from the
// books is warned of once.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cbkbuild/uls_dump.h"
#include "support/installation.h"
#include "support/temp_folder.h"

namespace cbkbuild::testing {
namespace {

using cbk::testing::runProgram;
using cbk::testing::RunResult;
using cbk::testing::TempFolder;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The test's user and group, who own what it makes.
std::string owner() {
    const passwd* user = ::getpwuid(::geteuid());
    const group* group = ::getgrgid(::getegid());
    return (user ? std::string(user->pw_name) : std::to_string(::geteuid())) + ":" +
           (group ? std::string(group->gr_name) : std::to_string(::getegid()));
}

RunResult cbkbuild(const TempFolder& folder, std::vector<std::string> words) {
    words.insert(words.begin(), "cbkbuild");
    return runProgram(CBKBUILD_BINARY, words, folder.path().string());
}

// Rows that are refused past the 50 told: their count, on standard error also under --quiet
// (cron mails it), in the singular for one.
TEST(CronReport, ProblemsNotShownAreCountedOnStandardErrorAlsoQuietly) {
    const struct {
        int refused;
        const char* countLine;
    } cases[] = {
        {60, "cbkbuild: 10 more problems not shown\n"},
        {51, "cbkbuild: 1 more problem not shown\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        TempFolder folder;
        std::vector<DumpLicence> licences = {licence("1", "K1ABC")};
        for (int i = 0; i < c.refused; ++i)
            licences.push_back(licence(std::to_string(100 + i), "K1ABC" + std::to_string(i)));
        const DumpTexts texts = dumpTexts(licences);
        for (const auto& [name, bytes] : dumpFolderFiles(texts))
            folder.write(name, bytes);
        std::string list =
            "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;"
            "qual_c;qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;"
            "club_postal_code\r\nVE3ABC;Ann;Lee;1 Elm St;Toronto;ON;M5V 2T6;A;;;;;;;;;;\r\n";
        for (int i = 0; i < c.refused; ++i)
            list += "VE2-" + std::to_string(i) + ";Bad;Sign;1 St;Laval;QC;H7A 1A1;A;;;;;;;;;;\r\n";
        folder.write("amateur_delim.txt", list);

        const struct {
            const char* what;
            std::vector<std::string> words;
        } builds[] = {
            {"us --uls",
             {"us", "--uls", (folder / "dump").string(), "--root", (folder / "cd").string(),
              "--quiet"}},
            {"dx --ised",
             {"dx", "--book", "canada", "--ised", (folder / "amateur_delim.txt").string(), "--root",
              (folder / "cd").string(), "--quiet"}},
        };
        for (const auto& build : builds) {
            SCOPED_TRACE(build.what);
            const RunResult run = cbkbuild(folder, build.words);
            EXPECT_EQ(run.exitStatus, 0) << run.diagnostics;
            EXPECT_EQ(run.console, "");
            EXPECT_EQ(count(run.diagnostics, "\n"), 51u) << run.diagnostics;
            EXPECT_TRUE(run.diagnostics.ends_with(c.countLine)) << run.diagnostics;
        }
    }
}

// A folder on the way to the books that neither its group nor others may search: the BBS's
// user, unless it owns the folder, reaches no book. Told once, and the build goes on; so is a
// first tree made by hand at 0700, whose mode the new tree takes.
TEST(CronReport, AFolderTheBbsCannotSearchIsWarnedOfOnce) {
    const struct {
        const char* what;
        const char* closed;  // the folder made 0700 (the new tree when empty)
    } cases[] = {{"the folder of the trees", "trees"},
                 {"a folder above", "."},
                 {"the first tree", "trees/books"},
                 {"none", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.write("trees/books/DXBOOKS/UK.CBK", "G0ABC,hand\n");
        std::filesystem::create_directory_symlink("trees/books", folder / "cd");
        folder.write("uk.txt", "G4XYZ,New\n");
        if (c.closed) ::chmod((folder / c.closed).c_str(), 0700);
        const RunResult run =
            cbkbuild(folder, {"dx", "--book", "uk", "--records", (folder / "uk.txt").string(),
                              "--root", (folder / "cd").string(), "--quiet"});
        EXPECT_EQ(run.exitStatus, 0) << run.diagnostics;
        if (!c.closed) {
            EXPECT_EQ(run.diagnostics, "");
            continue;
        }
        const std::string closed = std::string(c.closed) == "trees/books"
                                       ? (folder.path() / "trees" /
                                          std::filesystem::read_symlink(folder / "cd").filename())
                                             .string()
                                       : std::filesystem::canonical(folder / c.closed).string();
        EXPECT_EQ(run.diagnostics, "cbkbuild: " + closed + " (owner " + owner() +
                                       ", mode 0700): the " +
                                       "BBS's user may not reach the books: chmod 755 " + closed +
                                       " (cbkcheck --user NAME tells)\n");
    }
}

}  // namespace
}  // namespace cbkbuild::testing
