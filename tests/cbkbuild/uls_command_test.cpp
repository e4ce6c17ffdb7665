/*
 * Builds the US callbook from made-up licence dumps through the whole command and compares the
 * exit status, both output streams and the files written. The tests make rows with dumpTexts(),
 * put them in a temp folder or a zip, run the command in this process and read the book back from
 * the root it was given; the last test starts the built program instead. Messages name a file and
 * a line, so the order of the licences in a test decides the numbers it expects.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cbkbuild/command_run.h"
#include "cbkbuild/uls_command.h"
#include "cbkbuild/uls_dump.h"
#include "support/installation.h"
#include "support/temp_folder.h"

namespace cbkbuild::testing {
namespace {

using cbk::testing::readFile;
using cbk::testing::TempFolder;

using CommandRun = CommandResult;

// The qualified name reaches the two-argument runCommand of cbkbuild::testing, where a plain name
// would stop at this function first. The words are the arguments alone, without the program or its
// "us" command, unlike those given to runProgram in the last test.
CommandRun runCommand(const std::vector<std::string>& words) {
    return testing::runCommand(runUsFromDump, words);
}

class UlsCommand : public ::testing::Test {
  protected:
    // Writes the bytes as given, so a test can change or add rows in the texts before they reach
    // the disk. The folder is relative to the temp folder, as are the names passed to build() and
    // book().
    void writeDump(const DumpTexts& texts, const std::string& folder = "dump") {
        files.write(folder + "/EN.dat", texts.entities);
        files.write(folder + "/AM.dat", texts.amateurs);
        files.write(folder + "/HD.dat", texts.headers);
    }

    // Into a plain folder: a missing ROOT would be made a link to a tree named by the time.
    CommandRun build(const std::string& source, const std::string& root = "root") {
        std::filesystem::create_directories(files / root);
        return runCommand({"--uls", (files / source).string(), "--root", (files / root).string()});
    }

    std::string book(const std::string& root = "root") const {
        return files.read(root + "/CALLBK/CALLBKC.DAT");
    }

    // gtest makes a new fixture object for each test, so no test finds the dump or the book of
    // another.
    TempFolder files;
};

TEST_F(UlsCommand, ZipAndFolderGiveTheSameBookAndIndex) {
    // Has to stand in the test body itself: GTEST_SKIP returns from the function it is written in.
    SKIP_WITHOUT_ZIP_INPUT();
    DumpLicence former = licence("11", "N4NEW");
    former.previousCall = "KK4OLD";
    const DumpTexts texts = dumpTexts({licence("10", "W4ABC"), former, licence("12", "AB4C")});
    writeDump(texts);
    // The dump's zip as downloaded may hold its files in a folder, in either case.
    writeZip((files / "l_amat.zip").string(), {{"counts", "3\n"},
                                               {"l_amat/en.dat", texts.entities},
                                               {"l_amat/AM.DAT", texts.amateurs},
                                               {"l_amat/HD.dat", texts.headers}});
    ASSERT_EQ(build("dump", "fromFolder").status, 0);
    ASSERT_EQ(build("l_amat.zip", "fromZip").status, 0);
    // Suffixes decide the order: ABC, C, NEW, OLD. The fourth line is the alias that leads from
    // the previous call sign to the licence of N4NEW. 05/01/2020 is day 31+29+31+30+1 = 122 of a
    // leap year, and 05/01/2030 is day 121.
    EXPECT_EQ(book("fromFolder"),
              "W 4ABC,Lee,,Ann,,,20122,30121,1 Elm St,Oakton,VA,22124,GEN,,\n"
              "AB4C  ,Lee,,Ann,,,20122,30121,1 Elm St,Oakton,VA,22124,GEN,,\n"
              "N 4NEW,Lee,,Ann,,,20122,30121,1 Elm St,Oakton,VA,22124,GEN,KK4OLD,\n"
              "KK4OLD,N4NEW\n");
    EXPECT_EQ(book("fromZip"), book("fromFolder"));
    EXPECT_EQ(files.read("fromZip/CALLBK/callbkc.idx"),
              files.read("fromFolder/CALLBK/callbkc.idx"));
    // Two empty indexes would be equal as well, so the comparison above needs this check.
    EXPECT_FALSE(files.read("fromZip/CALLBK/callbkc.idx").empty());
}

TEST_F(UlsCommand, SummarySaysWhatWasKeptAndWhyTheRestWasLeftOut) {
    DumpLicence expired = licence("2", "K1EXP");
    expired.status = "E";
    DumpLicence noHeader = licence("3", "K1NOH");
    noHeader.withHeader = false;
    DumpLicence noAmateur = licence("4", "K1NOA");
    noAmateur.withAmateur = false;
    DumpLicence renamed = licence("6", "K1NEW");
    renamed.previousCall = "K1ABC";
    DumpLicence aliased = licence("7", "W1NEW");
    aliased.previousCall = "W1OLD";
    // Licences 1, 4, 6 and 7 are kept. K1NEW's previous call sign is held by licence 1 and gets no
    // alias, W1OLD is free and gets one, and licence 8 repeats the call sign of licence 1.
    DumpTexts texts = dumpTexts({licence("1", "K1ABC"), expired, noHeader, noAmateur,
                                 licence("5", "K1ABCD"), renamed, aliased, licence("8", "K1ABC")});
    texts.amateurs += "AM|9\r\n";
    writeDump(texts);
    const CommandRun run = build("dump");
    EXPECT_EQ(run.status, 0);
    const std::string dump = (files / "dump").string();
    // The problems of HD, then EN, then AM, each by line.
    EXPECT_EQ(run.err, "cbkbuild: " + dump +
                           "/EN.dat:3: no HD row for call sign \"K1NOH\": left out\n"
                           "cbkbuild: " +
                           dump +
                           "/EN.dat:4: no AM row for call sign K1NOA: kept without operator "
                           "class and previous call sign\n"
                           "cbkbuild: " +
                           dump +
                           "/EN.dat:5: call sign \"K1ABCD\" is not one the US callbook can "
                           "hold: left out\n"
                           "cbkbuild: " +
                           dump +
                           "/EN.dat:8: call sign K1ABC again (first at line 1): left out\n"
                           "cbkbuild: " +
                           dump +
                           "/AM.dat:8: an AM row has at least 17 fields, this one 2: left out\n");
    // The numbers have to add up: 4 kept and 4 left out make the 8 EN rows, and 4 licences with 1
    // alias make the 5 records. The malformed AM row is counted apart, since it is no licence.
    EXPECT_EQ(
        run.out,
        "cbkbuild: read " + dump +
            ": 8 EN, 8 AM and 7 HD rows\n"
            "cbkbuild: 4 licences kept; left out: 1 not active (status E 1), 1 without an HD row, "
            "1 with a call sign the callbook cannot hold, 1 with a call sign already taken\n"
            "cbkbuild: 1 row not in the dump's form, left out\n"
            "cbkbuild: 1 licence kept without operator class (no AM row)\n"
            "cbkbuild: 1 alias made for previous call signs; none for 1 held by an active licence "
            "now\n"
            "cbkbuild: 5 records read, 5 written to " +
            (files / "root/CALLBK/CALLBKC.DAT").string() +
            ", 0 duplicates left out\n"
            "cbkbuild: index " +
            (files / "root/CALLBK/callbkc.idx").string() + ": 1 entries, block size 511\n");
}

// One source the command must refuse. prepare fills a fresh folder, source is the path under it
// that goes to --uls, and FOLDER in message stands for that folder, whose path is known only when
// the test runs.
struct FailureCase {
    const char* name;
    bool needsZipInput;
    std::function<void(TempFolder&)> prepare;
    std::string source;
    std::string message;  // after "cbkbuild: " and the folder's path
};

TEST_F(UlsCommand, SummaryCountsJoinedRowsStrayBarsAndContactRows) {
    DumpLicence split = licence("1", "K1ABC");
    split.street = "1 Elm St\r\nApt 2";
    DumpLicence stray = licence("2", "W1AW");
    stray.city = "Oak|ton";
    DumpLicence contact = licence("3", "N1CL");
    contact.entityType = "CL";
    DumpLicence accented = licence("4", "K1ACC");
    accented.lastName = "Gagn\xc3\xa9";
    writeDump(dumpTexts({split, stray, contact, accented}));
    // Called directly because build() passes no --charset. With utf-8 the two bytes of the
    // accented letter must reach the book unchanged.
    const CommandRun run = runCommand({"--uls", (files / "dump").string(), "--root",
                                       (files / "root").string(), "--charset", "utf-8"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string dump = (files / "dump").string();
    EXPECT_EQ(run.err, "cbkbuild: " + dump +
                           "/EN.dat:3: an EN row has 30 fields, this one 31 (a \"|\" inside a "
                           "field?), call sign \"W1AW\": left out\n");
    // The three lines are looked for as one run of text, so their order and closeness count, while
    // the rest of the summary is left to the test above.
    EXPECT_NE(run.out.find("cbkbuild: " + dump +
                           "/EN.dat: 1 row that ran over more than one line joined (the first "
                           "at line 1)\n"
                           "cbkbuild: 1 row with more fields than the layout left out (a \"|\" "
                           "inside a field)\n"
                           "cbkbuild: 1 licence kept from a licensee-contact row (no licensee "
                           "row)\n"),
              std::string::npos)
        << run.out;
    // In the book's order: suffix first.
    EXPECT_EQ(book(),
              "K 1ABC,Lee,,Ann,,,20122,30121,1 Elm St Apt 2,Oakton,VA,22124,GEN,,\n"
              "K 1ACC,Gagn\xc3\xa9,,Ann,,,20122,30121,1 Elm St,Oakton,VA,22124,GEN,,\n"
              "N 1CL ,Lee,,Ann,,,20122,30121,1 Elm St,Oakton,VA,22124,GEN,,\n");
}

TEST_F(UlsCommand, BadInputEndsWithAnErrorAndLeavesTheBookInPlace) {
    const DumpTexts good = dumpTexts({licence("1", "K1ABC")});
    DumpLicence expired = licence("1", "K1ABC");
    expired.status = "E";
    const FailureCase cases[] = {
        {"no such source", false, [](TempFolder&) {}, "nothing",
         "no such file or folder: FOLDER/nothing"},
        {"a file missing", false,
         [&](TempFolder& f) {
             f.write("dump/EN.dat", good.entities);
             // The lower-case name is accepted as AM.dat, so the message names HD.dat alone as
             // missing.
             f.write("dump/am.dat", good.amateurs);
         },
         "dump", "FOLDER/dump holds no HD.dat (the dump's EN.dat, AM.dat and HD.dat are needed)"},
        {"a zip without a file", true,
         [&](TempFolder& f) {
             writeZip((f / "dump.zip").string(),
                      {{"EN.dat", good.entities}, {"HD.dat", good.headers}});
         },
         "dump.zip",
         "FOLDER/dump.zip holds no AM.dat (the dump's EN.dat, AM.dat and HD.dat are needed)"},
        {"not a zip", true, [](TempFolder& f) { f.write("dump.zip", "EN|1|||K1ABC\n"); },
         "dump.zip", "cannot open the zip FOLDER/dump.zip: Not a zip archive"},
        {"a zip given to a cbkbuild built without zip support", false,
         [&](TempFolder& f) {
             // The table has the same rows in either kind of build. With zip support this case
             // writes nothing and repeats the missing source; without it, the file has to exist so
             // that the refusal is about zip support and not about a missing path.
             if (!zipInputBuilt) f.write("dump.zip", "PK\x03\x04");
         },
         zipInputBuilt ? "nothing" : "dump.zip",
         zipInputBuilt ? "no such file or folder: FOLDER/nothing"
                       : "this cbkbuild was built without zip support: unpack FOLDER/dump.zip "
                         "and pass what it holds, or install libzip's development package "
                         "(libzip-dev) and rebuild cbkbuild"},
        {"no active licence", false,
         [&](TempFolder& f) {
             const DumpTexts texts = dumpTexts({expired});
             for (const auto& [name, bytes] : dumpFolderFiles(texts))
                 f.write(name, bytes);
         },
         "dump", "no active licence in FOLDER/dump; nothing written"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsZipInput && !zipInputBuilt) continue;
        // A folder for each case, so that files left by one case cannot complete the dump of the
        // next.
        TempFolder folder;
        c.prepare(folder);
        // Stands for a book from an earlier build. It must survive the failure byte for byte, and
        // no index may appear beside it.
        folder.write("root/CALLBK/CALLBKC.DAT", "the book in use\n");
        const CommandRun run = runCommand(
            {"--uls", (folder / c.source).string(), "--root", (folder / "root").string()});
        std::string message = c.message;
        // Replaces the first FOLDER, six letters long. A message without that word would make find
        // return npos and replace throw, so each case's message must hold it.
        message.replace(message.find("FOLDER"), 6, folder.path().string());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "cbkbuild: " + message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(folder.read("root/CALLBK/CALLBKC.DAT"), "the book in use\n");
        EXPECT_FALSE(folder.exists("root/CALLBK/callbkc.idx"));
    }
}

TEST_F(UlsCommand, MissingArgumentsShowTheUsage) {
    // One case lacks --root, one lacks --uls, and one has a word too many. Wrong usage ends with
    // status 2, while a bad source ends with 1.
    for (const auto& words :
         {std::vector<std::string>{"--uls", "dump"}, std::vector<std::string>{"--root", "root"},
          std::vector<std::string>{"--uls", "dump", "--root", "root", "more"}}) {
        const CommandRun run = runCommand(words);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, usDumpHelp);
    }
}

TEST_F(UlsCommand, TheProgramTakesTheDumpThroughItsUsCommand) {
    writeDump(dumpTexts({licence("1", "K1ABC")}, "\n"));
    const std::string program = CBKBUILD_BINARY;
    // The list is the program's whole argument vector, so it begins with the program's own name,
    // followed by the "us" command that the in-process tests leave out.
    const auto built = cbk::testing::runProgram(
        program,
        {program, "us", "--uls", (files / "dump").string(), "--root", (files / "root").string()},
        files.path().string());
    EXPECT_EQ(built.exitStatus, 0) << built.diagnostics;
    EXPECT_EQ(book(), "K 1ABC,Lee,,Ann,,,20122,30121,1 Elm St,Oakton,VA,22124,GEN,,\n");

    const auto help =
        cbk::testing::runProgram(program, {program, "us", "--help"}, files.path().string());
    EXPECT_EQ(help.exitStatus, 0);
    // Help that was asked for is printed with status 0, unlike the same text shown for missing
    // arguments.
    EXPECT_NE(help.console.find(usDumpHelp), std::string::npos);
}

}  // namespace
}  // namespace cbkbuild::testing
