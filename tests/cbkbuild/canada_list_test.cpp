/*
 * Follows Canada's amateur list from its bytes to the finished book. Some tests give
 * readCanadaList a list held in memory and look at what it returns: record lines in list order
 * with their line numbers, problems and counts, or a failure. Others run the whole DX command on
 * files, where the records are also sorted and a repeated call sign is left out. Both levels share
 * one sample list and one expected book, so a changed row has to be followed through both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cbkbuild/canada_list.h"
#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/command_run.h"
#include "cbkbuild/uls_dump.h"
#include "support/temp_folder.h"

namespace cbkbuild::testing {
namespace {

using cbk::testing::TempFolder;

// Names 18 fields, the number that the short row's problem quotes. It has to be defined before the
// sample list, which is built from it during static initialisation.
const std::string header =
    "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;qual_c;"
    "qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;club_postal_code"
    "\r\n";

// A list in the regulator's own form: UTF-8, CR LF, the header, then the rows.
const std::string list =
    header +
    "VE2GAG;Fran\xc3\xa7ois;Gagn\xc3\xa9;12 rue Sainte-Th\xc3\xa9r\xc3\xa8se;Montr\xc3\xa9"
    "al;QC;"
    "H2X 1Y4;A;;C;D;;;;;;;\r\n"
    "VA3ABC;Ann;Lee;1 Elm St;Toronto;ON;M5V 2T6;A;;;;E;;;;;;\r\n"
    "VE3RAC;John;Trustee;9 Oak Ave;Ottawa;ON;K1A 0A1;A;;;D;;Radio Amateurs;of Canada;720 Belfast "
    "Rd;Ottawa;ON;K1G 0Z5\r\n"
    "VE7XY;Bo;Chan;2 Pine Rd;Victoria;BC;V8W 1A1;A;B;;;;;;;;;\r\n"
    "VE1ABCD;Too;Long;1 St;Halifax;NS;B3H 1A1;A;;;;;;;;;;\r\n"
    "K1ABC;Not;Canadian;1 St;Boston;MA;02101;A;;;;;;;;;;\r\n"
    "VE2-X;Bad;Sign;1 St;Laval;QC;H7A 1A1;A;;;;;;;;;;\r\n"
    "VA3ABC;Ann;Again;3 Elm St;Toronto;ON;M5V 2T6;A;;;;;;;;;;\r\n"
    "VE9ZZ;Short;Row;1 St\r\n";

// In call sign order, as the book has it, not in list order. VE3RAC has club fields, so the two
// club names joined by a blank, the club's address and CLUB stand in place of the person's name,
// address and class. The second VA3ABC row has no line here.
const std::vector<std::string> expectedBook = {
    "VA3ABC,Lee,,Ann,,,,,1 Elm St,Toronto,ON,M5V 2T6,HONS,,",
    "VE2GAG,Gagne,,Francois,,,,,12 rue Sainte-Therese,Montreal,QC,H2X 1Y4,ADV+CW,,",
    "VE3RAC,,,Radio Amateurs of Canada,,,,,720 Belfast Rd,Ottawa,ON,K1G 0Z5,CLUB,,",
    "VE7XY,Chan,,Bo,,,,,2 Pine Rd,Victoria,BC,V8W 1A1,BAS+CW,,",
};

std::string bookText() {
    std::string text;
    for (const std::string& line : expectedBook)
        text += line + "\n";
    return text;
}

CommandResult runCanada(const std::vector<std::string>& words) {
    std::vector<std::string> all = {"--book", "canada"};
    all.insert(all.end(), words.begin(), words.end());
    return runCommand(runDxCommand, all);
}

CanadaResult readList(const std::string& bytes, Charset charset = Charset::ascii) {
    SourceInput input{"amateur_delim.txt", std::make_unique<MemorySourceFile>(bytes, 5)};
    return readCanadaList(input, charset);
}

TEST(CanadaList, RowsBecomeRecordsWithClubsClassesAndAccentsFolded) {
    const CanadaResult result = readList(list);
    ASSERT_EQ(result.failure.why(), "");
    std::vector<std::string> problems;
    for (const CanadaProblem& p : result.problems)
        problems.push_back(std::to_string(p.line) + ": " + p.message);
    EXPECT_EQ(problems,
              (std::vector<std::string>{
                  "6: call sign \"VE1ABCD\" is not one the CANADA book can hold (V, then at most "
                  "5 letters and digits): left out",
                  "7: call sign \"K1ABC\" is not one the CANADA book can hold (V, then at most 5 "
                  "letters and digits): left out",
                  "8: call sign \"VE2-X\" is not one the CANADA book can hold (V, then at most 5 "
                  "letters and digits): left out",
                  "10: the header names 18 fields, this line has 4: left out",
              }));
    // The duplicate is the book writer's to leave out; the reader hands on both, in order.
    ASSERT_EQ(result.records.lines.size(), 5u);
    // The reader keeps list order, so its first record is VE2GAG, which comes second in the sorted
    // book.
    EXPECT_EQ(result.records.lines[0], expectedBook[1]);
    EXPECT_EQ(result.records.lines[2], expectedBook[2]);
    EXPECT_EQ(result.records.numbers, (std::vector<std::size_t>{2, 3, 4, 5, 9}));
    EXPECT_EQ(result.summary.rows, 9u);
    EXPECT_EQ(result.summary.kept, 5u);
    EXPECT_EQ(result.summary.clubs, 1u);
    EXPECT_EQ(result.summary.notCanadaCallsign, 3u);
    EXPECT_EQ(result.summary.malformedRows, 1u);
}

TEST(CanadaList, Utf8KeepsTheLettersAndLatin1ConvertsThem) {
    EXPECT_EQ(readList(list, Charset::utf8).records.lines[0],
              "VE2GAG,Gagn\xc3\xa9,,Fran\xc3\xa7ois,,,,,12 rue Sainte-Th\xc3\xa9r\xc3\xa8se,"
              "Montr\xc3\xa9"
              "al,QC,H2X 1Y4,ADV+CW,,");
    // The two bytes C3 A9 of é become the single byte E9. The literal is split after it because
    // the a of "al" would otherwise be read as another digit of the hex escape.
    EXPECT_EQ(readList(list, Charset::latin1).records.lines[0],
              "VE2GAG,Gagn\xe9,,Fran\xe7ois,,,,,12 rue Sainte-Th\xe9r\xe8se,Montr\xe9"
              "al,QC,H2X 1Y4,ADV+CW,,");
}

TEST(CanadaList, FieldsAreFoundByTheHeaderInAnyOrder) {
    // Differs from the sample in several ways at once: a byte order mark, other letter case in the
    // names, surname first, an unknown last field, LF line ends and a call sign in small letters.
    // The record must still equal the one from the sample list.
    const std::string reordered =
        "\xef\xbb\xbfSurname;CALLSIGN;first_name;address_line;city;prov_cd;postal_code;qual_a;"
        "qual_b;qual_c;qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;"
        "club_postal_code;extra\n"
        "Lee;va3abc;Ann;1 Elm St;Toronto;ON;M5V 2T6;A;;;;E;;;;;;;x\n";
    const CanadaResult result = readList(reordered);
    ASSERT_EQ(result.failure.why(), "");
    EXPECT_EQ(result.records.lines, std::vector<std::string>{expectedBook[0]});
}

TEST(CanadaList, HeaderWithoutAFieldReadStopsTheRead) {
    std::string bad = list;
    // Renames the first prov_cd, the 7 characters of the person's province. club_prov_cd further
    // on stays and must not be taken for it.
    bad.replace(bad.find("prov_cd"), 7, "province");
    EXPECT_EQ(readList(bad).failure.why(),
              "amateur_delim.txt:1: the header line has no field prov_cd (is this Canada's "
              "amateur list amateur_delim.txt?)");
    EXPECT_EQ(readList("").failure.why(), "amateur_delim.txt is empty: no header line");
}

TEST(CanadaList, ClassWordsOfTheQualifications) {
    const struct {
        const char* qualifications;
        const char* word;
    } cases[] = {
        {"", ""},          {"A", "BASIC"}, {"AB", "BAS+CW"},   {"AC", "BAS+CW"}, {"AE", "HONS"},
        {"ACE", "HON+CW"}, {"AD", "ADV"},  {"ABCD", "ADV+CW"}, {"ADE", "ADV"},   {"B", "CW"},
    };
    // Either B or C adds the CW part. D decides over E, so ADE gives ADV, while E without D
    // counts: AE gives HONS.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qualifications);
        EXPECT_EQ(canadaClassWord(c.qualifications), c.word);
    }
}

TEST(CanadaList, PlainAndZippedListGiveTheSameBookAndDuplicatesAreReported) {
    TempFolder files;
    files.write("amateur_delim.txt", list);
    const CommandResult plain = runCanada(
        {"--ised", (files / "amateur_delim.txt").string(), "--root", (files / "plain").string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(files.read("plain/DXBOOKS/CANADA.CBK"), bookText());
    const std::string file = (files / "amateur_delim.txt").string();
    EXPECT_NE(plain.err.find("cbkbuild: " + file + ":9: same key as line 3: left out\n"),
              std::string::npos)
        << plain.err;
    EXPECT_NE(plain.err.find("cbkbuild: " + file + ":6: call sign \"VE1ABCD\""), std::string::npos);
    // The duplicate still counts as kept, since the reader passed it on: 5 here, though the book
    // has 4 lines.
    EXPECT_NE(plain.out.find("cbkbuild: read " + file +
                             ": 9 rows, 5 kept (1 club); left out: 3 with a call sign the "
                             "CANADA book cannot hold; 1 not in the list's form\n"),
              std::string::npos)
        << plain.out;

    // Placed after the plain list's checks, so that those run in a build without zip input too.
    SKIP_WITHOUT_ZIP_INPUT();
    writeZip((files / "amateur_delim.zip").string(), {{"amateur_delim.txt", list}});
    const CommandResult zipped = runCanada(
        {"--ised", (files / "amateur_delim.zip").string(), "--root", (files / "zipped").string()});
    ASSERT_EQ(zipped.status, 0) << zipped.err;
    EXPECT_EQ(files.read("zipped/DXBOOKS/CANADA.CBK"), bookText());
    EXPECT_NE(zipped.err.find(":amateur_delim.txt:9: same key as line 3: left out\n"),
              std::string::npos)
        << zipped.err;
}

TEST(CanadaList, FailuresWriteNothing) {
    TempFolder files;
    // The runs below all aim at this root, so one look at the book at the end covers every
    // failure.
    files.write("cd/DXBOOKS/CANADA.CBK", "the book in use\n");
    files.write("wrong.txt", "callsign;name\r\nVE3AAA;Ann\r\n");
    const CommandResult wrong =
        runCanada({"--ised", (files / "wrong.txt").string(), "--root", (files / "cd").string()});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "cbkbuild: " + (files / "wrong.txt").string() +
                             ":1: the header line has no field first_name (is this Canada's "
                             "amateur list amateur_delim.txt?); nothing written\n");
    const CommandResult missing =
        runCanada({"--ised", (files / "none.txt").string(), "--root", (files / "cd").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "cbkbuild: no such file: " + (files / "none.txt").string() + "\n");
    // A condition and not a skip, because the check of the untouched book below must run either
    // way.
    if (zipInputBuilt) {
        writeZip((files / "other.zip").string(), {{"readme.txt", "x"}});
        const CommandResult empty = runCanada(
            {"--ised", (files / "other.zip").string(), "--root", (files / "cd").string()});
        EXPECT_EQ(empty.status, 1);
        EXPECT_EQ(empty.err, "cbkbuild: " + (files / "other.zip").string() +
                                 " holds no amateur_delim.txt (Canada's amateur list "
                                 "amateur_delim.txt is needed)\n");
    }
    EXPECT_EQ(files.read("cd/DXBOOKS/CANADA.CBK"), "the book in use\n");
}

}  // namespace
}  // namespace cbkbuild::testing
