/*
 * Runs the real cbkcheck and cbksrv programs on a sample installation laid out in a temporary
 * folder and compares exit status and printed text. A table of cases feeds one parameterized test:
 * each case damages a fresh installation, cbkcheck looks at it under one or three identities, and
 * then the server runs there to hold the check to account. Further tests share a fixture that lays
 * out the same sample, and cover the access summary, the `reply` and `explain` commands, and how
 * several problems with one cause are told. Order matters throughout: lay out, give the import
 * folder away, damage, check, run. Cases that depend on file permissions need root, since they
 * switch to a second user, and are skipped without it.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/installation.h"
#include "support/other_user.h"
#include "support/sample_installation.h"
#include "support/temp_folder.h"

// The mistakes a new sysop makes, each on the sample installation: the line cbkcheck prints
// for it and its exit status; and, for each, the check's rule: where the server, run the same
// way on a healthy request, ends with status 1 or writes a line, the check ends with status 1.

namespace cbk::testing {
namespace {

namespace fs = std::filesystem;

// The user the BBS runs the server as here: the one otherUser() gives.
constexpr const char* unprivilegedUser = "nobody";

// Replaces each occurrence from left to right. `from` must not be empty: an empty string is found
// at every position, so with a non-empty `to` the loop would never end.
std::string replacedAll(std::string text, std::string_view from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that itself contains `from` is
    // not replaced again: "a" to "aa" in "ba" gives "baa" and stops.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Changes the first occurrence only, so callers pass enough text to single out the place, often
// with the newlines on both sides to match a whole line.
void editFile(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = readFile(file);
    const std::size_t at = text.find(from);
    // A sample that no longer holds the text is reported with the text looked for. The assertion
    // leaves only this function; the caller goes on with the file unchanged and the test already
    // marked as failed.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    // Removing the file first makes the write below create a new one. A link at this path is thus
    // replaced and the file it leads to keeps its bytes; the new file gets its mode from the
    // umask, not from the old file.
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << text;
}

void modeOf(const fs::path& path, fs::perms mode) {
    // Sets the whole mode rather than adding to it, and follows a symbolic link to its target.
    fs::permissions(path, mode);
}

// The import folder is the BBS's own: its user writes there.
void importFolderToBbsUser(const fs::path& root) {
    // Needs root, as only root may give a folder to another user. Both user and group are set,
    // because the expected messages print the owner as user:group.
    const struct passwd* user = ::getpwnam(unprivilegedUser);
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(::chown((root / "bbs/mail").c_str(), user->pw_uid, user->pw_gid), 0);
}

// Mode 0600. On a file that root owns it shuts out the BBS's user, while root itself still reads
// it.
constexpr fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
// Mode 0555: everyone may list and enter the folder, nobody but root may write there. Together
// with owner_write it becomes 0755, the usual mode of the installation's folder in these tests.
constexpr fs::perms readOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec;

// How the check and the server are started: the word the server is started by, the file that
// word leads to from the installation's folder, and PATH.
struct Start {
    // Passed to cbkcheck after --program and to the server as its first argument, the name it is
    // started by. "{root}" is filled in here and in searchPath, but not in file.
    std::string word = "./cbksrv";
    // The program really executed. It differs from word for a bare name: word "cbksrv" is run from
    // "bin/cbksrv", as a shell would do after looking through PATH.
    std::string file = "cbksrv";
    std::string searchPath = "/usr/bin:/bin";
};

// One row of the table. Rows use positional initialisers, so a new field belongs at the end, or
// every row that sets a later field shifts.
struct SysopCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    // Runs once, after the sample is laid out and the import folder has changed hands, and before
    // the first check.
    std::function<void(const fs::path& root)> damage;
    // The line as printed; "{root}" stands for the installation's folder, "{server}" for the
    // server the link leads to.
    std::string line;
    // The status expected of cbkcheck, not of the server. A row with 0 shows a setup the check
    // must accept.
    int status = 1;
    // Set where the damage is a matter of permissions: root passes over file modes, so a check or
    // a run as root would not meet it.
    bool asUnprivileged = false;  // checked and run as an unprivileged user
    Start start = {};
    // The import file's folder, below the installation's, whose owner root's check takes as
    // the BBS's user ("" for the installation's folder itself).
    std::string importFolder = "bbs/mail";
};

// The server installed in a folder of its own with its settings file, started through a link
// in another; the link's folder holds no settings file, nor does the BBS's.
void installInLib(const fs::path& root) {
    // Leaves two folders: lib with the program and its settings, and bin with nothing but a link
    // to the program.
    fs::create_directories(root / "lib");
    fs::create_directories(root / "bin");
    // Takes away the sample's own link, so that the link in bin is the way in that the case starts
    // from.
    fs::remove(root / "cbksrv");
    // A real copy, not a link, so that following bin/cbksrv ends at {root}/lib/cbksrv, the full
    // path the messages advise.
    fs::copy_file(CBKSRV_BINARY, root / "lib/cbksrv");
    // Moved, not copied: the runs start in the installation's folder, and a settings file left
    // there could be found in the current folder, which would hide the problem.
    fs::rename(root / "CBKSRV.CFG", root / "lib/cbksrv.CFG");
    // The target begins with root, because a relative target would be read from the folder the
    // link is in, bin.
    fs::create_symlink(root / "lib/cbksrv", root / "bin/cbksrv");
}

std::vector<SysopCase> sysopCases() {
    // The damage functions capture this by value, as they are called long after this function has
    // returned; a reference would dangle by then.
    const auto mailIn = [](const fs::path& root) { return root / "bbs/mail/mail.in"; };
    return {
        {"ImportPathNamesAFolder",
         [](const fs::path& root) {
             // The newlines on both sides tie the match to a whole line. The new value names the
             // folder that the import file belongs in.
             editFile(root / "bbs/system/server.cfg", "\nbbs/mail/mail.in\n", "\nbbs/mail\n");
         },
         "bbs/system/server.cfg:33: problem: the import file \"bbs/mail\" is not a regular file: "
         "a run ends with exit status 1 and answers nothing \u2014 name a file on counted line 13"},
        {"ImportFolderNotWritable",
         [](const fs::path& root) { modeOf(root / "bbs/mail", readOnlyFolder); },
         "bbs/mail/mail.in: problem: its folder cannot be written by nobody: Permission denied "
         "(owner nobody:{group}, mode 0555): a run ends with exit status 1 and answers nothing "
         "\u2014 "
         "make the folder writable for the user the BBS runs the server as (chmod, chown)",
         1, true},
        {"ImportFileLinkLeadsNowhere",
         [mailIn](const fs::path& root) {
             // Creating a link fails where a file already has the name, so a file there is taken
             // away first; with none there, this does nothing.
             fs::remove(mailIn(root));
             // Nothing creates gone.in, so the link exists but opening it for reading finds no
             // file.
             fs::create_symlink(root / "bbs/mail/gone.in", mailIn(root));
         },
         "bbs/mail/mail.in: problem: it is a symbolic link that leads to no file, and a run makes "
         "no file through a link: a run ends with exit status 1 and answers nothing \u2014 make "
         "the file it leads to, or remove the link",
         1},
        {"ImportFileNotWritable",
         [mailIn](const fs::path& root) { std::ofstream(mailIn(root)) << ""; },
         "bbs/mail/mail.in: problem: it cannot be written by nobody: Permission denied (owner "
         "root:root, mode 0644): a run ends with exit status 1 and answers nothing \u2014 make it "
         "readable and writable for the user the BBS runs the server as (chmod, chown)",
         1, true},
        {"BookUnreadable",
         [](const fs::path& root) { modeOf(root / "cd/DXBOOKS/UK.CBK", ownerOnly); },
         "cd/DXBOOKS\\UK.CBK: problem: it cannot be read by nobody: Permission denied (owner "
         "root:root, mode 0600): a run ends at the first callsign that begins with G, with "
         "\"cbksrv: cannot open callbook cd/DXBOOKS\\UK.CBK: Permission denied\" \u2014 make it "
         "readable (chmod, chown)",
         1, true},
        {"SettingsFileUnreadable",
         [](const fs::path& root) { modeOf(root / "CBKSRV.CFG", ownerOnly); },
         "{root}/cbksrv.CFG: problem: it cannot be read by nobody: Permission denied (owner "
         "root:root, mode 0600): a run prints \"{root}/cbksrv.CFG Config file cannot be "
         "opened.\" and answers nothing \u2014 make it readable (chmod, chown)",
         1, true},
        {"UserFileUnreadable",
         [](const fs::path& root) { modeOf(root / "bbs/system/INF.SYS", ownerOnly); },
         "bbs/system/INF.SYS: problem: it cannot be read by nobody: Permission denied (owner "
         "root:root, mode 0600): a run ends at once with \"cbksrv: cannot open the user file "
         "bbs/system/INF.SYS: Permission denied\" and answers nothing \u2014 make it readable "
         "(chmod, chown)",
         1, true},
        {"HostConfigUnreadable",
         [](const fs::path& root) { modeOf(root / "bbs/system/server.cfg", ownerOnly); },
         "bbs/system/server.cfg: problem: it cannot be read by nobody: Permission denied (owner "
         "root:root, mode 0600): a run prints \"Cannot open bbs/system/server.cfg\" and answers "
         "nothing \u2014 make it readable (chmod, chown)",
         1, true},
        {"TextsFileUnreadable",
         [](const fs::path& root) { modeOf(root / "texts/english.txt", ownerOnly); },
         "texts/english.txt: problem: it cannot be read by nobody: Permission denied (owner "
         "root:root, mode 0600): a run for its users prints \"Cannot open texts/english.txt\" and "
         "answers nothing \u2014 make it readable (chmod, chown)",
         1, true},
        {"FolderNotSearchable",
         [](const fs::path& root) { modeOf(root / "bbs/system/wp", fs::perms::owner_all); },
         "bbs/system/\\wp\\WP_SYS.NDX: problem: it cannot be reached by nobody: the folder "
         "bbs/system/wp (owner root:root, mode 0700) cannot be searched by it: every run ends at "
         "its first found record with \"Cannot open bbs/system/\\wp\\WP_SYS.NDX\" \u2014 let the "
         "user search the folder (chmod, chown)",
         1, true},
        {"TextsLineTakenOut",
         [](const fs::path& root) { editFile(root / "texts/english.txt", "Expires:\n", ""); },
         "texts/english.txt:25: problem: single-line text 17 (the label of the previous class) "
         "is in text block 3, after the block the shipped texts files have it in (2): the texts "
         "have moved, replies show \"Home BBS:\" as the label of the previous class and begin "
         "the introduction (text block 11) with \"Hello $I ($U), this is the callbook server of "
         "$O,\" \u2014 put back the line or comment line taken out or put in above it (texts are "
         "numbered by their place; compare the shipped texts file)"},
        {"TextsCommentAmongTheMonths",
         [](const fs::path& root) {
             // A comment line parts two text blocks. July is still single-line text 7, but now
             // stands in block 2, where the expected message finds it.
             editFile(root / "texts/english.txt", "\nJuly\n", "\n# the second half\nJuly\n");
         },
         "texts/english.txt:14: problem: single-line text 7 (the name of month 7) is in text "
         "block 2, after the block the shipped texts files have it in (1): the texts have moved, "
         "replies show \"July\" as the name of month 7 and begin the introduction (text block "
         "11) with \"-\" \u2014 put back the line or comment line taken out or put in above it "
         "(texts are numbered by their place; compare the shipped texts file)"},
        {"SettingsLineOfWhiteSpaceBeforeAComment",
         [](const fs::path& root) {
             // The tab keeps the "#" out of the first column, so the line is not a comment to the
             // server, which takes the tab for the file name of language 1.
             editFile(root / "CBKSRV.CFG", "texts/german.txt        ; 6: texts, language 1",
                      "\t# German");
         },
         "{root}/cbksrv.CFG:10: problem: the line holds only white space before its comment, and "
         "a run takes that white space as the texts file of language 1: a run for its users "
         "prints \"Cannot open\" and answers nothing \u2014 remove the white space, or start the "
         "comment in the first column"},
        {"StartedThroughALink",
         installInLib,
         "{root}/bin/cbksrv.CFG: problem: the server is started through the link "
         "{root}/bin/cbksrv and looks for its settings file beside that, where there is none: a "
         "run prints \"cbksrv.CFG Config file cannot be opened.\" and answers nothing \u2014 "
         "start the server by its full path, {root}/lib/cbksrv (so the BBS's server list must "
         "name it), with its settings file beside it",
         1,
         false,
         {"{root}/bin/cbksrv", "bin/cbksrv", "/usr/bin:/bin"}},
        {"StartedByABareName",
         installInLib,
         "{root}/bin/cbksrv.CFG: problem: the server, started by the bare name \"cbksrv\", is "
         "found through PATH as a link at {root}/bin/cbksrv and looks for its settings file "
         "beside that, where there is none: a run prints \"cbksrv.CFG Config file cannot be "
         "opened.\" and answers nothing \u2014 start the server by its full path, "
         "{root}/lib/cbksrv (so the BBS's server list must name it), with its settings file "
         "beside it",
         1,
         false,
         {"cbksrv", "bin/cbksrv", "{root}/bin:/usr/bin:/bin"}},
        {"DeclaredByABareName",
         [](const fs::path& root) {
             // The sample declares the server by its full path in the installation's folder, so
             // the text to replace is built from root. The check is still started with "./cbksrv":
             // the problem lies in the declaration alone.
             editFile(root / "bbs/system/server.cfg", "CBKSRV " + (root / "cbksrv").string(),
                      "CBKSRV cbksrv");
         },
         "bbs/system/server.cfg:37: problem: the BBS starts CBKSRV as \"cbksrv\", not by its "
         "full path: the server looks for its settings file beside the path it is started by, "
         "which then depends on the BBS's folder and PATH \u2014 declare it by the server's full "
         "path (CBKSRV {root}/cbksrv)"},
        {"DeclaredThroughALink",
         [](const fs::path& root) {
             // This removes cbksrv and the settings file from the installation's folder; the next
             // two steps put both back, so that the default start "./cbksrv" finds its settings
             // and the declared path is the thing at fault.
             installInLib(root);
             fs::create_symlink(root / "lib/cbksrv", root / "cbksrv");
             // Only bin is left without a settings file: lib has the original and the
             // installation's folder this copy.
             fs::copy_file(root / "lib/cbksrv.CFG", root / "CBKSRV.CFG");
             // The replacement is a full path, and still a problem: what counts is whether the
             // path leads to the program itself or to a link with no settings file beside it.
             editFile(root / "bbs/system/server.cfg", "CBKSRV " + (root / "cbksrv").string(),
                      "CBKSRV " + (root / "bin/cbksrv").string());
         },
         "bbs/system/server.cfg:37: problem: the BBS starts CBKSRV as \"{root}/bin/cbksrv\", a "
         "link to {root}/lib/cbksrv: a run looks for its settings file at {root}/bin/cbksrv.CFG, "
         "where there is none, and answers nothing \u2014 declare it by the full path of the "
         "program itself, {root}/lib/cbksrv"},
        // The folder of a name without "/" is the current folder: here the installation's,
        // which the BBS's user owns.
        {"BareImportFileName",
         [](const fs::path& root) {
             // A healthy setup, hence status 0. The expected line is one of the summary's, which
             // is why it starts with two spaces and names no problem.
             editFile(root / "bbs/system/server.cfg", "\nbbs/mail/mail.in\n", "\nmail.in\n");
             const struct passwd* user = ::getpwnam(unprivilegedUser);
             ASSERT_NE(user, nullptr);
             // The server makes mail.in as the BBS's user, so that user must own the folder it
             // goes into. The row's empty importFolder makes the expected owner line name this
             // folder, not bbs/mail.
             ASSERT_EQ(::chown(root.c_str(), user->pw_uid, user->pw_gid), 0);
         },
         "  import file (counted line 13, line 33): mail.in",
         0,
         true,
         {},
         ""},
        {"LineTakenOutOfTheHostConfiguration",
         [](const fs::path& root) {
             editFile(root / "bbs/system/server.cfg", "\nbbs/docs/\n", "\n");
         },
         "bbs/system/server.cfg:36: problem: counted line 13 (the import file) holds \"CBKSRV "
         "{root}/cbksrv\" (line 36), a line of the server list: a line seems to be missing above "
         "it, and every counted line after that has moved up one: a run takes $c \"Minneapolis\" "
         "(line 13), the system folder \"bbs/system/\" (line 15), $V \"4\" (line 28) and the "
         "import file \"CBKSRV\" (line 36) \u2014 put back the line taken out above it (every "
         "line that does not begin with \"#\" is counted, from 0)"},
        {"LinePutIntoTheHostConfiguration",
         [](const fs::path& root) {
             editFile(root / "bbs/system/server.cfg", "\nbbs/users/\n",
                      "\nbbs/users/\n # the folder of the documents\n");
         },
         "bbs/system/server.cfg:26: problem: counted line 10 (the text of $V) holds \"bbs/yapp/\" "
         "(line 26), a folder, and counted line 13 (the import file) holds \"30\" (line 32), a "
         "number: a line seems to be added above it, and every counted line after that has moved "
         "down one: a run takes $c \"Minneapolis\" (line 13), the system folder \"bbs/system/\" "
         "(line 15), $V \"bbs/yapp/\" (line 26) and the import file \"30\" (line 32) \u2014 take "
         "out the line put in above it (every line that does not begin with \"#\" is counted, "
         "from 0: a comment line has \"#\" as its first byte)"},
        {"SettingsFileBesideTheProgramUnreadable",
         [](const fs::path& root) {
             fs::create_directories(root / "lib");
             fs::copy_file(CBKSRV_BINARY, root / "lib/cbksrv");
             // Copied, so the installation's folder keeps a readable settings file. The run falls
             // back on that one and may well end without complaint; the check must report the
             // unreadable file all the same.
             fs::copy_file(root / "CBKSRV.CFG", root / "lib/cbksrv.CFG");
             modeOf(root / "lib/cbksrv.CFG", ownerOnly);
             // Makes the BBS's declaration agree with the program the case starts, so the two do
             // not point to different copies.
             editFile(root / "bbs/system/server.cfg", "CBKSRV " + (root / "cbksrv").string(),
                      "CBKSRV " + (root / "lib/cbksrv").string());
         },
         "{root}/lib/cbksrv.CFG: problem: it cannot be read by nobody: Permission denied (owner "
         "root:root, mode 0600): a run passes over it and takes its settings from "
         "{root}/cbksrv.CFG, which it finds in the current folder (the search a run makes when "
         "the file beside it cannot be opened) \u2014 make it readable (chmod, chown)",
         1,
         true,
         {"{root}/lib/cbksrv", "lib/cbksrv", "/usr/bin:/bin"}},
        {"SettingsFileThroughALink",
         [](const fs::path& root) {
             fs::create_directories(root / "etc");
             // The rename also frees the name in the installation's folder, which leaves the link
             // made below as the settings file there.
             fs::rename(root / "CBKSRV.CFG", root / "etc/cbksrv.cfg");
             // Edits the real file by its own path: editFile on the link would put a plain file in
             // its place. Both texts are six characters long, so the columns behind them stay
             // where they were.
             editFile(root / "etc/cbksrv.cfg", "\n10   ", "\nten  ");
             fs::create_symlink(root / "etc/cbksrv.cfg", root / "cbksrv.CFG");
         },
         "{root}/etc/cbksrv.cfg:8 (through {root}/cbksrv.CFG): problem: usable line 4 (the most "
         "callsigns a reply answers) is \"ten\", not a number: a run takes 0 and answers no "
         "callsign \u2014 put the number on the 4th line that is not blank or a comment (is a "
         "line missing above it?)"},
    };
}

// Holds no state of its own. Each case builds its own folder and program copies, so cases may run
// alone or in any order.
class SysopCases : public ::testing::TestWithParam<SysopCase> {};

// Lays out, damages and checks, then lets the server itself show whether the check was strict
// enough. The expected line must appear whole at its end, though other lines may stand around it.
TEST_P(SysopCases, TheCheckTellsWhatTheRunMeets) {
    const SysopCase& test = GetParam();
    // Comes before any setup, as handing over the import folder would already fail without root.
    if (test.asUnprivileged && !otherUser())
        GTEST_SKIP() << "needs root, to check and run as " << unprivilegedUser;
    TempFolder folder;
    const fs::path root = folder.path();
    // The installation's folder open to the BBS's user, as a BBS's folders are, and the
    // programs that user runs copied where it can reach them.
    fs::permissions(root, readOnlyFolder | fs::perms::owner_write);
    const ProgramCopy serverCopy(CBKSRV_BINARY);
    const ProgramCopy checkCopy(CBKCHECK_BINARY);
    ASSERT_TRUE(layOutSample(root, serverCopy.path()));
    if (test.asUnprivileged) importFolderToBbsUser(root);
    // After the change of owner, because a case may build on it: ImportFolderNotWritable expects
    // the folder to belong to nobody with mode 0555. A failed assertion inside the function does
    // not end this test, only marks it as failed.
    test.damage(root);
    // Resolved to its real path, so that it compares equal to a path found by following links.
    const std::string server = fs::canonical(serverCopy.path()).string();
    // Turns the placeholders into this run's values. The group is looked up because its name
    // differs between systems, for example nobody or nogroup.
    const auto filled = [&](const std::string& text) {
        const struct passwd* user = ::getpwnam(unprivilegedUser);
        const struct group* group = user ? ::getgrgid(user->pw_gid) : nullptr;
        return replacedAll(
            replacedAll(replacedAll(text, "{root}", root.string()), "{server}", server), "{group}",
            group ? group->gr_name : "?");
    };
    const std::string word = filled(test.start.word);
    const std::string searchPath = filled(test.start.searchPath);
    // The added newline means the printed line must end where the expected one does, so extra
    // words at its end fail the test.
    const std::string expected = filled(test.line) + "\n";

    // Each check with the summary's line on whose access it checked.
    std::vector<std::pair<RunResult, std::string>> checks;
    // All three ways must reach the same verdict and print the same line; only the summary's
    // access line may differ between them.
    if (test.asUnprivileged) {
        // As root told the BBS's user, as that user itself, and as root untold, which checks
        // for the owner of the import folder.
        checks.emplace_back(
            runProgram(CBKCHECK_BINARY,
                       {CBKCHECK_BINARY, "--program", word, "--user", unprivilegedUser},
                       root.string(), searchPath),
            "access: checked for the user nobody");
        // Run from the copy, which the other user can reach, and without --user: a check not run
        // as root speaks for the user it runs as.
        checks.emplace_back(runProgram(checkCopy.path(), {checkCopy.path(), "--program", word},
                                       root.string(), searchPath, otherUser()),
                            "access: checked for the user nobody");
        checks.emplace_back(
            runProgram(CBKCHECK_BINARY, {CBKCHECK_BINARY, "--program", word}, root.string(),
                       searchPath),
            "access: checked for nobody, the owner of the import folder " +
                (test.importFolder.empty() ? root : root / test.importFolder).string() +
                "; --user NAME checks another user");
    } else {
        // Here the identity depends on who runs the tests, so the access line is left empty and
        // not compared.
        checks.emplace_back(runProgram(CBKCHECK_BINARY, {CBKCHECK_BINARY, "--program", word},
                                       root.string(), searchPath),
                            "");
    }
    for (const auto& [check, access] : checks) {
        EXPECT_EQ(check.exitStatus, test.status) << check.console << check.diagnostics;
        EXPECT_NE(check.console.find(expected), std::string::npos)
            << expected << "----\n"
            << check.console << check.diagnostics;
        if (!access.empty()) {
            // The newline and two spaces in front and the newline behind make this match one whole
            // line of the summary.
            EXPECT_NE(check.console.find("\n  " + access + "\n"), std::string::npos)
                << access << "\n----\n"
                << check.console;
        }
    }

    // The server on a healthy request, run as the check was.
    fs::copy_file(root / "requests/1-found.txt", root / "request.txt");
    // The first entry is the name the server sees itself started by. It looks for its settings
    // beside that path, so it must be the same word the check was given.
    const std::vector<std::string> arguments = {word, "request.txt"};
    const std::string program = (root / test.start.file).string();
    const RunResult run = runProgram(program, arguments, root.string(), searchPath,
                                     test.asUnprivileged ? otherUser() : std::nullopt);
    // The rule goes one way. Output counts as failure even with status 0, as some failed runs only
    // print a line. A quiet run proves nothing about the check, which may also report what this
    // start does not meet, such as a wrong declaration in server.cfg.
    if (run.exitStatus != 0 || !run.console.empty() || !run.diagnostics.empty()) {
        for (const auto& check : checks)
            EXPECT_EQ(check.first.exitStatus, 1) << run.diagnostics << run.console;
    }
}

// The name function gives tests such as
// Check/SysopCases.TheCheckTellsWhatTheRunMeets/BookUnreadable, so one case can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Check, SysopCases, ::testing::ValuesIn(sysopCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cbk::testing

namespace cbk::testing {
namespace {

// Gives each test its own undamaged installation. The server copy is a member, so it is there
// before SetUp asks for its path.
class SysopSample : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::permissions(folder_.path(), readOnlyFolder | fs::perms::owner_write);
        ASSERT_TRUE(layOutSample(folder_.path(), serverCopy_.path()));
        // SetUp runs before a test body can skip itself, so without root the change of owner is
        // left out here instead of failing.
        if (::geteuid() == 0) importFolderToBbsUser(folder_.path());
    }
    // Takes the arguments by value, as the program's own name is put in front of them. It runs as
    // the user of the tests, in the installation's folder, which is what makes "./cbksrv" and the
    // relative paths work.
    RunResult cbkcheck(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), CBKCHECK_BINARY);
        return runProgram(CBKCHECK_BINARY, arguments, folder_.path().string());
    }
    TempFolder folder_;
    // The server the sample's link leads to, where the BBS's user can reach it.
    const ProgramCopy serverCopy_{CBKSRV_BINARY};
};

// The summary names the user access was checked for and why. Root, not told the BBS's user,
// takes it from the owners of the import file and its folder.
TEST_F(SysopSample, TheSummaryNamesWhoAccessWasCheckedFor) {
    if (!otherUser()) GTEST_SKIP() << "needs root, to check as " << unprivilegedUser;
    const fs::path root = folder_.path();
    const std::string folder = (root / "bbs/mail").string();
    const std::string file = folder + "/mail.in";
    const struct passwd* bbs = ::getpwnam(unprivilegedUser);
    ASSERT_NE(bbs, nullptr);
    // A user the system has no name for.
    constexpr unsigned nameless = 54321;
    // The expected text says "no user name", which holds only while this number is free on the
    // machine.
    ASSERT_EQ(::getpwuid(nameless), nullptr);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::pair<unsigned, unsigned>> folderOwner;  // root when none
        // Pairs are user id and group id, in the order chown takes them.
        std::optional<std::pair<unsigned, unsigned>> fileOwner;    // no import file when none
        std::string access;
        std::string warning;  // a line the check prints, or none
    };
    const std::pair<unsigned, unsigned> nobody{bbs->pw_uid, bbs->pw_gid};
    const std::pair<unsigned, unsigned> stranger{nameless, nameless};
    const std::pair<unsigned, unsigned> superuser{0, 0};
    const std::string hint = "; --user NAME checks another user";
    const std::string asRoot =
        ": root may read and write every file, so what the BBS's user may not is not seen; "
        "--user NAME checks for the user the BBS runs the server as";
    // The rows spell out the choice: the folder's owner if that is not root, else the file's owner
    // if that is not root, else root with a note on what goes unseen. A file owned by a second
    // ordinary user changes nothing in the choice but adds a warning, and --user overrides it all.
    const Case cases[] = {
        {"import folder of the BBS's user",
         {},
         nobody,
         std::nullopt,
         "access: checked for nobody, the owner of the import folder " + folder + hint,
         ""},
        {"import file of the BBS's user",
         {},
         superuser,
         nobody,
         "access: checked for nobody, the owner of the import file " + file + hint,
         ""},
        {"root's import file in the BBS's user's folder",
         {},
         nobody,
         superuser,
         "access: checked for nobody, the owner of the import folder " + folder + hint,
         ""},
        {"both root's, no import file",
         {},
         superuser,
         std::nullopt,
         "access: checked as root, the owner of the import folder " + folder + asRoot,
         ""},
        {"both root's",
         {},
         superuser,
         superuser,
         "access: checked as root, the owner of the import file " + file + " and of its folder" +
             asRoot,
         ""},
        {"an owner without a name",
         {},
         stranger,
         std::nullopt,
         "access: checked for uid 54321 (gid 54321, no user name), the owner of the import "
         "folder " +
             folder + hint,
         ""},
        {"file and folder of two users",
         {},
         nobody,
         stranger,
         "access: checked for nobody, the owner of the import folder " + folder + hint,
         "bbs/mail/mail.in: warning: it is owned by uid 54321, not by nobody, the owner of its "
         "folder, for whom access was checked: the BBS deletes it after reading it in, and its "
         "user writes it again \u2014 if the BBS runs the server as uid 54321, check with --user "
         "uid 54321 and give the folder to that user (chown)"},
        {"--user chooses",
         {"--user", unprivilegedUser},
         stranger,
         std::nullopt,
         "access: checked for the user nobody",
         ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Clears the file of the row before, so that rows without a file owner really have none.
        fs::remove(root / "bbs/mail/mail.in");
        if (test.fileOwner) {
            std::ofstream(root / "bbs/mail/mail.in") << "";
            // Open to all, like the folder below, so that no row fails on access and each shows
            // only whose access was looked at.
            fs::permissions(root / "bbs/mail/mail.in", fs::perms::all);
            ASSERT_EQ(::chown(file.c_str(), test.fileOwner->first, test.fileOwner->second), 0);
        }
        const auto owner = test.folderOwner.value_or(superuser);
        ASSERT_EQ(::chown(folder.c_str(), owner.first, owner.second), 0);
        // Open to all, so that whoever is checked for may write it: the summary tells whom.
        fs::permissions(folder, fs::perms::all);
        std::vector<std::string> arguments = {"--program", "./cbksrv"};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const RunResult check = cbkcheck(arguments);
        // Status 0 holds for the row with a warning too: a warning does not raise the status, a
        // problem does.
        EXPECT_EQ(check.exitStatus, 0) << check.console << check.diagnostics;
        EXPECT_NE(check.console.find("\n  " + test.access + "\n"), std::string::npos)
            << test.access << "\n----\n"
            << check.console;
        if (!test.warning.empty()) {
            EXPECT_NE(check.console.find(test.warning + "\n"), std::string::npos)
                << test.warning << "\n----\n"
                << check.console;
        }
    }
    // An unknown user is an error in the command line, told on standard error with status 2, apart
    // from the 1 that stands for problems found.
    const RunResult unknown = cbkcheck({"--program", "./cbksrv", "--user", "no-such-user"});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_EQ(unknown.diagnostics, "cbkcheck: --user: there is no user no-such-user\n");
}

// As root, not told the BBS's user, `reply` and `explain` open every file as the BBS's user
// too: a book only root may read is not shown.
TEST_F(SysopSample, ReplyAndExplainOpenAsTheBbsUser) {
    if (!otherUser()) GTEST_SKIP() << "needs root, to run as " << unprivilegedUser;
    const fs::path root = folder_.path();
    // The tests run as root, who could read the book in spite of this mode. The refusal below
    // therefore shows that the commands gave up root's rights for opening files.
    modeOf(root / "cd/DXBOOKS/UK.CBK", ownerOnly);
    const std::string denied = "cbksrv: cannot open callbook cd/DXBOOKS\\UK.CBK: Permission denied";
    const RunResult explained = cbkcheck({"explain", "--program", "./cbksrv", "G4XYZ"});
    // Telling where the run would end is a successful explanation, so the status is 0 although the
    // run itself would fail.
    EXPECT_EQ(explained.exitStatus, 0) << explained.diagnostics;
    EXPECT_NE(explained.console.find("  the run ends here: " + denied), std::string::npos)
        << explained.console;
    EXPECT_EQ(explained.console.find("Hargreaves"), std::string::npos) << explained.console;
    const RunResult shown = cbkcheck({"reply", "--program", "./cbksrv", "requests/4-dx.txt"});
    // The status is 0 here as well; the refused book shows on standard error.
    EXPECT_EQ(shown.exitStatus, 0) << shown.diagnostics;
    EXPECT_NE(shown.diagnostics.find(denied + "\n"), std::string::npos) << shown.diagnostics;
    EXPECT_EQ(shown.console.find("Hargreaves"), std::string::npos) << shown.console;
}

// Where a run cannot open or write the import file, `reply` shows no reply: it says so on
// standard error and ends with the run's status 1, and leaves the request file and the import
// folder as they were.
TEST_F(SysopSample, ReplyEndsWithTheRunsStatusWhereTheImportFileCannotBeWritten) {
    if (!otherUser()) GTEST_SKIP() << "needs root, to run as " << unprivilegedUser;
    const fs::path root = folder_.path();
    // Kept to compare at the end, after every check and run has had its chance to touch the file.
    const std::string request = readFile(root / "requests/1-found.txt");
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string diagnostics;
    };
    // Three ways to block the import file. In the second, the file is made by root in a folder the
    // BBS's user owns, so the file's own mode is what refuses; in the third the error is of
    // another kind, "Is a directory".
    const Case cases[] = {
        {"folder not writable", [&] { modeOf(root / "bbs/mail", readOnlyFolder); },
         "cbksrv: cannot open the import file bbs/mail/mail.in: Permission denied\n"},
        {"file not writable", [&] { std::ofstream(root / "bbs/mail/mail.in") << ""; },
         "cbksrv: cannot open the import file bbs/mail/mail.in: Permission denied\n"},
        {"a folder", [&] { fs::create_directory(root / "bbs/mail/mail.in"); },
         "cbksrv: cannot open the import file bbs/mail/mail.in: Is a directory\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Undoes the read-only mode of the first case. Otherwise the second would be refused by
        // the folder as well as by the file.
        fs::permissions(root / "bbs/mail", readOnlyFolder | fs::perms::owner_write);
        // Removes a file or a folder alike. The third case creates a folder under this name and
        // needs the second's file out of the way.
        fs::remove_all(root / "bbs/mail/mail.in");
        test.damage();
        const RunResult shown = cbkcheck(
            {"reply", "--program", "./cbksrv", "--user", unprivilegedUser, "requests/1-found.txt"});
        EXPECT_EQ(shown.exitStatus, 1);
        EXPECT_EQ(shown.console, "");
        // The run's own lines, then the check's.
        EXPECT_EQ(shown.diagnostics,
                  test.diagnostics +
                      "cbksrv: kept the request file requests/1-found.txt: 0 of its messages "
                      "answered\n"
                      "cbkcheck: a run ends here with exit status 1: it appends no reply\n");
        // The real server under the same conditions, to confirm that the status and the first line
        // shown by `reply` are those of a run.
        const RunResult run =
            runProgram((root / "cbksrv").string(), {"./cbksrv", "requests/1-found.txt"},
                       root.string(), "/usr/bin:/bin", otherUser());
        EXPECT_EQ(run.exitStatus, 1);
        // Only the beginning is compared: what the run writes after its first line is left open
        // here.
        EXPECT_EQ(run.diagnostics.substr(0, test.diagnostics.size()), test.diagnostics);
        EXPECT_TRUE(fs::exists(root / "requests/1-found.txt"));
    }
    EXPECT_EQ(readFile(root / "requests/1-found.txt"), request);
}

}  // namespace
}  // namespace cbk::testing

namespace cbk::testing {
namespace {

// One cause, told once: an index the BBS's user cannot read is told, and then, for each book,
// one line with the number of its alias lines that lead into the US book, not one problem
// each.
TEST_F(SysopSample, AnUnreadableIndexIsToldOnceOverTheAliasLinesIntoIt) {
    if (!otherUser()) GTEST_SKIP() << "needs root, to check as " << unprivilegedUser;
    const fs::path root = folder_.path();
    // The UK book with 300 alias lines more, each to a station of the US book.
    const fs::path records = root / "uk-records.txt";
    std::string text = readFile(fs::path(CBKSRV_SOURCE_DIR) / "examples/books/uk-records.txt");
    // Gives 300 different callsigns, two letters counting in base 26: 0 is G9AAA, 27 is G9BBA and
    // 299 is G9LNA (299 = 11 * 26 + 13). Past 675 the first letter would run beyond Z.
    for (int n = 0; n < 300; ++n) {
        text += std::string("G9") + char('A' + n / 26) + char('A' + n % 26) + "A,K1ABC\n";
    }
    std::ofstream(records, std::ios::binary) << text;
    // Writes the UK book anew under the installation's cd folder from the longer record list, so
    // the alias lines are in the book the check reads.
    const RunResult built = runProgram(CBKBUILD_BINARY,
                                       {CBKBUILD_BINARY, "dx", "--book", "uk", "--records",
                                        records.string(), "--root", (root / "cd").string()},
                                       root.string());
    ASSERT_EQ(built.exitStatus, 0) << built.diagnostics;
    // Only the index is closed; the US book's data file stays readable, so the check can still
    // count the alias lines in it.
    modeOf(root / "cd/CALLBK/callbkc.idx", ownerOnly);
    const RunResult check = cbkcheck({"--program", "./cbksrv", "--quiet"});
    EXPECT_EQ(check.exitStatus, 1);
    const std::string intoUs =
        " alias lines lead into the US book, which cannot be searched (above): a run ends at the "
        "look-up of any of them, and they are checked once the book can be searched\n";
    // An exact comparison, so a single extra problem line fails. The 300 is the loop's count; the
    // 28 comes from the sample's US book and changes with it.
    EXPECT_EQ(
        check.console,
        "cd/callbk\\callbkc.idx: problem: it cannot be read by nobody: Permission denied "
        "(owner root:root, mode 0600): a run ends at its first US callsign with \"cbksrv: "
        "cannot open callbook index cd/callbk\\callbkc.idx: Permission denied\" \u2014 make it "
        "readable (chmod, chown)\n"
        "cd/CALLBK\\CALLBKC.DAT: problem: 28" +
            intoUs + "cd/DXBOOKS\\UK.CBK: problem: 300" + intoUs);
}

// The first cause first: a books folder the BBS's user cannot search is named by the first
// problem, with no advice to write again a book that is there.
TEST_F(SysopSample, ABooksFolderThatCannotBeSearchedIsTheFirstProblem) {
    if (!otherUser()) GTEST_SKIP() << "needs root, to check as " << unprivilegedUser;
    const fs::path root = folder_.path();
    // Mode 0700 on the folder alone. The files in it keep their modes but cannot be reached, which
    // the check must tell apart from a file that cannot be read.
    modeOf(root / "cd/CALLBK", fs::perms::owner_all);
    const RunResult check = cbkcheck({"--program", "./cbksrv", "--quiet"});
    EXPECT_EQ(check.exitStatus, 1);
    // Index first, with the cause and the cure; then the data file, which points back with
    // "(above)" and repeats no advice. The folder is named as on disk, cd/CALLBK, while the index
    // keeps the spelling cd/callbk\callbkc.idx.
    EXPECT_EQ(check.console,
              "cd/callbk\\callbkc.idx: problem: it cannot be reached by nobody: the folder "
              "cd/CALLBK (owner root:root, mode 0700) cannot be searched by it: a run ends at its "
              "first US callsign with \"cbksrv: cannot open callbook index cd/callbk\\callbkc.idx: "
              "Permission denied\" \u2014 let the user search the folder (chmod, chown)\n"
              "cd/CALLBK\\CALLBKC.DAT: problem: it cannot be reached by nobody either: the folder "
              "cd/CALLBK cannot be searched by it (above): a run ends at the first callsign that "
              "does not begin with G, I or V, with \"cbksrv: cannot open callbook "
              "cd/CALLBK\\CALLBKC.DAT: Permission denied\"\n");
    EXPECT_EQ(check.console.find("cbkbuild"), std::string::npos);
}

}  // namespace
}  // namespace cbk::testing
