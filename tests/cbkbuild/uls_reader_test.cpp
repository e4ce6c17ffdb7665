/*
 * Feeds small dumps held in memory to readUlsDump and compares the book lines, the problems and
 * the summary counts that come back. Most cases start from individual(), change the field under
 * test and go through read(), which hands the bytes over in small pieces. The tests at the end
 * call the value helpers and usRecordLine directly, without a dump. Line numbers in expected
 * problems follow from the order in which a test lists its licences.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cbkbuild/book_lines.h"
#include "cbkbuild/uls_dump.h"
#include "cbkbuild/uls_reader.h"

namespace cbkbuild::testing {
namespace {

// The dates are chosen to be checked by hand: 02/14/1993 is day 31+14 = 45, shown as 93045, and
// 07/18/2004 is day 182+18 = 200 of a leap year, shown as 04200. The nine-digit zip comes out with
// a hyphen after the fifth digit.
DumpLicence individual() {
    DumpLicence l;
    l.id = "1001";
    l.callsign = "K1ABC";
    l.firstName = "JOHN";
    l.middleInitial = "Q";
    l.lastName = "DOE";
    l.suffix = "JR";
    l.entityName = "DOE, JOHN Q";
    l.street = "12 MAIN ST";
    l.city = "SPRINGFIELD";
    l.state = "MA";
    l.zip = "011011234";
    l.operatorClass = "E";
    l.grantDate = "02/14/1993";
    l.expiryDate = "07/18/2004";
    return l;
}

// The first seven characters are the padded call sign and its comma. Tests put another call sign
// in front of substr(7) to get the line of a licence made by another().
const std::string individualLine =
    "K 1ABC,DOE,JR,JOHN,Q,,93045,04200,12 MAIN ST,SPRINGFIELD,MA,01101-1234,EXTRA,,\n";

// A second licence that differs from the first in id and call sign only.
DumpLicence another(std::string id, std::string callsign) {
    DumpLicence l = individual();
    l.id = std::move(id);
    l.callsign = std::move(callsign);
    return l;
}

// Pieces of 7 bytes are shorter than any full row, so rows reach the reader split over several
// reads unless a test asks for another size.
DumpResult read(const DumpTexts& texts, std::size_t pieceSize = 7) {
    DumpFiles files = memoryDump(texts, pieceSize);
    return readUlsDump(files);
}

DumpResult read(const std::vector<DumpLicence>& licences) {
    return read(dumpTexts(licences));
}

// Takes a copy and sorts it, for tests in which the order of the lines is not the point.
std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// "FILE:LINE: message" for each problem, to compare in one go.
std::vector<std::string> problemTexts(const DumpResult& result) {
    std::vector<std::string> texts;
    for (const DumpProblem& problem : result.problems)
        texts.push_back(problem.file + ":" + std::to_string(problem.line) + ": " + problem.message);
    return texts;
}

TEST(UlsReader, RecordLineHoldsTheLicenceFieldByField) {
    DumpLicence l = individual();
    // Lower case on purpose: the record and the alias must both show KB1ZZ. In the alias line the
    // previous call sign is padded to six characters before the comma, while the call sign it
    // leads to is written plain.
    l.previousCall = "kb1zz";
    l.previousClass = "G";
    const DumpResult result = read({l});
    // An empty why() means that the read did not fail, which has to hold before the lines say
    // anything.
    ASSERT_EQ(result.failure.why(), "");
    EXPECT_EQ(sorted(result.lines),
              sorted({"K 1ABC,DOE,JR,JOHN,Q,,93045,04200,12 MAIN ST,SPRINGFIELD,MA,01101-1234,"
                      "EXTRA,KB1ZZ,GEN\n",
                      "KB1ZZ ,K1ABC\n"}));
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(result.summary.kept, 1u);
    EXPECT_EQ(result.summary.aliases, 1u);
}

TEST(UlsReader, LineEndsOfEitherKindAndAnyPieceSizeGiveTheSameBook) {
    const std::vector<DumpLicence> licences = {individual(), another("1002", "W1AW")};
    for (const std::string lineEnd : {"\n", "\r\n"}) {
        // Single bytes put CR and LF in different reads, 7 bytes break rows in the middle, and
        // 65536 takes a whole file at once.
        for (const std::size_t pieceSize : {1u, 7u, 1u << 16}) {
            SCOPED_TRACE(::testing::Message()
                         << "line end " << lineEnd.size() << ", piece " << pieceSize);
            DumpTexts texts = dumpTexts(licences, lineEnd);
            // The last line of a file may lack its line end, and blank lines are passed over.
            texts.entities.resize(texts.entities.size() - lineEnd.size());
            texts.headers = lineEnd + texts.headers + lineEnd;
            const DumpResult result = read(texts, pieceSize);
            EXPECT_EQ(problemTexts(result), std::vector<std::string>{});
            ASSERT_EQ(result.lines.size(), 2u);
            EXPECT_EQ(result.lines[0], individualLine);
            EXPECT_EQ(result.lines[1].substr(0, 7), "W 1AW ,");
            EXPECT_EQ(result.summary.entityRows, 2u);
            // Still two, so the blank lines put before and after the HD rows are not counted as
            // rows.
            EXPECT_EQ(result.summary.headerRows, 2u);
        }
    }
}

TEST(UlsReader, ValuesLoseTheirCommasAndControlCharactersButKeepTheRest) {
    DumpLicence l = individual();
    // A comma would start a new field in the book's line, so it becomes a blank; with the blank
    // already there, two stand before APT. The last name loses its outer blanks but keeps its
    // apostrophe and hyphen, and the tab in the city becomes a blank.
    l.street = "12 MAIN ST, APT 4";
    l.lastName = " O'NEIL-SMITH ";
    l.city = "SAN\tJUAN";
    l.firstName = "J\xc3\x9aLIO";
    const DumpResult result = read({l});
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_EQ(result.lines[0],
              "K 1ABC,O'NEIL-SMITH,JR,JULIO,Q,,93045,04200,12 MAIN ST  APT 4,SAN JUAN,MA,"
              "01101-1234,EXTRA,,\n");
}

// Told with the row they come from, and only for the licences the book keeps; the problems of
// HD, then EN, then AM, each file's by line. A line break
// inside a field is the joined row's (see RowsThatRunOverSeveralLinesAreJoinedWithABlank).
TEST(UlsReader, ControlCharactersAreToldForTheLicencesKeptAndCounted) {
    DumpLicence kept = individual();
    kept.street = "12 MAIN\x1bST";
    // The control character becomes a blank and is then trimmed away, so the class is still read
    // as G and shown as GEN.
    kept.previousClass = "\x7fG";
    // Neither this licence nor the repeated call sign below gets into the book, so their control
    // characters are not told and not counted.
    DumpLicence expired = another("1002", "K1EXP");
    expired.status = "E";
    expired.street = "\a";
    DumpLicence again = another("1003", "K1ABC");
    again.city = "\x1a";
    const DumpResult result = read({kept, expired, again});
    EXPECT_EQ(result.lines, std::vector<std::string>{
                                "K 1ABC,DOE,JR,JOHN,Q,,93045,04200,12 MAIN ST,SPRINGFIELD,MA,"
                                "01101-1234,EXTRA,,GEN\n"});
    EXPECT_EQ(problemTexts(result),
              (std::vector<std::string>{
                  "EN.dat:1: field 16 (street) of K1ABC holds control characters: each written "
                  "as a blank",
                  "EN.dat:3: call sign K1ABC again (first at line 1): left out",
                  "AM.dat:1: field 17 (previous operator class) of K1ABC holds control "
                  "characters: each written as a blank",
              }));
    EXPECT_EQ(result.summary.controlCharacterFields, 2u);

    // Beyond the problems a file shows, they are counted.
    std::vector<DumpLicence> many;
    // Suffixes run from AA to CC: for i = 54 both letters are 'A' + 2. All 55 call signs differ,
    // so none is lost as a duplicate.
    for (int i = 0; i < 55; ++i) {
        DumpLicence l =
            another(std::to_string(2000 + i),
                    "K1" + std::string(1, char('A' + i / 26)) + std::string(1, char('A' + i % 26)));
        l.city = "SPRING\tFIELD";
        many.push_back(l);
    }
    const DumpResult counted = read(many);
    EXPECT_EQ(counted.lines.size(), 55u);
    // EN.dat shows its first 50 problems and counts the other 5, while the count of fields covers
    // all 55.
    EXPECT_EQ(counted.problems.size(), 50u);
    EXPECT_EQ(counted.summary.problemsNotShown, 5u);
    EXPECT_EQ(counted.summary.controlCharacterFields, 55u);
}

TEST(UlsReader, LettersAreFoldedToAsciiUnlessAnotherCharsetIsAsked) {
    DumpLicence l = individual();
    l.firstName = "J\xc3\x9aLIO";
    l.city = "SAN JOS\xc9";  // not UTF-8: the byte is taken as the Latin-1 letter it is
    // The first name is valid UTF-8 and the city is not, so one record tests both ways of reading
    // bytes. Code page 437 has the city's accented E, at 0x90, but no accented capital U, so that
    // letter falls back to a plain U.
    const struct {
        Charset charset;
        std::string firstName;
        std::string city;
    } cases[] = {
        {Charset::ascii, "JULIO", "SAN JOSE"},
        {Charset::utf8, "J\xc3\x9aLIO", "SAN JOS\xc3\x89"},
        {Charset::latin1, "J\xdaLIO", "SAN JOS\xc9"},
        {Charset::cp437, "JULIO", "SAN JOS\x90"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstName);
        DumpFiles files = memoryDump(dumpTexts({l}));
        const DumpResult result = readUlsDump(files, ReadingProgress{}, c.charset);
        ASSERT_EQ(result.lines.size(), 1u);
        EXPECT_EQ(result.lines[0], "K 1ABC,DOE,JR," + c.firstName + ",Q,,93045,04200,12 MAIN ST," +
                                       c.city + ",MA,01101-1234,EXTRA,,\n");
    }
}

TEST(UlsReader, EntityWithoutPersonShowsItsEntityNameAsTheLastName) {
    // applicantType keeps its default "I", so the name goes into the last name field and the class
    // stays empty, unlike the club in the next test. 12/31/1996 is day 366 of a leap year.
    DumpLicence club;
    club.id = "2001";
    club.callsign = "W1AW";
    club.entityName = "ARRL, INC";
    club.street = "225 MAIN ST";
    club.city = "NEWINGTON";
    club.state = "CT";
    club.zip = "06111";
    club.grantDate = "12/31/1996";
    club.expiryDate = "01/01/2004";
    const DumpResult result = read({club});
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_EQ(result.lines[0],
              "W 1AW ,ARRL  INC,,,,,96366,04001,225 MAIN ST,NEWINGTON,CT,06111,,,\n");
}

TEST(UlsReader, ClubShowsItsNameAloneOnTheNameLineWithClassClub) {
    DumpLicence club = individual();
    // Type B moves the entity name to the first name field, leaves the last name empty and gives
    // the class word CLUB, although the licence has no operator class.
    club.applicantType = "B";
    club.firstName = club.middleInitial = club.lastName = club.suffix = "";
    club.entityName = "NEWINGTON AMATEUR RADIO LEAGUE";
    club.operatorClass = "";
    const DumpResult result = read({club});
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_EQ(result.lines[0],
              "K 1ABC,,,NEWINGTON AMATEUR RADIO LEAGUE,,,93045,04200,12 MAIN ST,"
              "SPRINGFIELD,MA,01101-1234,CLUB,,\n");
}

TEST(UlsReader, PoBoxIsTheStreetLineOnlyWhenThereIsNoStreet) {
    // A bare number gets "PO BOX" in front, and a box that already says so is taken as it is. When
    // both are given the street wins and the box is not shown; when neither is, the field stays
    // empty.
    const struct {
        std::string street;
        std::string poBox;
        std::string line;
    } cases[] = {
        {"", "1234", "PO BOX 1234"},
        {"", "PO BOX 77", "PO BOX 77"},
        {"12 MAIN ST", "1234", "12 MAIN ST"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.street + "/" + c.poBox);
        DumpLicence l = individual();
        l.street = c.street;
        l.poBox = c.poBox;
        const DumpResult result = read({l});
        ASSERT_EQ(result.lines.size(), 1u);
        EXPECT_EQ(result.lines[0], "K 1ABC,DOE,JR,JOHN,Q,,93045,04200," + c.line +
                                       ",SPRINGFIELD,MA,01101-1234,EXTRA,,\n");
    }
}

TEST(UlsReader, LicenceWithOnlyLicenseeContactRowsKeepsTheFirstAndIsCounted) {
    DumpLicence first = individual();
    first.entityType = "CL";
    DumpLicence second = first;
    second.lastName = "ROE";
    DumpTexts texts = dumpTexts({first});
    // Added to the EN text alone. Passing both licences to dumpTexts() would also write a second
    // AM and HD row for the same id.
    texts.entities += entityRow(second) + "\r\n";
    const DumpResult result = read(texts);
    EXPECT_EQ(result.lines, std::vector<std::string>{individualLine});
    EXPECT_EQ(result.summary.contactOnly, 1u);
    EXPECT_EQ(result.summary.kept, 1u);
}

// Rows of every file whose text fields hold a line break, of either kind, so that the row
// runs over two or three lines.
TEST(UlsReader, RowsThatRunOverSeveralLinesAreJoinedWithABlank) {
    for (const std::string lineEnd : {"\r\n", "\n"}) {
        SCOPED_TRACE(lineEnd == "\n" ? "LF" : "CR LF");
        DumpLicence l = individual();
        l.street = "12 MAIN ST" + lineEnd + "APT 4";
        // The break at the very end of the name leaves a blank that is trimmed, so the book shows
        // "DOE SMITH" with nothing behind it.
        l.lastName = "DOE" + lineEnd + "SMITH" + lineEnd;
        l.previousClass = "G" + lineEnd;  // AM's field 17
        l.expiryDate = "07/18/2004";
        DumpTexts texts = dumpTexts({l, another("1002", "W1AW")}, lineEnd);
        // HD: a break inside a field after the ones read.
        const std::string hd = headerRow(another("1003", "N1XX"));
        // The first nine fields of this row take 41 characters, so a cut at 60 falls among the
        // empty fields behind the expiry date.
        texts.headers += hd.substr(0, 60) + lineEnd + hd.substr(60) + lineEnd;
        texts.entities += entityRow(another("1003", "N1XX")) + lineEnd;
        texts.amateurs += amateurRow(another("1003", "N1XX")) + lineEnd;
        const DumpResult result = read(texts);
        EXPECT_EQ(problemTexts(result), std::vector<std::string>{});
        EXPECT_EQ(
            sorted(result.lines),
            sorted({"K 1ABC,DOE SMITH,JR,JOHN,Q,,93045,04200,12 MAIN ST APT 4,SPRINGFIELD,"
                    "MA,01101-1234,EXTRA,,GEN\n",
                    "W 1AW ," + individualLine.substr(7), "N 1XX ," + individualLine.substr(7)}));
        EXPECT_EQ(result.summary.entityRows, 3u);
        EXPECT_EQ(result.summary.amateurRows, 3u);
        EXPECT_EQ(result.summary.headerRows, 3u);
        // Rows are counted, not breaks: the first EN row holds three breaks and counts once.
        EXPECT_EQ(result.summary.joined.at("EN.dat").rows, 1u);
        EXPECT_EQ(result.summary.joined.at("EN.dat").firstLine, 1u);
        EXPECT_EQ(result.summary.joined.at("AM.dat").rows, 1u);
        EXPECT_EQ(result.summary.joined.at("HD.dat").rows, 1u);
        EXPECT_EQ(result.summary.joined.at("HD.dat").firstLine, 3u);
    }
}

TEST(UlsReader, RowWithAStrayBarIsLeftOutButATrailingBarIsTaken) {
    DumpLicence stray = another("1002", "W1AW");
    stray.street = "1 ELM ST | REAR";
    DumpLicence trailing = another("1003", "N1XX");
    DumpTexts texts = dumpTexts({individual(), stray});
    // This row and W1AW's both split into 31 fields, so the number of fields alone does not tell
    // them apart. Here the extra bar stands at the end and moves nothing, while a bar inside the
    // street pushes the city and all that follows one place on.
    texts.entities += entityRow(trailing) + "|\r\n";
    texts.amateurs += amateurRow(trailing) + "||\r\n";
    texts.headers += headerRow(trailing) + "|\r\n";
    const DumpResult result = read(texts);
    EXPECT_EQ(problemTexts(result),
              std::vector<std::string>{"EN.dat:2: an EN row has 30 fields, this one 31 (a \"|\" "
                                       "inside a field?), call sign \"W1AW\": left out"});
    EXPECT_EQ(sorted(result.lines), sorted({individualLine, "N 1XX ," + individualLine.substr(7)}));
    // The same row is counted twice, as a stray bar and among the malformed rows.
    EXPECT_EQ(result.summary.strayBars, 1u);
    EXPECT_EQ(result.summary.malformedRows, 1u);
}

TEST(UlsReader, HeaderRowsOfEveryVersionOfTheLayoutAreRead) {
    for (const std::size_t fields : {51u, 55u, 59u}) {
        SCOPED_TRACE(fields);
        DumpTexts texts = dumpTexts({individual()});
        std::string row = headerRow(individual());
        // A row has one field more than it has bars. The fields at the end of an HD row are empty,
        // so each character removed is a bar and takes one field away.
        while (std::size_t(std::count(row.begin(), row.end(), '|')) + 1 > fields)
            row.pop_back();
        texts.headers = row + "\r\n";
        const DumpResult result = read(texts);
        EXPECT_EQ(result.lines, std::vector<std::string>{individualLine});
    }
    DumpTexts texts = dumpTexts({individual()});
    // A sixtieth field with something in it counts as a stray bar, whereas the empty one made by a
    // trailing bar is accepted in the test above.
    texts.headers = headerRow(individual()) + "|X\r\n";
    EXPECT_EQ(read(texts).summary.strayBars, 1u);
}

TEST(UlsReader, LicenceWithoutAmateurRowIsKeptWithoutClassAndReported) {
    DumpLicence l = individual();
    l.withAmateur = false;
    // The previous call sign is written in the AM row alone, so without that row it reaches
    // neither the record nor an alias.
    l.previousCall = "KB1ZZ";
    const DumpResult result = read({another("1000", "N2XYZ"), l});
    EXPECT_EQ(sorted(result.lines),
              sorted({"N 2XYZ,DOE,JR,JOHN,Q,,93045,04200,12 MAIN ST,SPRINGFIELD,MA,01101-1234,"
                      "EXTRA,,\n",
                      "K 1ABC,DOE,JR,JOHN,Q,,93045,04200,12 MAIN ST,SPRINGFIELD,MA,01101-1234,,,"
                      "\n"}));
    EXPECT_EQ(problemTexts(result),
              std::vector<std::string>{"EN.dat:2: no AM row for call sign K1ABC: kept without "
                                       "operator class and previous call sign"});
    EXPECT_EQ(result.summary.withoutAmateur, 1u);
    EXPECT_EQ(result.summary.kept, 2u);
}

TEST(UlsReader, LicencesWithoutHeaderRowOrNotActiveAreLeftOut) {
    DumpLicence noHeader = another("1002", "K1NOH");
    noHeader.withHeader = false;
    DumpLicence expired = another("1003", "K1EXP");
    expired.status = "E";
    DumpLicence cancelled = another("1004", "K1CAN");
    cancelled.status = "C";
    DumpLicence expiredToo = another("1005", "K1EXQ");
    expiredToo.status = "E";
    // Has AM and HD rows but no EN row. That is why five EN rows are read for six licences, and
    // why this one shows up in activeWithoutEntity instead of among the problems.
    DumpLicence noEntity = another("1006", "K1NOE");
    noEntity.withEntity = false;
    const DumpResult result =
        read({individual(), noHeader, expired, cancelled, expiredToo, noEntity});
    EXPECT_EQ(result.lines, std::vector<std::string>{individualLine});
    EXPECT_EQ(problemTexts(result),
              std::vector<std::string>{"EN.dat:2: no HD row for call sign \"K1NOH\": left out"});
    const DumpSummary& summary = result.summary;
    EXPECT_EQ(summary.entityRows, 5u);
    EXPECT_EQ(summary.kept, 1u);
    EXPECT_EQ(summary.withoutHeader, 1u);
    // Licences that are not active are counted by status code and give no problem line; the
    // missing HD row is the one problem told.
    EXPECT_EQ(summary.notActive, (std::map<std::string, std::size_t>{{"C", 1}, {"E", 2}}));
    EXPECT_EQ(summary.activeWithoutEntity, 1u);
}

TEST(UlsReader, PreviousCallSignGetsAnAliasOnlyWhenNoActiveLicenceHoldsIt) {
    struct Case {
        const char* name;
        std::vector<DumpLicence> others;
        std::vector<std::string> aliases;
        std::size_t held;
    };
    DumpLicence holder = another("2000", "KB1ZZ");
    DumpLicence expiredHolder = holder;
    expiredHolder.status = "E";
    const Case cases[] = {
        {"nobody holds it", {}, {"KB1ZZ ,K1ABC\n"}, 0},
        {"someone else holds it now", {holder}, {}, 1},
        {"only an expired licence holds it", {expiredHolder}, {"KB1ZZ ,K1ABC\n"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DumpLicence l = individual();
        l.previousCall = "KB1ZZ";
        std::vector<DumpLicence> licences = c.others;
        licences.push_back(l);
        const DumpResult result = read(licences);
        std::vector<std::string> aliases;
        for (const std::string& line : result.lines) {
            // An alias line has a single comma and a record line has fourteen. Commas inside
            // values become blanks, so the count tells the two kinds apart.
            if (std::count(line.begin(), line.end(), ',') == 1) aliases.push_back(line);
        }
        EXPECT_EQ(aliases, c.aliases);
        // A claim counts as held when an active licence has the call sign; an expired holder
        // leaves the alias free to be made.
        EXPECT_EQ(result.summary.previousHeld, c.held);
        EXPECT_EQ(result.summary.aliases, c.aliases.size());
    }
}

TEST(UlsReader, PreviousCallSignOfSeveralLicencesLeadsToTheLatestGrant) {
    DumpLicence earlier = another("3001", "N1AA");
    earlier.previousCall = "KB1ZZ";
    earlier.grantDate = "03/01/1995";
    DumpLicence later = another("3002", "N1BB");
    later.previousCall = "KB1ZZ";
    // Later than 03/01/1995 although its text sorts before it, so comparing the dates as written
    // would pick the wrong licence.
    later.grantDate = "02/01/1996";
    DumpLicence earliest = another("3004", "N1DD");
    earliest.previousCall = "KB1ZZ";
    earliest.grantDate = "03/01/1991";
    DumpLicence ownCall = another("3003", "N1CC");
    ownCall.previousCall = "N1CC";  // a renewal names the call sign itself
    // The latest grant stands second in one order and first in the other, with older claims behind
    // it both times. Taking the first claim or the last one would therefore fail.
    for (const auto& order :
         {std::vector{earlier, later, earliest, ownCall}, {later, earliest, earlier, ownCall}}) {
        const DumpResult result = read(order);
        EXPECT_EQ(std::count(result.lines.begin(), result.lines.end(), "KB1ZZ ,N1BB\n"), 1);
        EXPECT_EQ(result.summary.aliases, 1u);
        // Counts the call sign claimed, not the claims: three licences name KB1ZZ and it counts
        // once. N1CC naming itself adds neither an alias nor a held call sign.
        EXPECT_EQ(result.summary.previousClaimedTwice, 1u);
        EXPECT_EQ(result.summary.previousHeld, 0u);
    }
}

TEST(UlsReader, DuplicateCallSignKeepsTheFirstLicence) {
    // The system identifiers differ, so both licences are complete in all three files and the call
    // sign alone makes the second one a duplicate.
    DumpLicence second = another("1002", "K1ABC");
    second.lastName = "ROE";
    const DumpResult result = read({individual(), second});
    EXPECT_EQ(result.lines, std::vector<std::string>{individualLine});
    EXPECT_EQ(
        problemTexts(result),
        std::vector<std::string>{"EN.dat:2: call sign K1ABC again (first at line 1): left out"});
    EXPECT_EQ(result.summary.duplicates, 1u);
    EXPECT_EQ(result.summary.kept, 1u);
}

TEST(UlsReader, CallSignsTheBookCannotHoldAreReportedAndLeftOut) {
    // Some fail by shape: four letters after the digit, a digit in front, two digits together, a
    // digit at the end, three letters before the digit, no suffix, nothing at all. G4ABC, VE3ABC
    // and I2ABC look right but have prefixes of other countries.
    for (const char* callsign : {"K1ABCD", "KA1ABCD", "4X1AB", "K12AB", "KA1B2", "ABC1D", "G4ABC",
                                 "VE3ABC", "I2ABC", "K1", ""}) {
        SCOPED_TRACE(callsign);
        const DumpResult result = read({individual(), another("1002", callsign)});
        EXPECT_EQ(result.lines, std::vector<std::string>{individualLine});
        EXPECT_EQ(problemTexts(result),
                  std::vector<std::string>{"EN.dat:2: call sign \"" + std::string(callsign) +
                                           "\" is not one the US callbook can hold: left out"});
        EXPECT_EQ(result.summary.notUsCallsign, 1u);
    }
}

TEST(UlsReader, PreviousCallSignTheBookCannotHoldGetsNoAlias) {
    DumpLicence l = individual();
    l.previousCall = "VE3XYZ";
    const DumpResult result = read({l});
    ASSERT_EQ(result.lines.size(), 1u);
    // The record still shows the previous call sign as the dump gives it. What is left out is the
    // alias, whose key has to be a US call sign.
    EXPECT_NE(result.lines[0].find(",VE3XYZ,"), std::string::npos);
    EXPECT_EQ(result.summary.previousNotUs, 1u);
    EXPECT_EQ(result.summary.aliases, 0u);
}

TEST(UlsReader, MalformedRowsAreReportedWithFileAndLineAndLeftOut) {
    DumpTexts texts = dumpTexts({individual()});
    // Another file's row, where no row stands before it that it could go on.
    texts.headers = "AM|1003|||K1XYZ|A||||\r\n" + texts.headers;
    // Six fields, where an HD row needs the nine that reach to the expiry date.
    texts.headers += "HD|1002|||K1XYZ|A\r\n";  // too few fields
    texts.headers += headerRow(another("x9", "K1XYZ")) + "\r\n";
    texts.headers += headerRow(another("1001", "K1ABC")) + "\r\n";  // second row of 1001
    DumpLicence badDate = another("1004", "K1BAD");
    // There is no month 13. A bad date costs the field and not the row, so K1BAD is kept with an
    // empty grant date.
    badDate.grantDate = "13/01/1995";
    texts.headers += headerRow(badDate) + "\r\n";
    texts.entities += entityRow(badDate) + "\r\n";
    texts.amateurs += amateurRow(badDate) + "\r\n";
    const DumpResult result = read(texts);
    EXPECT_EQ(problemTexts(result),
              (std::vector<std::string>{
                  "HD.dat:1: not an HD row (it begins with \"AM|1003|||K1\"): left out",
                  "HD.dat:3: an HD row has at least 9 fields, this one 6: left out",
                  "HD.dat:4: unique system identifier \"x9\" is not a number: left out",
                  "HD.dat:5: a second HD row for unique system identifier 1001 (the first is at "
                  "line 2): left out",
                  "HD.dat:6: grant date \"13/01/1995\" is not a date mm/dd/yyyy: left empty",
              }));
    EXPECT_EQ(result.summary.malformedRows, 4u);
    EXPECT_EQ(result.summary.headerRows, 6u);
    EXPECT_EQ(sorted(result.lines),
              sorted({individualLine,
                      "K 1BAD,DOE,JR,JOHN,Q,,,04200,12 MAIN ST,SPRINGFIELD,MA,"
                      "01101-1234,EXTRA,,\n"}));
}

TEST(UlsReader, ManyProblemsAreCountedBeyondTheOnesShown) {
    std::string headers;
    for (int i = 0; i < 60; ++i)
        headers += "HD|broken\n";
    // The texts go in the order EN, AM, HD, so only HD has rows. Each has two fields, which makes
    // 60 problems: 50 shown and 10 counted.
    const DumpResult result = read(DumpTexts{"", "", headers});
    EXPECT_EQ(result.problems.size(), 50u);
    EXPECT_EQ(result.summary.problemsNotShown, 10u);
    EXPECT_EQ(result.summary.malformedRows, 60u);
}

TEST(UlsReader, ReadErrorEndsTheReadWithAFailure) {
    DumpFiles files = memoryDump(dumpTexts({individual(), another("1002", "K1XYZ")}));
    files.headers.file = std::make_unique<MemorySourceFile>(
        headerRow(individual()) + "\n" + headerRow(another("1002", "K1XYZ")) + "\n", 7, 70);
    const DumpResult result = readUlsDump(files);
    EXPECT_EQ(result.failure.why(), "cannot read HD.dat after line 1");
}

TEST(UlsReader, LicenseeRowIsShownWhenTheLicenceHasOtherEntities) {
    DumpLicence contact = individual();
    contact.entityType = "CL";
    contact.lastName = "TRUSTEE";
    const std::string contactRow = entityRow(contact) + "\n";
    // The licensee row must win whether it comes before or after the contact row. The two belong
    // to one licence, so the second is not a duplicate call sign.
    for (const bool contactFirst : {true, false}) {
        DumpTexts texts = dumpTexts({individual()}, "\n");
        texts.entities = contactFirst ? contactRow + texts.entities : texts.entities + contactRow;
        const DumpResult result = read(texts);
        EXPECT_EQ(result.lines, std::vector<std::string>{individualLine});
        EXPECT_EQ(result.summary.kept, 1u);
        EXPECT_EQ(result.summary.duplicates, 0u);
    }
}

TEST(UlsReader, ProgressIsReportedPerFileUpToItsSize) {
    const DumpTexts texts = dumpTexts({individual()});
    // A piece larger than each file means that one read takes it whole, so a single report is
    // expected per file, with the bytes done equal to its size.
    DumpFiles files = memoryDump(texts, 1u << 16);
    std::vector<std::string> seen;
    readUlsDump(files, [&](std::string_view file, std::uint64_t done, std::uint64_t total) {
        seen.push_back(std::string(file) + " " + std::to_string(done) + "/" +
                       std::to_string(total));
    });
    const auto whole = [](const char* name, const std::string& bytes) {
        return std::string(name) + " " + std::to_string(bytes.size()) + "/" +
               std::to_string(bytes.size());
    };
    // The files are read at once, each by its own thread: in any order.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{whole("AM.dat", texts.amateurs),
                                              whole("EN.dat", texts.entities),
                                              whole("HD.dat", texts.headers)}));
}

TEST(UlsValues, DumpDatesBecomeYearAndDayOfTheYear) {
    // 2000 is a leap year and 1900 is not, so March 1 is day 61 in one and day 60 in the other,
    // while both years are written 00. Month and day may lack their leading zero: 7/4/1976 is day
    // 182+4 = 186.
    const std::pair<const char*, const char*> cases[] = {
        {"01/01/2024", "24001"}, {"02/29/2024", "24060"}, {"12/31/2024", "24366"},
        {"12/31/2023", "23365"}, {"03/01/2000", "00061"}, {"03/01/1900", "00060"},
        {"7/4/1976", "76186"},
    };
    for (const auto& [date, expected] : cases)
        EXPECT_EQ(yyddd(date), std::optional<std::string>(expected)) << date;
    // Each breaks one rule: nothing given, a leap day in a common year, a month or day out of
    // range, another order and separator, a year of two digits, a fourth part, a letter among the
    // digits. The result is nullopt and never a guessed date.
    for (const char* bad : {"", "02/29/2023", "13/01/2024", "00/10/2024", "01/32/2024",
                            "01/00/2024", "2024-01-01", "01/01/24", "01/01/2024/1", "a1/01/2024"})
        EXPECT_EQ(yyddd(bad), std::nullopt) << bad;
}

TEST(UlsValues, ClassWordsZipCodesAndKeys) {
    // A code without a word of its own, such as X, comes back unchanged, and an empty one stays
    // empty.
    const std::pair<const char*, const char*> classes[] = {
        {"E", "EXTRA"}, {"A", "ADV"},    {"G", "GEN"}, {"T", "TECH"},
        {"P", "TECH+"}, {"N", "NOVICE"}, {"X", "X"},   {"", ""},
    };
    for (const auto& [code, word] : classes)
        EXPECT_EQ(classWord(code), word);
    // The hyphen goes in when there are exactly nine digits. Five digits, a zip that has its
    // hyphen, and one with a letter in it are returned as they came.
    EXPECT_EQ(zipCode("061111234"), "06111-1234");
    EXPECT_EQ(zipCode("06111"), "06111");
    EXPECT_EQ(zipCode("06111-1234"), "06111-1234");
    EXPECT_EQ(zipCode("0611A1234"), "0611A1234");
    // The key has six places: two for the letters before the digit, one for the digit and three
    // for the suffix. K1A gets a blank after the K and two at the end; WB4XYZ fills them all.
    EXPECT_EQ(usCallbookKey("K1A"), "K 1A  ");
    EXPECT_EQ(usCallbookKey("WB4XYZ"), "WB4XYZ");
    EXPECT_EQ(usCallbookKey("AL7AB"), "AL7AB ");
    EXPECT_EQ(usCallbookKey("k1abc"), std::nullopt);  // the reader upper-cases first
}

TEST(UsRecordLine, StreetIsShortenedFirstThenTheNamesUntilTheLineFits) {
    UsLicence l;
    l.key = "K 1ABC";
    l.lastName = std::string(80, 'L');
    l.firstName = std::string(80, 'F');
    l.street = std::string(100, 'S');  // cut to the 80 the server reads
    l.city = "CITY";
    // The line with both names and the street left empty: 25 characters with its commas and line
    // end. The two names add 160, and the street gets what is left up to longestBookLine.
    const std::string fixed = "K 1ABC,,,,,,,,,CITY,,,,,\n";
    const auto line = usRecordLine(l);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), longestBookLine);
    EXPECT_EQ(*line, "K 1ABC," + std::string(80, 'L') + ",," + std::string(80, 'F') + ",,,,," +
                         std::string(longestBookLine - fixed.size() - 160, 'S') + ",CITY,,,,,\n");

    // State and zip add 160 characters to the same licence. Dropping the street no longer makes
    // enough room, so the names have to give way too.
    l.state = std::string(80, 'T');
    l.zip = std::string(80, 'Z');
    const auto names = usRecordLine(l);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), longestBookLine);
    // The street goes first, then the first name, and the rest from the last name.
    EXPECT_EQ(names->find('S'), std::string::npos);
    EXPECT_EQ(names->find('F'), std::string::npos);
    // Key and comma take the first seven characters, so the last name starts at 7. Of its 80
    // letters 70 are left, and the comma shows that it ends there.
    EXPECT_EQ(names->substr(7, 71), std::string(70, 'L') + ",");

    // The city grows from 4 to 80 characters, 76 more, but the last name has just 70 left to give.
    // With nothing else to shorten, there is no line at all instead of one that is too long.
    l.city = std::string(80, 'C');
    EXPECT_EQ(usRecordLine(l), std::nullopt);
}

}  // namespace
}  // namespace cbkbuild::testing
