/*
 * Feeds values with control characters to the builds of the US, Canada and DX books, of INF.SYS
 * and of the white pages, and checks that a blank stands for each in the file written and that the
 * field is reported. Tables describe the runs: laidOut writes a case's input into a fresh folder
 * and puts that folder's path into the command's words, the command runs, and its status, written
 * file and error text are compared. One test repeats the book sources in each charset; another
 * goes past the number of fields reported one by one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/command_run.h"
#include "cbkbuild/uls_dump.h"
#include "support/installation.h"
#include "support/temp_folder.h"
#include "support/white_pages_fixture.h"

namespace cbkbuild::testing {
namespace {

using cbk::testing::TempFolder;

using InputFiles = std::vector<std::pair<std::string, std::string>>;

// Writes a case's input files into `folder` and gives its words with "@" as the folder's path.
std::vector<std::string> laidOut(TempFolder& folder, const InputFiles& files,
                                 const std::vector<std::string>& words) {
    for (const auto& [name, bytes] : files)
        folder.write(name, bytes);
    const std::string at = folder.path().string();
    std::vector<std::string> laid;
    // Takes a copy of each word, so the case's own list keeps its "@" and can be laid out again in
    // another folder, as the charset test does. Just a leading "@" is replaced: "@/dump" becomes
    // the folder's path followed by "/dump".
    for (std::string word : words) {
        if (word.starts_with("@")) word.replace(0, 1, at);
        laid.push_back(word);
    }
    return laid;
}

// The BBS reads a line break, an ESC or a byte 26 in a reply as its own traffic: whatever the
// source, a field that holds control characters is written with a blank for each and told.
struct SourceCase {
    // Becomes part of the test's name through the instantiation, so it must be unique and hold no
    // blanks or punctuation.
    const char* name;
    int (*command)(Arguments);
    InputFiles files;                // written into the folder
    std::vector<std::string> words;  // "@" stands for the folder
    std::string written;             // the file written, in the folder
    std::string bytes;               // its bytes
    std::vector<std::string> told;   // on stderr, after "@/"
    // Counts fields, not characters: the home BBS with a CR and a byte 26 side by side gets two
    // blanks but counts once.
    std::size_t count;               // the count in the summary
};

// The dump's sample licence, with control characters in four of its text fields.
DumpLicence controlLicence() {
    DumpLicence l = licence("10", "K1ABC");
    l.firstName = "ANN\a";
    l.lastName = "LEE";
    // The CR would put "SP VICTIM @ WW" at the start of a line of its own if it reached a reply.
    l.street = "/EX\rSP VICTIM @ WW";
    l.city = "OAKTON\x1b[2J";
    l.previousClass = "\tT";
    return l;
}

const std::string canadaHeader =
    "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;qual_c;"
    "qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;club_postal_code"
    "\r\n";

// Each case gives the input, the words and the exact bytes expected. Fields of record lines are
// numbered from 0, the call sign, so Jones is field 1, Bob field 3 and the street field 8. A
// trailing blank stays in record lines ("Bob ") but is gone from the dump and Canada's list
// ("ANN", "Ann"). In the user list a control within a call sign is reported under the cleaned
// sign, "G4 XY", so the message itself does not pass the control on.
std::vector<SourceCase> sourceCases() {
    const DumpTexts dump = dumpTexts({controlLicence()});
    return {
        {"UsFromTheLicenceDump",
         runUsCommand,
         dumpFolderFiles(dump),
         {"--uls", "@/dump", "--root", "@/cd"},
         "cd/CALLBK/CALLBKC.DAT",
         "K 1ABC,LEE,,ANN,,,20122,30121,/EX SP VICTIM @ WW,OAKTON [2J,VA,22124,GEN,,TECH\n",
         {"dump/EN.dat:1: field 9 (first name) of K1ABC",
          "dump/EN.dat:1: field 16 (street) of K1ABC", "dump/EN.dat:1: field 17 (city) of K1ABC",
          "dump/AM.dat:1: field 17 (previous operator class) of K1ABC"},
         4},
        {"CanadaFromItsList",
         runDxCommand,
         {{"amateur_delim.txt", canadaHeader +
                                    "VE3ABC;Ann\x1b;Lee;1 Elm\tSt;Toronto;ON;M5V 2T6;A;;;;;"
                                    ";;;;;\r\nVE3XYZ;Bo;Chan;2 Pine Rd;Ottawa;ON;K1A "
                                    "0A1;A;;;;;;;;;;\r\n"}},
         {"--book", "canada", "--ised", "@/amateur_delim.txt", "--root", "@/cd"},
         "cd/DXBOOKS/CANADA.CBK",
         "VE3ABC,Lee,,Ann,,,,,1 Elm St,Toronto,ON,M5V 2T6,BASIC,,\n"
         "VE3XYZ,Chan,,Bo,,,,,2 Pine Rd,Ottawa,ON,K1A 0A1,BASIC,,\n",
         {"amateur_delim.txt:2: field first_name of VE3ABC",
          "amateur_delim.txt:2: field address_line of VE3ABC"},
         2},
        {"DxRecordLines",
         runDxCommand,
         {{"uk.txt", "G4ABC,Jones\x1b[31m,,Bob\x1a,,,,,2 Low\rRd,York\r\nG8XYZ,G4ABC\n"}},
         {"--book", "uk", "--records", "@/uk.txt", "--root", "@/cd"},
         "cd/DXBOOKS/UK.CBK",
         "G4ABC,Jones [31m,,Bob ,,,,,2 Low Rd,York\nG8XYZ,G4ABC\n",
         {"uk.txt:1: field 1 of G4ABC", "uk.txt:1: field 3 of G4ABC", "uk.txt:1: field 8 of G4ABC"},
         3},
        {"UsRecordLines",
         runUsCommand,
         {{"us.txt", "K1ABC,Doe,,Jo\x7fhn,,,93045,,1 Elm St\n"}},
         {"--records", "@/us.txt", "--root", "@/cd"},
         "cd/CALLBK/CALLBKC.DAT",
         "K 1ABC,Doe,,Jo hn,,,93045,,1 Elm St\n",
         {"us.txt:1: field 3 of K1ABC"},
         1},
        {"UsersOfInfSys",
         runUsersCommand,
         {{"users.txt", "K1ABC,0,A\x1b[5mnn\nG4\aXY,1,Bob\n"}},
         {"@/users.txt", "--system", "@/system"},
         "system/INF.SYS",
         cbk::testing::userFileBytes({{"K1ABC", 0, "A [5mnn"}, {"G4 XY", 1, "Bob"}}),
         {"users.txt:1: first name of K1ABC", "users.txt:2: callsign of G4 XY"},
         2},
        {"StationsOfTheWhitePages",
         runWhitePagesCommand,
         {{"stations.txt", "K1ABC,W1BBS\r\x1aX\r\nG4XYZ,GB7XYZ\n"}},
         {"@/stations.txt", "--system", "@/system"},
         "system/wp/WP.SYS",
         cbk::testing::wpRecordBytes("K1ABC", "W1BBS  X") +
             cbk::testing::wpRecordBytes("G4XYZ", "GB7XYZ"),
         {"stations.txt:1: home BBS of K1ABC"},
         1},
    };
}

class ControlCharacters : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ControlCharacters, BecomeBlanksAndEachFieldIsTold) {
    const SourceCase& c = GetParam();
    TempFolder folder;
    const std::string at = folder.path().string();
    const CommandResult result = runCommand(c.command, laidOut(folder, c.files, c.words));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(folder.read(c.written), c.bytes);
    std::string told;
    // The whole error text is built and compared, so an extra report, a missing one or another
    // order fails as well.
    for (const std::string& field : c.told)
        told += "cbkbuild: " + at + "/" + field +
                " holds control characters: each written as a blank\n";
    EXPECT_EQ(result.err, told);
    const std::string count = "cbkbuild: " + std::to_string(c.count) +
                              (c.count == 1 ? " field" : " fields") +
                              " with control characters, each written as a blank\n";
    EXPECT_NE(result.out.find(count), std::string::npos) << count << result.out;
}

INSTANTIATE_TEST_SUITE_P(EverySource, ControlCharacters, ::testing::ValuesIn(sourceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The C1 controls U+0080 to U+009F (0x9B is a terminal's CSI) are control characters in the
// charsets that have them, Latin-1 and UTF-8: there each becomes a blank and the field is told,
// from every source. Code page 437 has letters in those bytes (ü is 0x81), and neither it nor
// ASCII has the controls, so these write the character without a likeness ("?") and tell
// nothing. The value holds U+009B as UTF-8, a byte 0x85 that is no UTF-8 (the Latin-1
// character U+0085) and a ü.
TEST(ControlCharacters, C1ControlsAreControlsInTheCharsetsThatHaveThem) {
    // The literal is cut after each escape that a hex digit follows: "\x9b2" in one piece would be
    // read as a single longer escape.
    const std::string value =
        "A\xc2\x9b"
        "2JB\x85"
        "C\xc3\xbc";
    const struct {
        const char* charset;
        std::string written;  // field 3 of the book line
        bool told;
    } charsets[] = {
        {"ascii", "A?2JB?Cu", false},
        {"cp437", "A?2JB?C\x81", false},
        {"latin1", "A 2JB C\xfc", true},
        {"utf-8", "A 2JB C\xc3\xbc", true},
    };
    DumpLicence dumpLicence = licence("10", "K1ABC");
    dumpLicence.firstName = value;
    const DumpTexts dump = dumpTexts({dumpLicence});
    const struct {
        const char* name;
        int (*command)(Arguments);
        InputFiles files;
        std::vector<std::string> words;  // "@" stands for the folder
        std::string written;
        std::string told;  // the field, after "@/"
    } sources[] = {
        {"the licence dump",
         runUsCommand,
         dumpFolderFiles(dump),
         {"--uls", "@/dump", "--root", "@/cd"},
         "cd/CALLBK/CALLBKC.DAT",
         "dump/EN.dat:1: field 9 (first name) of K1ABC"},
        {"Canada's list",
         runDxCommand,
         {{"amateur_delim.txt",
           canadaHeader + "VE3ABC;" + value + ";Lee;1 Elm St;Toronto;ON;M5V 2T6;A;;;;;;;;;;\r\n"}},
         {"--book", "canada", "--ised", "@/amateur_delim.txt", "--root", "@/cd"},
         "cd/DXBOOKS/CANADA.CBK",
         "amateur_delim.txt:2: field first_name of VE3ABC"},
        {"DX record lines",
         runDxCommand,
         {{"uk.txt", "G4ABC,Lee,," + value + ",,,93045,,1 High St,York\n"}},
         {"--book", "uk", "--records", "@/uk.txt", "--root", "@/cd"},
         "cd/DXBOOKS/UK.CBK",
         "uk.txt:1: field 3 of G4ABC"},
        {"US record lines",
         runUsCommand,
         {{"us.txt", "K1ABC,Lee,," + value + ",,,93045,,1 Elm St,Oakton\n"}},
         {"--records", "@/us.txt", "--root", "@/cd"},
         "cd/CALLBK/CALLBKC.DAT",
         "us.txt:1: field 3 of K1ABC"},
    };
    // Four sources in four charsets make 16 runs, each in a fresh folder, so that no run finds the
    // book of another.
    for (const auto& source : sources) {
        for (const auto& charset : charsets) {
            SCOPED_TRACE(std::string(source.name) + " in " + charset.charset);
            TempFolder folder;
            const std::string at = folder.path().string();
            std::vector<std::string> words = laidOut(folder, source.files, source.words);
            words.insert(words.end(), {"--charset", charset.charset});
            const CommandResult result = runCommand(source.command, words);
            ASSERT_EQ(result.status, 0) << result.err;
            const std::string line = folder.read(source.written);
            std::vector<std::string> fields;
            // comma starts at 0 just to enter the loop. When no comma is left, find gives npos,
            // substr takes the rest and the condition ends the loop; the wrapped value of from is
            // not used again. "a,b" gives "a" from 0 to 1, then "b" from 2. The last field keeps
            // the line feed.
            for (std::size_t from = 0, comma = 0; comma != std::string::npos; from = comma + 1) {
                comma = line.find(',', from);
                fields.push_back(line.substr(from, comma - from));
            }
            // Stops here if the line is too short, since fields[3] could otherwise read past the
            // end of the vector.
            ASSERT_GT(fields.size(), 8u) << line;
            EXPECT_EQ(fields[3], charset.written);
            // Where told is set the value holds two controls, U+009B and U+0085, yet one message
            // for the field is expected; in the other charsets the error text must be empty.
            EXPECT_EQ(result.err, charset.told ? "cbkbuild: " + at + "/" + source.told +
                                                     " holds control characters: each written "
                                                     "as a blank\n"
                                               : "");
        }
    }
}

TEST(ControlCharacters, OnlyTheFirstFiftyOfAFileAreToldOneByOne) {
    TempFolder folder;
    std::string lines;
    // The last two letters count in base 26 to give 52 different call signs in rising order: 0 is
    // G4AAA, 26 is G4ABA, 51 is G4ABZ. Repeated signs would be left out and add messages of their
    // own.
    for (int i = 0; i < 52; ++i)
        lines += "G4A" + std::string(1, char('A' + i / 26)) + std::string(1, char('A' + i % 26)) +
                 ",Name\t" + std::to_string(i) + ",,\n";
    folder.write("uk.txt", lines);
    const CommandResult result =
        runCommand(runDxCommand, {"--book", "uk", "--records", (folder / "uk.txt").string(),
                                  "--root", (folder / "cd").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    std::size_t told = 0;
    // Moves on one character after each hit, so that the next search does not find the same one.
    for (std::size_t at = 0;
         (at = result.err.find("holds control characters", at)) != std::string::npos; ++at)
        ++told;
    EXPECT_EQ(told, 50u);
    EXPECT_NE(result.err.find("uk.txt:50: field 1 of G4ABX holds"), std::string::npos);
    EXPECT_NE(result.out.find("cbkbuild: 52 fields with control characters, each written as a "
                              "blank (the first 50 are told above)\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(folder.read("cd/DXBOOKS/UK.CBK").find("G4ABZ,Name 51,,\n"), std::string::npos);
}

}  // namespace
}  // namespace cbkbuild::testing
