/*
 * Runs the dx and us commands of cbkbuild on small record files and compares the exit status, both
 * output texts and the files written. Each test writes its records into a temporary folder, builds
 * under the root "cd" inside it and reads the books back. The statuses keep three outcomes apart:
 * 0 for a book written, even with warnings, 1 for records that are refused or cannot be opened,
 * and 2 for wrong options. Some tests build twice under one root, to see what a later build keeps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/command_run.h"
#include "support/callbook_fixture.h"
#include "support/temp_folder.h"

namespace cbk::testing::books {
namespace {

using cbkbuild::testing::CommandResult;

CommandResult run(int (*command)(cbkbuild::Arguments), const std::vector<std::string>& words) {
    return cbkbuild::testing::runCommand(command, words);
}

// The test framework makes a new fixture for each test, so no books or records carry over from one
// test to the next.
struct BookCommands : ::testing::Test {
    TempFolder folder;

    // Every call overwrites the same records.txt and gives the same path. A test that calls it
    // again for an expected message must pass the same bytes or no longer need the old ones.
    std::string records(std::string_view bytes) {
        folder.write("records.txt", bytes);
        return (folder / "records.txt").string();
    }
    std::string root() const { return (folder / "cd").string(); }

    // Into a plain folder, unless a test put a link there: a missing ROOT would be made a
    // link to a tree named by the time.
    void plainRoot() const {
        // symlink_status looks at the link itself and does not follow it, so a root that is a link
        // is left as it is.
        if (!std::filesystem::exists(std::filesystem::symlink_status(root())))
            std::filesystem::create_directories(root());
    }
    CommandResult dx(std::string_view book, std::string_view bytes) {
        plainRoot();
        return run(cbkbuild::runDxCommand,
                   {"--book", std::string(book), "--records", records(bytes), "--root", root()});
    }
    CommandResult us(std::string_view bytes) {
        plainRoot();
        return run(cbkbuild::runUsCommand, {"--records", records(bytes), "--root", root()});
    }
};

// The comment line and the empty line are skipped and not counted, which leaves 3 records of 5
// lines. The CR before an LF is dropped, lower-case callsigns are raised, and an empty last field
// keeps its comma. G4XY sorts before G4XYZ, being its beginning.
TEST_F(BookCommands, DxBookSortedWithUpperCaseCallsigns) {
    const CommandResult result = dx("uk",
                                    "# callsign, fields\n"
                                    "g4xyz,Smith,John,1 High St\r\n"
                                    "\n"
                                    "G0ABC,Jones,Ann,\n"
                                    "G4XY,G0ABC\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"),
              "G0ABC,Jones,Ann,\nG4XY,G0ABC\nG4XYZ,Smith,John,1 High St\n");
    EXPECT_EQ(result.out, "cbkbuild: 3 records read, 3 written to " + root() +
                              "/DXBOOKS/UK.CBK, 0 duplicates left out\n");
}

// Both builds go to the same root, and the second must leave the first one's book in place.
TEST_F(BookCommands, EachDxBookHasItsFile) {
    ASSERT_EQ(dx("italy", "I2ABC,a,b\n").status, 0);
    ASSERT_EQ(dx("canada", "VE3ABC,a,b\n").status, 0);
    EXPECT_EQ(folder.read("cd/DXBOOKS/ITALY.CBK"), "I2ABC,a,b\n");
    EXPECT_EQ(folder.read("cd/DXBOOKS/CANADA.CBK"), "VE3ABC,a,b\n");
}

TEST_F(BookCommands, DuplicatesAreReportedWithTheirLinesAndLeftOut) {
    const CommandResult result = dx("uk", "G4XYZ,first,1\nG0ABC,a,b\nG4XYZ,second,2\n");
    ASSERT_EQ(result.status, 0) << result.err;
    // Calling records again writes the same bytes once more, and is done here for the path it
    // gives.
    EXPECT_EQ(result.err, "cbkbuild: " + records("G4XYZ,first,1\nG0ABC,a,b\nG4XYZ,second,2\n") +
                              ":3: same key as line 1: left out\n");
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"), "G0ABC,a,b\nG4XYZ,first,1\n");
    EXPECT_NE(result.out.find("3 records read, 2 written"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("1 duplicates left out"), std::string::npos) << result.out;
}

// An alias line whose target the book should hold but does not is told as the book is
// written: the first five, then their number. A target in another book is cbkcheck's to look up.
TEST_F(BookCommands, AliasLinesThatLeadNowhereAreTold) {
    // The first three lines must stay silent: a record, an alias whose target is that record, and
    // an alias to a UK callsign, which this book could not hold.
    std::string lines = "K1ABC,Doe,,John,,,,,,,,,EXTRA,,\nKA1ZZZ,K1ABC\nK2OLD,G4ABC\n";
    for (int i = 1; i <= 6; ++i)
        lines += "W" + std::to_string(i) + "OLD,w" + std::to_string(i) + "new\n";
    const CommandResult result = us(lines);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string file = records(lines);
    std::string told;
    for (int i = 1; i <= 5; ++i) {
        // Three lines stand before W1OLD, so alias i is on line i + 3. The target is told in lower
        // case, as the records have it.
        told += "cbkbuild: " + file + ":" + std::to_string(i + 3) + ": the alias line leads to w" +
                std::to_string(i) +
                "new, which the book does not hold: its look-up finds no "
                "record\n";
    }
    EXPECT_EQ(result.err, told + "cbkbuild: " + file +
                              ": in all 6 alias lines lead nowhere (the first 5 are told above)\n");
    EXPECT_EQ(dx("uk", "G4ABC,a,b\nG4OLD,G4ABC\nG4NEW,G8ZZZ\nG4US,K1ABC\n").err,
              "cbkbuild: " + (folder / "records.txt").string() +
                  ":3: the alias line leads to G8ZZZ, which the book does not hold: its look-up "
                  "finds no record\n");
}

// An older book is put in place first, to show that a refused build leaves it byte for byte as it
// was. Both bad lines are told in one run, and the good first line does not save the build.
TEST_F(BookCommands, BadLinesAreReportedAndNothingIsWritten) {
    folder.write("cd/DXBOOKS/UK.CBK", "G0OLD,kept,as it was\n");
    const CommandResult result = dx("uk", "G4XYZ,a,b\nK1ABC,a,b\nG4ABC\n");
    EXPECT_EQ(result.status, 1);
    const std::string file = (folder / "records.txt").string();
    EXPECT_EQ(result.err, "cbkbuild: " + file +
                              ":2: callsign 'K1ABC' is not looked up in this book\n"
                              "cbkbuild: " +
                              file + ":3: line has no comma after its key\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"), "G0OLD,kept,as it was\n");
}

TEST_F(BookCommands, UsBookAndIndexAreFoundByTheServer) {
    const CommandResult result = us("w1qx,Smith,John\nk1abx,G4XYZ\nKA3B,Doe,Jane\n");
    ASSERT_EQ(result.status, 0) << result.err;
    // Each callsign is widened to its six-character key before sorting, so W1QX is stored as W,
    // blank, 1, QX and a blank.
    EXPECT_EQ(folder.read("cd/CALLBK/CALLBKC.DAT"),
              "K 1ABX,G4XYZ\nKA3B  ,Doe,Jane\nW 1QX ,Smith,John\n")
        << "suffix first: ABX, B, QX";
    // The three lines take 13 + 16 + 18 = 47 bytes, which fit in one block of 511, hence the
    // single index entry.
    EXPECT_EQ(result.out, "cbkbuild: 3 records read, 3 written to " + root() +
                              "/CALLBK/CALLBKC.DAT, 0 duplicates left out\n"
                              "cbkbuild: index " +
                              root() + "/CALLBK/callbkc.idx: 1 entries, block size 511\n");

    CallbookFixture fixture;
    fixture.writeBook(CallbookKind::US, folder.read("cd/CALLBK/CALLBKC.DAT"));
    fixture.writeIndex(folder.read("cd/CALLBK/callbkc.idx"));
    // K1ABX is an alias of G4XYZ, whose look-up goes on to the UK book. As that book is empty, the
    // answer is the alias text followed by the not-found answer.
    fixture.writeBook(CallbookKind::UK, "");
    EXPECT_TRUE(fixture.lookup("W1QX").starts_with("\nW1QX     "));
    EXPECT_TRUE(fixture.lookup("KA3B").starts_with("\nKA3B     "));
    EXPECT_EQ(fixture.lookup("K1ABX"), std::string(aliasText) + notFoundAnswer("G4XYZ"));
    // A callsign missing from the US book is answered filled up to six characters, unlike the
    // alias target above.
    EXPECT_EQ(fixture.lookup("K1ABC"), notFoundAnswer("K1ABC "));
}

// K1ABCD has four letters after its digit, G4XYZ is a UK callsign and 4X1AB begins with a digit.
// The messages show the callsign as written, since there is no key to show.
TEST_F(BookCommands, UsCallsignsWithoutAKeyAreReported) {
    const CommandResult result = us("K1ABC,a,b\nK1ABCD,a,b\nG4XYZ,a,b\n4X1AB,a,b\n");
    EXPECT_EQ(result.status, 1);
    const std::string file = (folder / "records.txt").string();
    EXPECT_EQ(result.err, "cbkbuild: " + file +
                              ":2: 'K1ABCD' is not a callsign the US callbook can hold\n"
                              "cbkbuild: " +
                              file +
                              ":3: 'G4XYZ' is not a callsign the US callbook can hold\n"
                              "cbkbuild: " +
                              file + ":4: '4X1AB' is not a callsign the US callbook can hold\n");
    // Neither file may appear: a book without its index, or the reverse, would be as wrong as a
    // bad line.
    EXPECT_FALSE(folder.exists("cd/CALLBK/CALLBKC.DAT"));
    EXPECT_FALSE(folder.exists("cd/CALLBK/callbkc.idx"));
}

TEST_F(BookCommands, LineLengthCountsTheKey) {
    // 251 characters as written; the key K 1ABC adds one, and the LF makes 253.
    const std::string line = "K1ABC,," + std::string(244, 'x');
    ASSERT_EQ(us(line + "\n").status, 0);
    // 7 + 248 = 255 characters as written, and the blank in the key makes 256. The message counts
    // the key but not the LF, so its bound is 254.
    const CommandResult result = us("K1ABC,," + std::string(248, 'x') + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(":1: line has 256 characters; at most 254 fit"), std::string::npos)
        << result.err;
}

// A line is split at its commas before its fields are converted: a character that a charset
// writes as a comma stays in its field (as a blank), and every later field stays in place.
TEST_F(BookCommands, CharactersWrittenAsCommasStayInTheirField) {
    const struct {
        const char* what;
        std::string character;
        // The double quotation mark leaves two blanks where the others leave one, as it would be
        // written as two commas. Latin-1 has a byte of its own for the cedilla and keeps it.
        std::string ascii, latin1, cp437;  // field 3 as written; utf-8 keeps the character
    } cases[] = {
        {"low double quotation mark", "\xe2\x80\x9e", "Ann  Nan", "Ann  Nan", "Ann  Nan"},
        {"low single quotation mark", "\xe2\x80\x9a", "Ann Nan", "Ann Nan", "Ann Nan"},
        {"cedilla", "\xc2\xb8", "Ann Nan", "Ann\xb8Nan", "Ann Nan"},
        {"full-width comma", "\xef\xbc\x8c", "Ann Nan", "Ann Nan", "Ann Nan"},
        {"small comma", "\xef\xb9\x90", "Ann Nan", "Ann Nan", "Ann Nan"},
    };
    for (const auto& c : cases) {
        // The character is in field 3, with filled fields after it. If it came out as a comma,
        // 93045 would move from field 6 to 7 and the street from 8 to 9, which the comparison of
        // the whole line would show.
        const std::string line = "G4ABC,Lee,,Ann" + c.character + "Nan,,,93045,,1 High St,York\n";
        for (const auto& [charset, field] : {std::pair<std::string, std::string>{"ascii", c.ascii},
                                             {"latin1", c.latin1},
                                             {"cp437", c.cp437},
                                             {"utf-8", "Ann" + c.character + "Nan"}}) {
            // The trace names the character and the charset, as one failing check serves twenty
            // combinations.
            SCOPED_TRACE(std::string(c.what) + " in " + charset);
            // These runs need the --charset option, so they call the command directly instead of
            // through dx, and have to make the root themselves.
            plainRoot();
            const CommandResult result =
                run(cbkbuild::runDxCommand, {"--book", "uk", "--records", records(line), "--root",
                                             root(), "--charset", charset});
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"),
                      "G4ABC,Lee,," + field + ",,,93045,,1 High St,York\n");
        }
    }
}

// The bound on a book line holds for the line as it is written into the book. A line that fits
// as written but grows past it once converted (a Latin-1 byte is two in UTF-8, "½" is " 1/2" in
// ASCII) is told and left out, and the build goes on; one that shrinks into it is kept. A line
// too long as written is the file's own fault and refused (LineLengthCountsTheKey).
TEST_F(BookCommands, ALineThatGrowsPastTheBoundOnceConvertedIsLeftOut) {
    // Puts as many x between head and tail as bring the line to the given length in bytes. The
    // length must be at least that of head and tail together, as the unsigned difference would
    // wrap below zero.
    const auto padded = [](const std::string& head, const std::string& tail, std::size_t length) {
        return head + std::string(length - head.size() - tail.size(), 'x') + tail;
    };
    const auto repeated = [](std::string_view text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += text;
        return out;
    };
    // The two characters grow from 4 to 10, so a line gains 6: 250 becomes 256 and is left out,
    // while 248 becomes 254 and just fits.
    const std::string halves = "\xc2\xbd\xc2\xbd";  // 4 bytes, " 1/2  1/2 " in ASCII
    // Each byte becomes two, a gain of 6, so 249 becomes 255. In the US case 248 gains one more
    // for the blank in the key and ends at 255 too.
    const std::string accents(6, '\xe9');           // 6 bytes, 12 in UTF-8
    const struct {
        const char* what;
        bool us;
        const char* charset;
        std::string line;    // as written
        std::size_t length;  // once converted, without the LF; 0 when it fits
    } cases[] = {
        {"halves in ASCII", false, "ascii", padded("G4AAA,Lee,,", halves, 250), 256},
        {"halves in ASCII, to the bound", false, "ascii", padded("G4AAA,Lee,,", halves, 248), 0},
        {"Latin-1 bytes in UTF-8", false, "utf-8", padded("G4AAA,Jos", accents, 249), 255},
        {"Latin-1 bytes in UTF-8, with the key", true, "utf-8", padded("K1AAA,Jos", accents, 248),
         255},
        {"UTF-8 letters in Latin-1", false, "latin1",
         padded("G4AAA,Lee,", repeated("\xc3\xa9", 47), 300), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A line as written needs at most the bound; the one that shrinks is the exception.
        const std::string other = c.us ? "K1ZZZ,Doe,Jo" : "G4ZZZ,Doe,Jo";
        // The second record is short and good, and its presence in the book shows that the build
        // went on after the line left out.
        const std::string file = records(c.line + "\n" + other + "\n");
        plainRoot();
        const CommandResult result =
            run(c.us ? cbkbuild::runUsCommand : cbkbuild::runDxCommand,
                c.us ? std::vector<std::string>{"--records", file, "--root", root(), "--charset",
                                                c.charset}
                     : std::vector<std::string>{"--book", "uk", "--records", file, "--root", root(),
                                                "--charset", c.charset});
        ASSERT_EQ(result.status, 0) << result.err << result.out;
        const std::string book = folder.read(c.us ? "cd/CALLBK/CALLBKC.DAT" : "cd/DXBOOKS/UK.CBK");
        // A line that fits must bring no message and must be in the book. The 300 bytes of the
        // Latin-1 case hold 47 letters of two bytes each, so they shrink to 253.
        if (c.length == 0) {
            EXPECT_EQ(result.err, "");
            EXPECT_NE(book.find(c.us ? "K 1AAA," : "G4AAA,"), std::string::npos) << book;
            continue;
        }
        EXPECT_EQ(result.err, "cbkbuild: " + file + ":1: line has " + std::to_string(c.length) +
                                  " characters once converted to " + c.charset +
                                  "; at most 254 fit: left out\n");
        EXPECT_EQ(book, c.us ? "K 1ZZZ,Doe,Jo\n" : "G4ZZZ,Doe,Jo\n");
        // The line left out does not count as read either: two lines were given, and the summary
        // speaks of one.
        EXPECT_NE(result.out.find("1 records read, 1 written"), std::string::npos) << result.out;
    }
}

// Help asked for goes to the normal output with status 0. Wrong or absent options give 2 and a
// message that names the command, while a record file that cannot be opened is a failure of the
// run and gives 1.
TEST_F(BookCommands, HelpAndUsage) {
    for (const auto command : {cbkbuild::runDxCommand, cbkbuild::runUsCommand}) {
        const CommandResult help = run(command, {"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with("Usage: cbkbuild ")) << help.out;
        EXPECT_EQ(help.err, "");
    }
    const CommandResult noRecords = run(cbkbuild::runUsCommand, {"--root", root()});
    EXPECT_EQ(noRecords.status, 2);
    EXPECT_TRUE(noRecords.err.starts_with("cbkbuild: us: give --records FILE\n")) << noRecords.err;
    const CommandResult noRoot = run(cbkbuild::runUsCommand, {"--records", records("")});
    EXPECT_EQ(noRoot.status, 2);
    EXPECT_TRUE(noRoot.err.starts_with("cbkbuild: us: give --records FILE and --root ROOT\n"));
    const CommandResult badBook = run(
        cbkbuild::runDxCommand, {"--book", "france", "--records", records(""), "--root", root()});
    EXPECT_EQ(badBook.status, 2);
    EXPECT_TRUE(badBook.err.starts_with("cbkbuild: dx: give --book uk, italy or canada\n"));
    const CommandResult missing =
        run(cbkbuild::runDxCommand,
            {"--book", "uk", "--records", (folder / "none").string(), "--root", root()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "cbkbuild: cannot open " + (folder / "none").string() +
                               ": No such file or directory\n");
}

// A file of comments alone is no error. The book is empty, but its index still has the 48-byte
// header and one entry of 8 bytes.
TEST_F(BookCommands, EmptyRecordFileGivesAnEmptyBookAndIndex) {
    ASSERT_EQ(us("# nothing yet\n").status, 0);
    EXPECT_EQ(folder.read("cd/CALLBK/CALLBKC.DAT"), "");
    EXPECT_EQ(folder.read("cd/CALLBK/callbkc.idx").size(), 48u + 8u);
}

// Fields count from 0 at the callsign, and 5, 6 and 7 are the dates. A bad date is emptied with a
// warning, and its record stays. 2024-02-29 is day 31 + 29 = 60, so 24060, and 2031-12-31 is
// 31365.
TEST_F(BookCommands, DateFieldsAreCheckedAndIsoDatesBecomeYearAndDay) {
    const CommandResult result = dx("uk",
                                    "G4AAA,A,,B,,93045,2024-02-29,2031-12-31,X\n"
                                    "G4BBB,A,,B,,93367,24-02-29,9300A,X\n"
                                    "G4CCC,A,,B,,2023-02-29, 00001 ,,X\n"
                                    "G4DDD,A,,B,,93000\n"
                                    "G4EEE,G4AAA\n");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string file = (folder / "records.txt").string();
    // 93367 names a day past the year's end and 93000 a day zero, 2023 has no 29 February, and a
    // year of two digits does not go with hyphens. " 00001 " is good once its blanks are off, and
    // so is not told.
    EXPECT_EQ(result.err,
              "cbkbuild: " + file + ":2: field 5 '93367' is not a date YYDDD or YYYY-MM-DD: " +
                  "left empty\ncbkbuild: " + file + ":2: field 6 '24-02-29' is not a date YYDDD " +
                  "or YYYY-MM-DD: left empty\ncbkbuild: " + file + ":2: field 7 '9300A' is not " +
                  "a date YYDDD or YYYY-MM-DD: left empty\ncbkbuild: " + file + ":3: field 5 " +
                  "'2023-02-29' is not a date YYDDD or YYYY-MM-DD: left empty\ncbkbuild: " + file +
                  ":4: field 5 '93000' is not a date YYDDD or YYYY-MM-DD: left empty\n");
    // Every comma stays, so an emptied date does not move the fields after it. G4DDD ends at field
    // 5 and gets no further fields, and the alias line has no dates to check.
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"),
              "G4AAA,A,,B,,93045,24060,31365,X\n"
              "G4BBB,A,,B,,,,,X\n"
              "G4CCC,A,,B,,,00001,,X\n"
              "G4DDD,A,,B,,\n"
              "G4EEE,G4AAA\n");
}

TEST_F(BookCommands, RecordTextIsWrittenInTheCharsetAsked) {
    // The literal is split before "bec" because b is a hexadecimal digit and would be taken into
    // the escape before it.
    const std::string line =
        "VE2ABC,Gagn\xc3\xa9,,Fran\xc3\xa7ois,,,,,1 rue Sainte-Th\xc3\xa9r\xc3\xa8se,Qu\xc3\xa9"
        "bec\n";
    const struct {
        std::vector<std::string> option;
        std::string book;
    } cases[] = {
        {{}, "VE2ABC,Gagne,,Francois,,,,,1 rue Sainte-Therese,Quebec\n"},
        {{"--charset", "utf-8"}, line},
        {{"--charset", "LATIN1"},
         "VE2ABC,Gagn\xe9,,Fran\xe7ois,,,,,1 rue Sainte-Th\xe9r\xe8se,Qu\xe9"
         "bec\n"},
        {{"--charset", "cp437"},
         "VE2ABC,Gagn\x82,,Fran\x87ois,,,,,1 rue Sainte-Th\x82r\x8ase,Qu\x82"
         "bec\n"},
    };
    // Without the option the text is written in ASCII, with accented letters as plain ones. The
    // name LATIN1 shows that upper case is accepted. UTF-8 gives the line back unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option.empty() ? "default" : c.option[1]);
        std::vector<std::string> words = {"--book",      "canada", "--records",
                                          records(line), "--root", root()};
        words.insert(words.end(), c.option.begin(), c.option.end());
        const CommandResult result = run(cbkbuild::runDxCommand, words);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(folder.read("cd/DXBOOKS/CANADA.CBK"), c.book);
    }
    // An unknown charset is a wrong option, so the status is 2 and not 1.
    const CommandResult unknown = run(
        cbkbuild::runDxCommand,
        {"--book", "canada", "--records", records(line), "--root", root(), "--charset", "ebcdic"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err,
              "cbkbuild: unknown charset 'ebcdic': give ascii, utf-8, latin1 or cp437\n");
}

// The server reads the US callbook and its index as two files; with ROOT a link to the tree,
// a rebuild gives a new tree and one rename of the link.
TEST_F(BookCommands, RootThatIsALinkGetsANewTreeAndTheLinkIsSwapped) {
    // The first tree is built under its real path, before the link exists. dx would not do here,
    // as it builds under root().
    std::filesystem::create_directories(folder / "trees/books");
    ASSERT_EQ(run(cbkbuild::runDxCommand, {"--book", "uk", "--records", records("G4AAA,Old\n"),
                                           "--root", (folder / "trees/books").string()})
                  .status,
              0);
    // The target is relative and so is resolved from the folder that holds the link. The link made
    // by the build must keep that form, which the check for the parent "trees" shows.
    std::filesystem::create_directory_symlink("trees/books", folder / "cd");
    // The second comma makes this a record and not an alias line that leads to New.
    const CommandResult result = us("K1ABC,New,\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::filesystem::path target = std::filesystem::read_symlink(folder / "cd");
    EXPECT_EQ(target.parent_path(), "trees");
    EXPECT_TRUE(target.filename().string().starts_with("books-")) << target;
    // The new tree holds the new book and index and the other books as they were; the old
    // tree stays whole for runs still reading it.
    EXPECT_EQ(folder.read("cd/CALLBK/CALLBKC.DAT"), "K 1ABC,New,\n");
    EXPECT_TRUE(folder.exists("cd/CALLBK/callbkc.idx"));
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"), "G4AAA,Old\n");
    EXPECT_FALSE(folder.exists("trees/books/CALLBK/CALLBKC.DAT"));
    EXPECT_EQ(folder.read("trees/books/DXBOOKS/UK.CBK"), "G4AAA,Old\n");
    EXPECT_NE(result.out.find("cbkbuild: " + root() + " now points to " +
                              (folder / "trees" / target.filename()).string() +
                              " (before: " + (folder / "trees/books").string() + ")\n"),
              std::string::npos)
        << result.out;

    // A second build replaces a book in the new tree, leaving the first tree's file alone
    // although the trees share it.
    const CommandResult again = dx("uk", "G4AAA,Newer\n");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(folder.read("cd/DXBOOKS/UK.CBK"), "G4AAA,Newer\n");
    EXPECT_EQ(folder.read("cd/CALLBK/CALLBKC.DAT"), "K 1ABC,New,\n");
    EXPECT_EQ(folder.read("trees/books/DXBOOKS/UK.CBK"), "G4AAA,Old\n");
    // The link has moved on to the second new tree, so the first one is reached by its own name,
    // kept in target.
    EXPECT_EQ(folder.read(("trees" / target.filename() / "DXBOOKS/UK.CBK").string()),
              "G4AAA,Old\n");

    // A build that fails leaves the link and no new tree; the builds' lock file stays.
    const auto before = std::filesystem::read_symlink(folder / "cd");
    // A line without a comma is refused, which makes the build fail.
    EXPECT_EQ(us("K1ABC\n").status, 1);
    EXPECT_EQ(std::filesystem::read_symlink(folder / "cd"), before);
    std::size_t trees = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "trees"))
        trees += entry.path().filename() != ".books.cbkbuild-lock";
    // The three are the tree first built and one for each of the two builds that succeeded. The
    // lock file is passed over in the count.
    EXPECT_EQ(trees, 3u);
}

}  // namespace
}  // namespace cbk::testing::books
