/*
 * Runs the installation check against installations kept in memory and compares its exit status
 * and printed text with the expected ones. A test lays out an installation, often damages one file
 * in it, runs the check through runCheck and reads the findings from the platform's console. The
 * larger tables hold cases as data: a function that changes the files, the text expected and the
 * status. The layout has to come before the damage, because both write to the same paths and the
 * later write is the one the check reads. In these tables a problem goes with status 1, while a
 * warning alone leaves 0.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cbkcheck/installation_check.h"
#include "fuzz/bodies/standard_installation.h"
#include "support/memory_platform.h"
#include "whitepages/wp_files.h"

namespace cbk {
namespace {

namespace paths = fuzz::paths;
using testing::MemoryPlatform;

// US record lines, the callsign first: fields as the books have them; two fields make an
// alias line.
const std::vector<std::string> usLines = {
    "K1ABC,Doe,JR,John,Q,50123,93045,04200,12 Main St,Springfield,MA,01101-1234,EXTRA,KA1ZZZ,GEN",
    "W1AW,ARRL HQ,,,,,,,225 Main St,Newington,CT,06111,CLUB,,",
    "N2XYZ,Roe,,Jane,,,,,,,,,TECH,,",
    "KA1ZZZ,K1ABC",
    "W3XYZ,Lindqvist,,Mary,E,,21273,31273,7 Lantern Way,Spruceville,PA,17042,GEN,,",
    "N0BBS,Sample County Packet Group,,,,,20153,30153,1 Signal Hill Dr,Ashbrook,MN,55301,CLUB,,",
    "AA6ZZ,Zimmer,,Zoe,,60001,00060,99366,1 Leap Rd,Dayton,OH,45401,EXTRA,,",
};
// The order here need not be the book's own: G8XYZ stands before G4XYZ, yet the book made from
// these lines passes the order check. G8XYZ is an alias that leads to G4ABC, a callsign in the
// same book, so following it ends at a record after one step.
const std::vector<std::string> ukLines = {
    "G4ABC,Jones,,Bob,R,,95350,,2 Low Rd,York,N Yorks,YO1 2BB,FULL,G8XYZ,INT",
    "G8XYZ,G4ABC",
    "G4XYZ,Hargreaves,,Colin,J,52101,78200,,12 Mill Lane,Thornby Bridge,N Yorks,HG3 4QT,FULL,,",
};
// The place in this list is the record number, while the index is sorted by callsign. So G4ABC is
// index entry 0 but names record 1, and K1ABC is entry 1 and names record 0. The White Pages cases
// further down rely on these numbers.
const std::vector<fuzz::WhitePagesEntry> stations = {
    {"K1ABC", "N0BBS.#MN.USA.NOAM"}, {"G4ABC", "GB7ABC"}, {"W3XYZ", "W3BBS"}};

// A small installation that checks clean: the fuzz targets' standard one, with books and
// White Pages free of the faults those carry on purpose.
void layOutClean(MemoryPlatform& memory) {
    // Must come first: the puts below replace some of the files it lays out, and in the other
    // order its faulty books and White Pages would come back. The settings, the host
    // configuration, the user file, the texts and the Italian book stay as it wrote them.
    fuzz::layOutStandard(memory);
    memory.put(paths::program, "#!/bin/sh\n");
    std::string book;
    std::string index;
    // The index is built for blocks of 128 bytes and fits a book of just these bytes. A case that
    // changes the US book has to keep the line offsets, or the index disagrees with it and brings
    // findings of its own.
    fuzz::usBookBytes(usLines, 128, book, index);
    memory.put(paths::usBook, book);
    memory.put(paths::usIndex, index);
    memory.put(paths::ukBook, fuzz::dxBookBytes(ukLines));
    std::string wpIndex;
    std::string wpRecords;
    fuzz::whitePagesBytes(stations, wpIndex, wpRecords);
    memory.put(paths::wpIndex, wpIndex);
    memory.put(paths::wpRecords, wpRecords);
}

// What one run of the check leaves behind. The initial -1 is neither of the statuses expected
// here, 0 and 1, so a result that was never filled in cannot pass for a real one.
struct CheckResult {
    int status = -1;
    std::string output;
};

// Runs the check and also tests two rules that hold for any installation: the check changes no
// file and closes what it opens. These are EXPECTs, so a broken rule fails the calling test and
// the result still comes back for its own comparisons.
CheckResult check(MemoryPlatform& memory, std::string_view program = paths::program,
                  bool quiet = false) {
    // A test may check the same platform twice, and without this the second result would still
    // hold the first run's text.
    memory.console.clear();
    const int status = cbkcheck::runCheck(memory, program, quiet);
    EXPECT_TRUE(memory.writes().empty()) << "the check wrote a file";
    EXPECT_EQ(memory.openDescriptors(), 0u) << memory.openPaths();
    return {status, memory.console};
}

// Gives the bytes of a file named relative to the working directory, which is put in front because
// the platform is asked here by full path. The file must exist, since the result is dereferenced
// unchecked. What comes back is a copy: a change to it reaches the installation once it is put
// back.
std::string file(MemoryPlatform& memory, std::string_view path) {
    return *memory.file(std::string(MemoryPlatform::workingDirectory) + "/" + std::string(path));
}

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // A text that is not found is a test failure, not a silent no-op: if the standard files change
    // their wording, the case says which text is gone instead of checking an undamaged
    // installation. An ASSERT cannot stand here, because it returns without a value and this
    // function returns a string.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Shows the starting point of the other tests to be free of findings, so that what they see comes
// from their own damage. It also pins some of the values that a run which is not quiet reports.
TEST(InstallationCheck, TheSmallInstallationChecksClean) {
    MemoryPlatform memory;
    layOutClean(memory);
    const CheckResult result = check(memory);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("problem:"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("warning:"), std::string::npos) << result.output;
    // The leading newline makes the text match at the start of a line, and so also demands that
    // something is printed before it.
    EXPECT_NE(result.output.find("\ncbkcheck: the installation is ok\n"), std::string::npos);
    // The values a run takes.
    for (const char* value :
         {"  maxLookups: 10\n", "  BBS callsign (counted line 0, line 2): N0BBS\n",
          "  texts of language 1: texts/german.txt\n",
          "  users: 4 in bbs/system/INF.SYS; languages 0 (3 users), 1 (1 user)\n",
          "  White Pages: 3 stations in bbs/system/\\wp\\WP_SYS.NDX "
          "(bbs/system/wp/WP_SYS.NDX)\n"}) {
        EXPECT_NE(result.output.find(value), std::string::npos) << value << result.output;
    }
    // A quiet run leaves out the values and the closing line as well, so an installation without
    // findings prints nothing at all.
    EXPECT_EQ(check(memory, paths::program, true).output, "");
}

// Starts from the fuzz targets' layout without the replacements of layOutClean. The run is quiet
// and the whole output is compared, so one finding more, one fewer or another order fails. The
// circle K1CYC -> G4CYC -> K1CYC crosses from the US book to the UK book and back, which is why it
// is told twice, once from the alias line in each book.
TEST(InstallationCheck, TheFuzzTargetsInstallationShowsItsFaults) {
    MemoryPlatform memory;
    fuzz::layOutStandard(memory);
    memory.put(paths::program, "");
    const CheckResult result = check(memory, paths::program, true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output,
              "cd/CALLBK\\CALLBKC.DAT:31: problem: the alias lines go round in a circle (K1CYC "
              "-> G4CYC -> K1CYC): a run follows 8 of them and answers nothing more \u2014 point "
              "the alias line at a callsign the books hold\n"
              "cd/DXBOOKS\\UK.CBK:24: problem: the alias lines go round in a circle (G4CYC -> "
              "K1CYC -> G4CYC): a run follows 8 of them and answers nothing more \u2014 point the "
              "alias line at a callsign the books hold\n"
              "bbs/system/\\wp\\WP_SYS.NDX: problem: entry 3 (\"N2XYZ\") names record 5, which "
              "holds \"N2XYQ\": the station gets no home BBS \u2014 let the BBS write its White "
              "Pages again\n");
}

// Today's Linux BBS declares its servers in fbb.conf, by a bare name kept in its server folder
// or by a full path; the check finds the program as the BBS does, and the settings file a run
// started by that path finds, which must be the one checked. Each case: the lines of fbb.conf
// and the server folder's files, then the check's lines about it and its status.
struct FbbConfCase {
    // Shown through SCOPED_TRACE when an expectation fails, as the cases share one test and would
    // otherwise look alike.
    const char* name;
    // Runs after layOutClean, so it can read files that are already there and add to them.
    std::function<void(MemoryPlatform&)> layOut;
    // Compared as a whole list, so a line too many or in another place fails too. An empty list
    // means that the check must not mention fbb.conf.
    std::vector<std::string> lines;  // the check's lines that name fbb.conf, in order
    int status = 0;
    bool named = false;  // fbb.conf given as --fbb-conf names it
};

// The expected lines begin with this path, and the test picks them out of the output by it.
constexpr std::string_view fbbConf = "/etc/ax25/fbb.conf";
constexpr std::string_view firstFolder = "/usr/lib/x86_64-linux-gnu/fbb/server";
constexpr std::string_view secondFolder = "/usr/lib/fbb/server";

void putFbbConf(MemoryPlatform& memory, std::string_view cbksrvLine) {
    memory.put(fbbConf,
               "# FBB settings\ncallsign = N0BBS\n\n# servers\n"
               "server = MULTI multi Send mail to multiple recipients\n" +
                   std::string(cbksrvLine) + "\n");
}

// Follows the declaration from fbb.conf to the program it names and on to the settings file that
// belongs to that program. It calls runCheck directly, because check() has no parameter for a
// declaration.
TEST(InstallationCheck, TheDeclarationInFbbConf) {
    const std::string settings = std::string(MemoryPlatform::workingDirectory) + "/CBKSRV.CFG";
    const std::string inSecond = std::string(secondFolder) + "/cbksrv";
    // The commands a finding proposes when the program is not in the server folder. There are two
    // links, since a run derives the name of its settings file from the path it is started by: a
    // link to the program alone would leave it looking for a .CFG that is not there.
    const std::string links = "ln -s /fz/cbksrv " + std::string(secondFolder) + "/cbksrv; ln -s " +
                              settings + " " + std::string(secondFolder) + "/cbksrv.CFG";
    // Cases that leave out the last fields get status 0 and an fbb.conf that was not named. The
    // statuses show the rule: a declaration the BBS cannot use is a problem and gives 1, while one
    // that is absent or leads to another settings file is a warning and gives 0.
    const FbbConfCase cases[] = {
        {"DeclaredByItsFullPath",
         [](MemoryPlatform& m) { putFbbConf(m, "  Server=cbksrv   /fz/cbksrv Callbook look-up"); },
         {"  fbb.conf: CBKSRV /fz/cbksrv (/etc/ax25/fbb.conf, line 6)"}},
        {"ABareNameFoundInTheSecondServerFolder",
         [=](MemoryPlatform& m) {
             putFbbConf(m, "server = CBKSRV cbksrv Callbook look-up");
             // The first server folder holds nothing, so the search has to go on to the second one
             // to find the program.
             m.put(inSecond, "#!/bin/sh\n");
             // The copy holds the same bytes as the settings file under check, and the warning is
             // still expected: what counts is which path a run would open, not what the file says
             // today.
             m.put(inSecond + ".CFG", *m.file(settings));
         },
         {"/etc/ax25/fbb.conf:6: warning: the BBS starts CBKSRV as " + inSecond +
              ", whose settings file is " + inSecond + ".CFG, not the one checked here (" +
              settings + ") \u2014 check that server with --program " + inSecond,
          "  fbb.conf: CBKSRV " + inSecond + " (/etc/ax25/fbb.conf, line 6)"}},
        {"ABareNameNoServerFolderHolds",
         [](MemoryPlatform& m) {
             putFbbConf(m, "server = CBKSRV cbksrv Callbook look-up");
             // Another program in the second folder gives that folder contents while the first has
             // none. The proposed links point to the second folder, although the first is named
             // before it in the search.
             m.put(std::string(secondFolder) + "/multi", "#!/bin/sh\n");
         },
         {"/etc/ax25/fbb.conf:6: problem: the BBS starts CBKSRV as \"cbksrv\", and the BBS's "
          "server folder holds no program of that name (looked for in " +
              std::string(firstFolder) + ", " + std::string(secondFolder) +
              "): the BBS cannot start it \u2014 link the server there: " + links,
          "  fbb.conf: CBKSRV \"cbksrv\" (/etc/ax25/fbb.conf, line 6)"},
         1},
        {"NoSettingsFileBesideTheProgram",
         [=](MemoryPlatform& m) {
             putFbbConf(m, "server = CBKSRV cbksrv Callbook look-up");
             // Here the program is found and the .CFG beside it is left out on purpose, so the
             // finding is about the settings file and proposes a single link, not the pair used
             // when the program is absent.
             m.put(inSecond, "#!/bin/sh\n");
         },
         {"/etc/ax25/fbb.conf:6: problem: the BBS starts CBKSRV as " + inSecond +
              ": a run looks for its settings file at " + inSecond +
              ".CFG, where there is none, and answers nothing \u2014 link the settings file "
              "there: ln -s " +
              settings + " " + inSecond + ".CFG",
          "  fbb.conf: CBKSRV " + inSecond + " (/etc/ax25/fbb.conf, line 6)"},
         1},
        {"AFullPathWithNoProgramThere",
         [](MemoryPlatform& m) { putFbbConf(m, "server = CBKSRV /opt/cbksrv Callbook"); },
         {"/etc/ax25/fbb.conf:6: problem: the BBS starts CBKSRV as \"/opt/cbksrv\", and there "
          "is no program there \u2014 link the server there: ln -s /fz/cbksrv /opt/cbksrv; ln "
          "-s " +
              settings + " /opt/cbksrv.CFG",
          "  fbb.conf: CBKSRV \"/opt/cbksrv\" (/etc/ax25/fbb.conf, line 6)"},
         1},
        {"ARelativePath",
         [](MemoryPlatform& m) { putFbbConf(m, "server = CBKSRV bin/cbksrv Callbook"); },
         {"/etc/ax25/fbb.conf:6: problem: the BBS starts CBKSRV as \"bin/cbksrv\", a path that "
          "depends on the folder the BBS is started in \u2014 give a bare name, kept in the "
          "BBS's server folder (" +
              std::string(firstFolder) + ", " + std::string(secondFolder) +
              "), or the program's full path",
          "  fbb.conf: CBKSRV \"bin/cbksrv\" (/etc/ax25/fbb.conf, line 6)"},
         1},
        {"NoProgramNamed",
         [](MemoryPlatform& m) { putFbbConf(m, "server = CBKSRV"); },
         {"/etc/ax25/fbb.conf:6: problem: the server line of CBKSRV names no program \u2014 "
          "give the program's name after the server's, as in server = CBKSRV cbksrv Callbook "
          "look-up",
          "  fbb.conf: CBKSRV \"\" (/etc/ax25/fbb.conf, line 6)"},
         1},
        {"NotDeclared",
         [](MemoryPlatform& m) { putFbbConf(m, "# server = CBKSRV cbksrv Callbook look-up"); },
         {"/etc/ax25/fbb.conf: warning: no server line declares CBKSRV: the BBS hands the "
          "server no message \u2014 add server = CBKSRV cbksrv Callbook look-up to its servers "
          "section, with the program and its settings file linked in the BBS's server folder "
          "(cbksrv(8))",
          "  fbb.conf: no server line declares CBKSRV (/etc/ax25/fbb.conf)"}},
        // Where fbb.conf is not there, the BBS keeps an init.srv: nothing is told of it.
        {"NotThere", [](MemoryPlatform&) {}, {}},
        {"NamedButNotThere",
         [](MemoryPlatform&) {},
         {"/etc/ax25/fbb.conf: problem: it is not there, so the BBS's declaration of CBKSRV is "
          "not checked \u2014 name the BBS's fbb.conf"},
         1,
         true},
        // A host configuration whose server list declares the server is the BBS's init.srv:
        // that declaration is checked, and fbb.conf, unless named, is not read.
        {"DeclaredInTheServerList",
         [](MemoryPlatform& m) {
             // This fbb.conf exists and declares no CBKSRV, so reading it would give the warning
             // of the NotDeclared case. Without it the empty list would prove no more than the
             // NotThere case does.
             putFbbConf(m, "");
             // The declaration is added at the end, so the counted lines before it, among them the
             // import file's, keep their numbers.
             m.put(paths::hostConfig, file(m, paths::hostConfig) + "CBKSRV /fz/cbksrv\n");
         },
         {}},
    };
    // Each case gets a platform of its own, so files put by one case cannot change what the next
    // one finds.
    for (const FbbConfCase& test : cases) {
        SCOPED_TRACE(test.name);
        MemoryPlatform memory;
        layOutClean(memory);
        test.layOut(memory);
        cbkcheck::BbsDeclaration declaration;
        declaration.fbbConfNamed = test.named;
        // Set by the test so that the folders searched, and with them the paths in the expected
        // texts, do not depend on a default. The order matters, as the findings name the folders
        // in this order.
        declaration.serverFolders = {std::string(firstFolder), std::string(secondFolder)};
        memory.console.clear();
        const int status = cbkcheck::runCheck(memory, paths::program, false, {}, declaration);
        std::vector<std::string> told;
        std::istringstream lines(memory.console);
        for (std::string line; std::getline(lines, line);) {
            // Takes the findings about fbb.conf, which begin with its path, and the report line,
            // which begins with two blanks and its name. The other lines of the report are left
            // aside, so these cases need not repeat them.
            if (line.starts_with(fbbConf) || line.starts_with("  fbb.conf: ")) told.push_back(line);
        }
        EXPECT_EQ(told, test.lines) << memory.console;
        EXPECT_EQ(status, test.status) << memory.console;
        EXPECT_EQ(memory.openDescriptors(), 0u) << memory.openPaths();
    }
}

// No kind of fault is told more than five times in a book: seven alias lines to callsigns
// the book does not hold give five problems and their number.
TEST(InstallationCheck, AliasLinesOfOneFaultAreToldFiveTimesThenCounted) {
    MemoryPlatform memory;
    layOutClean(memory);
    std::string book = "G4ABC,Jones,,,\n";
    for (char c = 'A'; c < 'H'; ++c)
        book += std::string("G8XY") + c + ",G4ABD\n";
    memory.put(paths::ukBook, book);
    const CheckResult result = check(memory, paths::program, true);
    EXPECT_EQ(result.status, 1);
    std::string expected;
    for (char c = 'A'; c < 'F'; ++c) {
        expected += "cd/DXBOOKS\\UK.CBK:" + std::to_string(c - 'A' + 2) +
                    ": problem: the alias line leads to \"G4ABD\", which its book does not hold "
                    "(G8XY" +
                    c +
                    " -> G4ABD): the answer is the not-found text \u2014 point the alias line at "
                    "a callsign the books hold\n";
    }
    // The closing line carries no line number and counts the whole kind, the five already told
    // included: 7, not the 2 left over.
    expected +=
        "cd/DXBOOKS\\UK.CBK: problem: in all 7 alias lines that lead to a callsign their book "
        "does not hold (the first 5 are told above)\n";
    EXPECT_EQ(result.output, expected);
}

// One damage and the finding it must bring. A case gives as much of the installation as differs
// from layOutClean, and the rest stays in order.
struct FindingCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    // Runs inside the test, long after the table was built, on an installation already laid out by
    // layOutClean.
    std::function<void(MemoryPlatform&)> damage;
    // Without its newline, which the test adds before it searches. That way a text that is only
    // the beginning of a longer printed line does not match.
    std::string line;  // the finding, as printed
    // The status of the whole run, not of this one finding. SettingsValueWithALeadingBlank expects
    // a warning and still status 1, so a case may bring further findings that its line does not
    // show.
    int status;
    // The path the check is given as the program's. Two cases set another one, because the place
    // where the settings file is looked for follows from it.
    std::string program = std::string(paths::program);
};

void put(MemoryPlatform& memory, std::string_view path, std::string bytes) {
    memory.put(path, bytes);
}

// Gives the book alone and drops the index made with it. With the default of 128 this is the block
// size layOutClean uses, so the same lines give a book that fits the index already in place.
std::string usBook(std::vector<std::string> lines, int blockSize = 128) {
    std::string book;
    std::string index;
    fuzz::usBookBytes(std::move(lines), blockSize, book, index);
    return book;
}

const std::string settingsPath = "/fz/cbksrv.CFG";

// Builds the table in the order of a look-up: settings, host configuration, import file, users,
// texts, books, US index and White Pages. The cases hold functions, so no installation is touched
// until a test calls them.
std::vector<FindingCase> findingCases() {
    // This helper and the next are local variables that are gone when the table is returned, while
    // the cases run later. The cases that use them therefore capture by value; a reference would
    // dangle by then. Both replace the first match in the file, so the text searched for must be
    // long enough to hit the intended line.
    const auto settings = [](MemoryPlatform& m, std::string_view from, std::string_view to) {
        put(m, paths::settings, replaced(file(m, paths::settings), from, to));
    };
    const auto host = [](MemoryPlatform& m, std::string_view from, std::string_view to) {
        put(m, paths::hostConfig, replaced(file(m, paths::hostConfig), from, to));
    };
    return {
        {"SettingsLineFourLeftOut",
         [=](MemoryPlatform& m) { settings(m, "10                      ;", ";"); },
         "/fz/cbksrv.CFG:6: problem: usable line 4 (the most callsigns a reply answers) is "
         "\"texts/english.txt\", not a number: a run takes 0 and answers no callsign \u2014 put "
         "the number on the 4th line that is not blank or a comment (is a line missing above it?)",
         1},
        {"SettingsLineOver79Characters",
         [=](MemoryPlatform& m) {
             // The longer comment adds 29 characters to a line of 59, which gives the 88 of the
             // finding. The value at the front of the line stays as it was, which shows that the
             // comment counts towards the limit of 79.
             settings(m, "; 1: the BBS's server configuration",
                      "; 1: the BBS's server configuration, which the BBS reads as well");
         },
         "/fz/cbksrv.CFG:2: problem: the line is 88 characters long, more than 79: a run reads the "
         "rest as a line of its own, and every value after it moves \u2014 shorten it (a comment "
         "counts)",
         1},
        {"SettingsValueWithALeadingBlank",
         [=](MemoryPlatform& m) { settings(m, "help.txt   ", "  help.txt "); },
         "/fz/cbksrv.CFG:4: warning: the value \"  help.txt\" begins with a blank, which a run "
         "keeps in the path \u2014 remove the blank",
         1},
        {"CallbookPrefixWithoutSeparator",
         [=](MemoryPlatform& m) { settings(m, "cd/   ", "cd    "); },
         "cdcallbk\\callbkc.idx: problem: the US callbook index cannot be opened: a run ends "
         "at its first US callsign with \"cbksrv: cannot open callbook index "
         "cdcallbk\\callbkc.idx: No such file or directory\" \u2014 end the callbook prefix "
         "\"cd\" (usable "
         "line 2) with \"/\": it is put directly before the file names",
         1},
        {"NoSettingsFile", [](MemoryPlatform& m) { m.remove(paths::settings); },
         "/fz/cbksrv.CFG: problem: there is no settings file here, nor under its name in the "
         "current folder or a folder of PATH: a run prints \"cbksrv.CFG Config file cannot be "
         "opened.\" and answers nothing \u2014 create the settings file beside the program",
         1},
        {"ProgramInAFolderWithADot", [](MemoryPlatform& m) { m.put("srv.d/cbksrv", ""); },
         "/fz/srv.d/cbksrv: problem: a \".\" comes before the program's file name, and a run cuts "
         "the path there: it looks for its settings at /fz/srv.CFG \u2014 install the server in a "
         "folder whose path holds no \".\"",
         1, "/fz/srv.d/cbksrv"},
        {"SettingsFoundInTheCurrentFolder", [](MemoryPlatform& m) { m.put("bin/cbksrv", ""); },
         "/fz/cbksrv.CFG: warning: found in the current folder, not beside the program as "
         "/fz/bin/cbksrv.CFG: a run started elsewhere may not find it or find another \u2014 put "
         "the settings file beside the program",
         0, "/fz/bin/cbksrv"},
        {"NoTextsFileNamed",
         [=](MemoryPlatform& m) {
             // Both lines have to go. With the English one alone removed, the German file would
             // move up to the 5th usable line and be taken for the texts of language 0.
             settings(m, "texts/english.txt       ; 5: texts, language 0\n", "");
             settings(m, "texts/german.txt        ; 6: texts, language 1\n", "");
         },
         "/fz/cbksrv.CFG: problem: no line names the texts file of language 0: a run prints "
         "\"Cannot open\" and answers nothing \u2014 name it on the 5th line that is not blank or "
         "a comment",
         1},
        {"NoHostConfiguration", [](MemoryPlatform& m) { m.remove(paths::hostConfig); },
         "/fz/cbksrv.CFG:2: problem: the host configuration file \"bbs/system/server.cfg\" cannot "
         "be opened: a run prints \"Cannot open bbs/system/server.cfg\" and answers nothing \u2014 "
         "name the BBS's server configuration on usable line 1",
         1},
        {"HostConfigurationWithoutImportFile",
         [=](MemoryPlatform& m) { host(m, "bbs/mail/mail.in ; 13: the import file\n", ""); },
         "bbs/system/server.cfg: problem: it has only 13 counted lines (lines that do not begin "
         "with \"#\"), so no counted line 13 names the import file: a run ends with exit status 1 "
         "\u2014 is this the BBS's server configuration?",
         1},
        {"ImportFileLineBlank",
         [=](MemoryPlatform& m) { host(m, "bbs/mail/mail.in ; 13: the import file", "  "); },
         "bbs/system/server.cfg:15: problem: counted line 13 names no import file: a run ends "
         "with exit status 1 \u2014 name the BBS's import file there",
         1},
        {"ImportFileNamedByAComment",
         [=](MemoryPlatform& m) { host(m, "bbs/mail/mail.in ; 13", "; 13"); },
         "bbs/system/server.cfg:15: warning: the import file is named \";\": counted line 13 "
         "takes its first word, comment marks included \u2014 name the BBS's import file "
         "first on that line",
         0},
        {"SystemFolderWithoutSeparator",
         [=](MemoryPlatform& m) { host(m, "bbs/system/;", "bbs/system;"); },
         "bbs/system/server.cfg:6: problem: the system folder \"bbs/system\" gives the user file "
         "bbs/systemINF.SYS, which is not there: a run ends at once with \"cbksrv: cannot open the "
         "user file bbs/systemINF.SYS: No such file or directory\" \u2014 end the "
         "folder with \"/\": it is put directly before INF.SYS",
         1},
        {"ImportFolderMissing",
         [=](MemoryPlatform& m) { host(m, "bbs/mail/mail.in", "bbs/post/mail.in"); },
         "bbs/system/server.cfg:15: problem: the folder of the import file \"bbs/post/mail.in\" is "
         "not there: a run ends with exit status 1 and answers nothing \u2014 create the folder or "
         "correct counted line 13",
         1},
        // The BBS imports nothing while its lock file stands; the next run removes these two.
        {"LockFileOfARunGone",
         [](MemoryPlatform& m) { m.put("bbs/mail/mail.lck", "cbksrv 999999999\n"); },
         "bbs/mail/mail.lck: warning: the BBS's lock file was left by cbksrv, process 999999999, "
         "which no longer runs: the BBS imports nothing while it stands, until the next run "
         "removes it \u2014 remove it, or let the next run do so",
         0},
        {"LockFileStale",
         [](MemoryPlatform& m) {
             // The empty lock file names no process, unlike the one in the case before, so its age
             // has to decide. 7300 seconds are 121 whole minutes and 40 seconds, and the finding
             // prints the whole minutes.
             m.put("bbs/mail/mail.lck", "");
             m.setModified("bbs/mail/mail.lck", m.timeOfDay - 7300);
         },
         "bbs/mail/mail.lck: warning: the BBS's lock file is older than an hour (121 minutes): "
         "the BBS imports nothing while it stands, until it or the next run removes it \u2014 "
         "remove it if no program is using the import file",
         0},
        {"UserFileCutInsideARecord",
         [](MemoryPlatform& m) {
             // The standard user file holds 4 records of 360 bytes, 1440 in all. Cutting 100
             // leaves 1340: three whole records and 260 bytes of the fourth.
             const std::string users = file(m, paths::userFile);
             put(m, paths::userFile, users.substr(0, users.size() - 100));
         },
         "bbs/system/INF.SYS: problem: it is 1340 bytes long, not a whole number of 360-byte "
         "records: the last record is cut, and its user's replies come without name, callsign or "
         "language \u2014 restore INF.SYS from the BBS's backup",
         1},
        {"UsersOfALanguageWithoutTexts",
         [](MemoryPlatform& m) {
             // K1ABC has language 0, which has texts, so the finding counts one user and not two.
             // The settings line it proposes is worked out from the language: 5 + 3 = 8.
             put(m, paths::userFile,
                 fuzz::userFileBytes({{"K1ABC", 0, "John"}, {"F6XYZ", 3, "Paul"}}));
         },
         "bbs/system/INF.SYS: warning: 1 user has language 3, which no settings line names: "
         "they get the texts of language 0 \u2014 name their texts file on settings line 8 (5 "
         "+ the language)",
         0},
        {"UsersOfManyLanguagesWithoutTexts",
         [](MemoryPlatform& m) {
             // The settings name texts for languages 0 and 1, so 2 to 8 are seven languages
             // without any. Each has one user, and the finding expected here is the closing count
             // that follows the first five.
             put(m, paths::userFile,
                 fuzz::userFileBytes({{"F6XYA", 2, "A"},
                                      {"F6XYB", 3, "B"},
                                      {"F6XYC", 4, "C"},
                                      {"F6XYD", 5, "D"},
                                      {"F6XYE", 6, "E"},
                                      {"F6XYF", 7, "F"},
                                      {"F6XYG", 8, "G"}}));
         },
         "bbs/system/INF.SYS: warning: in all 7 languages of users that no settings line names "
         "(the first 5 are told above)",
         0},
        {"TextsFileThatLacksTexts",
         [](MemoryPlatform& m) {
             // Everything from this heading to the end is cut, not just the one text. That is why
             // the finding lists several numbers of both kinds, single-line texts and blocks, in
             // one line.
             const std::string texts = file(m, paths::germanTexts);
             put(m, paths::germanTexts, texts.substr(0, texts.find("# home BBS")));
         },
         "texts/german.txt: problem: it lacks single-line texts 18 and 19 and text blocks 5, 6 and "
         "11: replies leave them out \u2014 add them (single-line text N is the Nth line that is "
         "not a comment, text block N the Nth run of such lines)",
         1},
        {"TextsFileMissing", [](MemoryPlatform& m) { m.remove(paths::germanTexts); },
         "/fz/cbksrv.CFG:7: problem: the texts file of language 1 cannot be opened: a run for its "
         "users prints \"Cannot open texts/german.txt\" and answers nothing \u2014 correct the "
         "path",
         1},
        {"HelpFileMissing", [](MemoryPlatform& m) { m.remove(paths::help); },
         "/fz/cbksrv.CFG:4: problem: the help file \"help.txt\" cannot be opened: the reply to a "
         "request without callsigns says \"Cannot open help.txt for reading\" instead \u2014 name "
         "the help file on usable line 3",
         1},
        {"DxBookMissing", [](MemoryPlatform& m) { m.remove(paths::italyBook); },
         "cd/DXBOOKS\\ITALY.CBK: problem: the book cannot be opened: a run ends at the first "
         "callsign that begins with I, with \"cbksrv: cannot open callbook "
         "cd/DXBOOKS\\ITALY.CBK: No such file or directory\" \u2014 put the book there (cbkbuild "
         "writes it)",
         1},
        {"BookNotSorted",
         [](MemoryPlatform& m) { put(m, paths::ukBook, "G4XYZ,Hargreaves,,,\nG4ABC,Jones,,,\n"); },
         "cd/DXBOOKS\\UK.CBK:2: problem: the line (\"G4ABC\") sorts before the line above it "
         "(\"G4XYZ\"): the bisection can miss lines of this part \u2014 sort the book in its order "
         "(cbkbuild writes it sorted)",
         1},
        {"KeyTwice",
         [](MemoryPlatform& m) { put(m, paths::ukBook, "G4ABC,Jones,,,\nG4ABC,Smith,,,\n"); },
         "cd/DXBOOKS\\UK.CBK:2: problem: the line has the same key (\"G4ABC\") as the line above "
         "it: a look-up only finds one of them \u2014 keep one line per callsign",
         1},
        {"LineLongerThanARead",
         [](MemoryPlatform& m) {
             // The second line comes to 609 characters: 6 for the callsign and its comma, 600 for
             // the name, two commas and the newline. That is over the limit of 512, while the
             // short lines around it are within it.
             put(m, paths::ukBook,
                 "G4ABC,Jones,,,\nG4XYZ," + std::string(600, 'x') + ",,\nG5AAA,,,\n");
         },
         "cd/DXBOOKS\\UK.CBK:2: problem: the line is longer than 512 characters with its newline: "
         "a look-up that reads it answers nothing \u2014 shorten it",
         1},
        {"ZeroByteInABook",
         [](MemoryPlatform& m) {
             put(m, paths::ukBook, std::string("G4ABC,Jones,,,\nG4XYZ,Ha\0rgreaves,,,\n", 32));
         },
         "cd/DXBOOKS\\UK.CBK:2: problem: a zero byte comes before the end of the line: a look-up "
         "that reads this line ends the run \u2014 remove the zero byte",
         1},
        {"ByteTwentySixBeforeTheEnd",
         [](MemoryPlatform& m) {
             // The finding counts the byte 26 itself: it and the 20 bytes of the line after it,
             // newline included, make the 21. G is no hexadecimal digit, so the escape ends where
             // it should.
             put(m, paths::ukBook, "G4ABC,Jones,,,\n\x1aG4XYZ,Hargreaves,,,\n");
         },
         "cd/DXBOOKS\\UK.CBK:2: problem: a byte 26 (Ctrl-Z) ends the data here, 21 bytes before "
         "the file's end: no look-up reaches the lines after it \u2014 remove the byte 26",
         1},
        {"ByteTwentySixInACarriageReturnBook",
         [](MemoryPlatform& m) { put(m, paths::ukBook, "G4ABC,Jones,,,\r\n\x1aG4XYZ,,,\r\n"); },
         "cd/DXBOOKS\\UK.CBK:2: problem: a byte 26 (Ctrl-Z) ends the data here, 11 bytes before "
         "the file's end: no look-up reaches the lines after it \u2014 remove the byte 26",
         1},
        {"LastLineWithoutNewline",
         [](MemoryPlatform& m) { put(m, paths::ukBook, "G4ABC,Jones,,,\nG4XYZ,Hargreaves,,,"); },
         "cd/DXBOOKS\\UK.CBK:2: warning: the last line has no newline \u2014 end it with a newline",
         0},
        {"CarriageReturnLineEnds",
         [](MemoryPlatform& m) {
             put(m, paths::ukBook, "G4ABC,Jones,,,\r\nG4XYZ,Hargreaves,,,\r\n");
         },
         "cd/DXBOOKS\\UK.CBK:1: warning: the lines end in CR LF: every look-up reads twice as many "
         "lines \u2014 write the book with LF line ends",
         0},
        {"DxCallsignInLowerCase",
         [](MemoryPlatform& m) { put(m, paths::ukBook, "G4ABC,Jones,,,\nG4xyz,Hargreaves,,,\n"); },
         "cd/DXBOOKS\\UK.CBK:2: problem: the callsign \"G4xyz\" is not in upper case: no look-up "
         "finds it \u2014 write it in upper case",
         1},
        {"UsLineWithoutAKey",
         [](MemoryPlatform& m) {
             // The book is made afresh from the same lines and changed in place. \"N 0BBS\" and
             // \"N0BBS \" are both 6 characters long, so no line moves and the index still fits;
             // what is wrong is where the blank stands.
             std::string book = usBook(usLines);
             put(m, paths::usBook, book.replace(book.find("N 0BBS"), 6, "N0BBS "));
         },
         "cd/CALLBK\\CALLBKC.DAT:3: problem: the line begins with \"N0BBS \", not a US key (prefix "
         "in 2 places, digit, suffix in 3, upper case, padded with blanks): no look-up finds it "
         "\u2014 write the key as cbkbuild does",
         1},
        // The dates are shown as dates, so a control character there is not told.
        {"BookFieldsWithControlCharacters",
         [](MemoryPlatform& m) {
             // The literal is split after \\x01 because a hexadecimal escape takes in all the
             // hexadecimal digits that follow, and 93 would become part of it. Fields count from 0
             // with the callsign, so the name is field 1 and the street field 8. The \\x01 is in
             // field 5, a date, and the finding leaves that field out.
             put(m, paths::ukBook,
                 "G4ABC,Jones\x1b[31m,,Bob,,9\x01"
                 "93,,,2 Low\tRd,York\n");
         },
         "cd/DXBOOKS\\UK.CBK:1: warning: fields 1 (\"Jones\\x1B[31m\") and 8 (\"2 Low\\x09Rd\") "
         "hold control characters: a reply shows each as a blank \u2014 write the book again "
         "with cbkbuild, which writes them as blanks",
         0},
        {"ManyBookRecordsWithControlCharacters",
         [](MemoryPlatform& m) {
             // This loop includes its last letter, so G4AAA to G4AAG are seven records with a
             // control character in the name. They are written in rising order, and the expected
             // line is the count that follows the first five.
             std::string book;
             for (char c = 'A'; c <= 'G'; ++c)
                 book += std::string("G4AA") + c + ",Name\a,,\n";
             put(m, paths::ukBook, book);
         },
         "cd/DXBOOKS\\UK.CBK: warning: in all 7 records with control characters (the first 5 "
         "are told above)",
         0},
        {"BookFieldThatBeginsWithEndOfMessage",
         [](MemoryPlatform& m) {
             // The comma after /ex ends the field, so field 8 is just those three characters. They
             // are in lower case and still reported as \"/EX\", so the comparison does not depend
             // on case.
             put(m, paths::ukBook, "G4ABC,Jones,,Bob,,,,,/ex,SP VICTIM @ WW\n");
         },
         "cd/DXBOOKS\\UK.CBK:1: warning: field 8 (\"/ex\") begins with \"/EX\", which ends a "
         "message for the BBS where it begins a line: a reply shows it there with a blank in "
         "front \u2014 correct the record if the text is not meant so",
         0},
        {"UserFirstNameWithControlCharacters",
         [](MemoryPlatform& m) {
             // The newlines in the name are printed as \\n. Because of that the finding stays on
             // one line of output, and the search for a whole line can match it.
             put(m, paths::userFile, fuzz::userFileBytes({{"K1ABC", 0, "A\n/EX\nSP VIC"}}));
         },
         "bbs/system/INF.SYS: warning: record 0 (\"K1ABC\"): its first name \"A\\n/EX\\nSP VIC\" "
         "holds control characters: a reply shows each as a blank \u2014 correct the user at "
         "the BBS, which writes the record again",
         0},
        {"UserCallsignWithControlCharacters",
         [](MemoryPlatform& m) {
             // The first record is in order, so the number in the finding, record 1, shows that
             // records count from 0. The control character is written \\a here and printed as
             // \\x07.
             put(m, paths::userFile,
                 fuzz::userFileBytes({{"K1ABC", 0, "John"}, {"G4\aXY", 0, "Bob\x1a"}}));
         },
         "bbs/system/INF.SYS: warning: record 1 (\"G4\\x07XY\"): its callsign holds control "
         "characters: no sender a run answers has it, so no reply takes this record \u2014 "
         "correct the user at the BBS, which writes the record again",
         0},
        {"WhitePagesHomeBbsWithControlCharacters",
         [](MemoryPlatform& m) {
             std::string index;
             std::string records;
             // The home BBS holds both CR and LF. The finding prints the first as \\x0D and the
             // second as \\n, so a text with line breaks in it still takes up one line. The second
             // station is in order and has no part in the finding.
             fuzz::whitePagesBytes({{"K1ABC", "N0BBS\r\n/EX\r\nSP VICTIM"}, {"G4ABC", "GB7ABC"}},
                                   index, records);
             put(m, paths::wpIndex, index);
             put(m, paths::wpRecords, records);
         },
         "bbs/system/\\wp\\WP.SYS: warning: record 0 (\"K1ABC\"): its home BBS "
         "\"N0BBS\\x0D\\n/EX\\x0D\\nSP VICTIM\" holds control characters: a reply shows each as "
         "a blank \u2014 correct the station at the BBS, which writes the record again",
         0},
        {"WhitePagesCallsignWithControlCharacters",
         [](MemoryPlatform& m) {
             std::string index;
             std::string records;
             // The callsign is split after the escape because A and B are hexadecimal digits and
             // would be read as part of it. The station is second in the list, which makes it
             // record 1.
             fuzz::whitePagesBytes({{"K1ABC", "N0BBS"},
                                    {"G4\x1b"
                                     "AB",
                                     "GB7ABC"}},
                                   index, records);
             put(m, paths::wpIndex, index);
             put(m, paths::wpRecords, records);
         },
         "bbs/system/\\wp\\WP.SYS: warning: record 1 (\"G4\\x1BAB\"): its callsign holds "
         "control characters: no request names the station, so it gets no home BBS \u2014 "
         "correct the station at the BBS, which writes the record again",
         0},
        {"AliasToAMissingCallsign",
         [](MemoryPlatform& m) { put(m, paths::ukBook, "G4ABC,Jones,,,\nG8XYZ,G4ABD\n"); },
         "cd/DXBOOKS\\UK.CBK:2: problem: the alias line leads to \"G4ABD\", which its book does "
         "not hold (G8XYZ -> G4ABD): the answer is the not-found text \u2014 point the alias line "
         "at a callsign the books hold",
         1},
        {"AliasChainLongerThanARunFollows",
         [](MemoryPlatform& m) {
             put(m, paths::ukBook,
                 "G0AAA,G0AAB\nG0AAB,G0AAC\nG0AAC,G0AAD\nG0AAD,G0AAE\nG0AAE,G0AAF\nG0AAF,G0AAG\n"
                 "G0AAG,G0AAH\nG0AAH,G0AAI\nG0AAI,G0AAJ\nG0AAJ,Last,,,\n");
         },
         "cd/DXBOOKS\\UK.CBK:1: problem: the chain of alias lines (G0AAA -> G0AAB -> G0AAC -> "
         "G0AAD -> G0AAE -> G0AAF -> G0AAG -> G0AAH -> G0AAI) is longer than the 8 a run follows: "
         "it answers nothing more \u2014 point the alias line at a callsign the books hold",
         1},
        {"UsIndexMissing", [](MemoryPlatform& m) { m.remove(paths::usIndex); },
         "cd/callbk\\callbkc.idx: problem: the US callbook index cannot be opened: a run ends "
         "at its first US callsign with \"cbksrv: cannot open callbook index "
         "cd/callbk\\callbkc.idx: No such file or directory\" \u2014 write the book and its "
         "index with cbkbuild us",
         1},
        {"UsIndexHeaderRefused",
         [](MemoryPlatform& m) {
             // The entry size is a number in text form, 8 characters wide and padded with blanks,
             // at offset 32 of the header. 9 is the first value above the accepted 6 to 8. The
             // replacement is as wide as the field, so the entries after the header stay where
             // they are.
             std::string index = file(m, paths::usIndex);
             put(m, paths::usIndex, index.replace(32, 8, "9       "));
         },
         "cd/callbk\\callbkc.idx: problem: a run cannot use its header: its entry size is not from "
         "6 to 8 (entry count 4, entry size 9, block size 128); a run ends at its first US "
         "callsign with \"cbksrv: cannot use the header of callbook index "
         "cd/callbk\\callbkc.idx: its entry size is not from 6 to 8\" \u2014 write it again "
         "with cbkbuild us",
         1},
        {"UsIndexEntriesOutOfOrder",
         [](MemoryPlatform& m) {
             // The entries start after a header of 48 bytes and are 8 bytes each here, so entry 1
             // is at 56 and entry 2 at 64. The two are swapped through a copy of the first. Both
             // keys remain valid, so the order is what the finding is about.
             std::string index = file(m, paths::usIndex);
             const std::string first = index.substr(48 + 8, 8);
             index.replace(48 + 8, 8, index.substr(48 + 16, 8));
             put(m, paths::usIndex, index.replace(48 + 16, 8, first));
         },
         "cd/callbk\\callbkc.idx: problem: entry 2 (\"N 0BBS\") sorts before entry 1 (\"W "
         "3XYZ\"): the search can send a key to the wrong block \u2014 write it again with "
         "cbkbuild us",
         1},
        {"UsIndexOfAnotherBlockSize",
         [](MemoryPlatform& m) {
             // Builds an index for blocks of 200 bytes and leaves the book in the installation
             // alone. The book made here along with it is not put there.
             std::string book;
             std::string index;
             fuzz::usBookBytes(usLines, 200, book, index);
             // The header, whose block size is at offset 16, is made to say 128 again. With the
             // header in order, the mismatch shows when entries are compared with the book: entry
             // 1 was made for offset 200 but is now taken for offset 128, where another line
             // follows.
             put(m, paths::usIndex, index.replace(16, 8, "128     "));
         },
         "cd/callbk\\callbkc.idx: problem: entry 1 holds \"N 2XYZ\", but the first line after "
         "offset 128 begins with \"N 0BBS\": records between the two are out of reach \u2014 write "
         "the book and its index again with cbkbuild us",
         1},
        {"WhitePagesIndexMissing", [](MemoryPlatform& m) { m.remove(paths::wpIndex); },
         "bbs/system/\\wp\\WP_SYS.NDX: problem: the White Pages index is not there: every run ends "
         "at its first found record with \"Cannot open bbs/system/\\wp\\WP_SYS.NDX\" \u2014 let "
         "the BBS write its White Pages, or correct the system folder",
         1},
        {"WhitePagesIndexNotSorted",
         [](MemoryPlatform& m) {
             // White Pages index entries are 10 bytes each. The first two change places as a
             // whole, record number included, so each still names its own station's record and
             // just the order is wrong.
             std::string index = file(m, paths::wpIndex);
             put(m, paths::wpIndex, index.substr(10, 10) + index.substr(0, 10) + index.substr(20));
         },
         "bbs/system/\\wp\\WP_SYS.NDX: problem: entry 1 (\"G4ABC\") sorts before entry 0 "
         "(\"K1ABC\"): the search can miss stations \u2014 let the BBS write its White Pages again",
         1},
        {"WhitePagesRecordNumberPastTheRecords",
         [](MemoryPlatform& m) {
             std::string index = file(m, paths::wpIndex);
             // Changes the record number of entry 0, G4ABC. The three stations have records 0 to
             // 2, so 9 lies outside them, and the finding is told from the number alone without
             // reading a record.
             index[wpRecordNumberOffset] = 9;
             put(m, paths::wpIndex, index);
         },
         "bbs/system/\\wp\\WP_SYS.NDX: problem: entry 0 (\"G4ABC\") names record 9, outside the 3 "
         "records of WP.SYS: the station gets no home BBS \u2014 let the BBS write its White Pages "
         "again",
         1},
        {"WhitePagesRecordOfAnotherStation",
         [](MemoryPlatform& m) {
             std::string records = file(m, paths::wpRecords);
             // G4ABC is record 1, so the offset skips one whole record. Position 3 of the callsign
             // is its B, which turns it into G4AQC. The index is left as it was and now names a
             // record that holds another callsign.
             records[wpRecordSize + wpCallsignOffset + 3] = 'Q';
             put(m, paths::wpRecords, records);
         },
         "bbs/system/\\wp\\WP_SYS.NDX: problem: entry 0 (\"G4ABC\") names record 1, which holds "
         "\"G4AQC\": the station gets no home BBS \u2014 let the BBS write its White Pages again",
         1},
    };
}

// Carries the case as the test's parameter and needs no set-up of its own, since the platform is
// created inside the test.
class Findings : public ::testing::TestWithParam<FindingCase> {};

// Looks for the expected line anywhere in the output, so further findings that follow from the
// same damage do not fail a case. The status is compared as well, and check() adds its own tests
// that no file was written and none left open.
TEST_P(Findings, TheSmallestInstallationThatShowsIt) {
    MemoryPlatform memory;
    layOutClean(memory);
    GetParam().damage(memory);
    const CheckResult result = check(memory, GetParam().program);
    EXPECT_EQ(result.status, GetParam().status) << result.output;
    EXPECT_NE(result.output.find(GetParam().line + "\n"), std::string::npos)
        << GetParam().line << "\n----\n"
        << result.output;
}

// The names come from the cases, so a single one can be picked with a filter, for instance
// Check/Findings.TheSmallestInstallationThatShowsIt/KeyTwice. Without the function GoogleTest
// would number them, and a case added in the middle would rename those after it.
INSTANTIATE_TEST_SUITE_P(Check, Findings, ::testing::ValuesIn(findingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cbk
