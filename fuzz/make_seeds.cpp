// Writes the seed corpora (fuzz/seeds/TARGET/) from the standard installation of the bodies,
// the sample installation and the cases of the tests. Run it from the fuzz build with the
// source folder as its argument when the seeds are to be made again:
//     build/fuzz/fuzz/fuzz_make_seeds .
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/bodies/fuzz_targets.h"
#include "fuzz/bodies/input_parts.h"
#include "fuzz/bodies/standard_installation.h"

namespace {

namespace fs = std::filesystem;
using cbk::fuzz::partSeparator;
using cbk::fuzz::standardFiles;

// The source folder given on the command line. main sets it before the first seed is made, since
// both the examples read and the seeds written are found from it.
fs::path source;

// Returns the file byte for byte, zero bytes and CRs included. A file that cannot be opened ends
// the program with status 1, so no seed is made from missing text; seeds written before that stay.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string example(const char* relative) {
    return readFile(source / "examples" / relative);
}

// Puts a CR before every LF without looking at what precedes it, so text that already has CR LF
// would get a second CR.
std::string crlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Builds the input of a target that takes several parts: the separator stands between parts, not
// before the first or after the last. The order must be the one in which the target takes them.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    bool first = true;
    for (const std::string_view part : parts) {
        // A flag and not out.empty(), so that an empty first part still gets its separator and the
        // later parts keep their places.
        if (!first) out += partSeparator;
        out += part;
        first = false;
    }
    return out;
}

// Writes one corpus file, making its folders when needed. A seed of the same name is replaced, but
// files under names no longer used here are not removed.
void seed(const char* target, const char* name, std::string_view bytes) {
    const fs::path folder = source / "fuzz" / "seeds" / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The lines of a readable list that are neither blank nor comments.
std::vector<std::string> recordLines(const std::string& list) {
    std::vector<std::string> lines;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) {
        // Only the LF has been taken off by getline; a CR would stay, so a blank CR LF line would
        // count as a record.
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

void requestSeeds() {
    seed("request_file", "standard", standardFiles().request);
    for (const char* name : {"1-found.txt", "2-not-found.txt", "3-alias.txt", "4-dx.txt",
                             "5-white-pages.txt", "6-help.txt"})
        seed("request_file", name, example((std::string("requests/") + name).c_str()));
    // Two requests with a lower-case command; the second has no body and no closing /EX.
    seed("request_file", "lower-case-sp", "sp CBKSRV < K1ABC\nHelp\n/EX\nsp CBKSRV < K1ABC\n");
    seed("request_file", "no-ex", "SP CBKSRV < K1ABC\nK1ABC G4ABC\nbody\n");
    seed("request_file", "nul-line",
         std::string("SP CBKSRV < K1ABC\nHelp\n/EX\nSP CBKSRV < K1ABC\nK1ABC\n\0body\n", 53));
    // The first line has 18 + 61 = 79 characters. The line of 79 y's goes on with K1ABC to 84, so
    // that callsign begins just after the 79th character.
    seed("request_file", "long-lines",
         "SP CBKSRV < K1ABC " + std::string(61, 'x') + "\nG4ABC\n" + std::string(79, 'y') +
             "K1ABC\n/Ex\nSP CBKSRV < K1ABC\nG4AAA G4AAB G4AAC G4AAD G4AAE G4AAF G4AAG G4AAH "
             "G4AAI G4AAJ G4AAK G4AAL\nG4AAM\nG4AN\n/EXIT\n");
    // The byte 26 (0x1a) stands right before a second request. The escape ends there because the S
    // after it is not a hex digit.
    seed("request_file", "crlf-and-26",
         "SP CBKSRV < K1ABC\r\nHelp\r\n/EX\r\n\x1aSP CBKSRV < K1ABC\nHelp\n");
    // Puts the @ in several places: in the command line, doubled before a lower-case callsign, in
    // R: lines with and without a colon, and alone at the end of a line.
    seed("request_file", "routes",
         "SP CBKSRV @ F6XYZ < DL1XYZ\nQRZ? @@ f6abc\nR:111 @F6DEF\n/EX\nSP CBKSRV < K1ABC\n"
         "K1ABC @\nR:222 @:W3XYZ.MD.USA\n/EX\n");
}

void settingsSeeds() {
    seed("settings_file", "standard", standardFiles().settings);
    seed("settings_file", "sample", example("CBKSRV.CFG"));
    seed("settings_file", "three-lines", "bbs/system/server.cfg\ncd/\nhelp.txt\n");
    // The fourth line is a number below zero; tabs and blanks stand before values and before the
    // comments after them.
    seed("settings_file", "negative-limit",
         "bbs/system/server.cfg\n\tcd/ ; tab\n  help.txt\n-1\n\ttexts/english.txt ; tab\n"
         "texts/german.txt\n");
    // The first line comes to 24 + 90 = 114 characters, nearly all of it comment.
    seed("settings_file", "long-comment",
         "bbs/system/server.cfg ; " + std::string(90, 'c') + "\ncd/\nhelp.txt\n3\n" +
             "texts/english.txt\n");
}

void hostConfigSeeds() {
    seed("host_config", "standard", standardFiles().hostConfig);
    seed("host_config", "sample", example("bbs/system/server.cfg"));
    seed("host_config", "short", "# short\nk1abc-1\n\n\nC text\nbbs/system/\n");
    seed("host_config", "blank-system",
         "N0BBS\n1\n2\n3\n  \n5\n6\n7\n8\n9\nV\n11\n12\n"
         "  bbs/mail/mail.in;more\n");
}

void textsSeeds() {
    seed("texts_file", "standard", standardFiles().englishTexts);
    seed("texts_file", "sample-english", example("texts/english.txt"));
    seed("texts_file", "sample-german", example("texts/german.txt"));
    // A $ stands before line ends, doubled, before letters of both cases, and as the very last
    // byte, where no character follows it.
    seed("texts_file", "dollar-at-line-ends",
         "January$\nFebruary$\n$$\n#\nblock two $W$I$U$O$c$V$x$\n; end\n$");
}

void dxSeeds() {
    // The callsigns to look up are the first part and span two lines; the book is the second part.
    const std::string asked = "G4ABC G0AAA G4OLD G8XYZ G9ZZZ\nG4CYC GM3ABC G4ABCD G3AAA";
    seed("dx_book", "standard", joined({asked, standardFiles().ukBook}));
    // Only the book changes. With CR LF a bisection probe lands on the LF itself and the line
    // after it must be compared.
    seed("dx_book", "standard-crlf", joined({asked, crlf(standardFiles().ukBook)}));
    // The example is a readable list, so its comments and blank lines are dropped before the book
    // is built.
    seed("dx_book", "sample",
         joined({"G4XYZ G0ABC G8XYZ",
                 cbk::fuzz::dxBookBytes(recordLines(example("books/uk-records.txt")))}));
    // The book is 17 + 12 = 29 bytes, far below the 512 at which bisection ends, so no halving
    // takes place. G4ABD is an alias to G5AAA, which has no record.
    seed("dx_book", "short", joined({"G4ABC G5AAA", "G4ABC,Jones,,Bob\nG4ABD,G5AAA\n"}));
}

void usSeeds() {
    const cbk::fuzz::StandardFiles& files = standardFiles();
    const std::string asked = "K1ABC W1QX KA1ZZZ K1OLD N2XYZ\nAA6ZZ KL7QQ N4AA N4AX W9A";
    seed("us_book", "standard", joined({asked, files.usIndex, files.usBook}));
    // The index is passed unchanged while crlf() adds a byte for each line, so after 100 lines the
    // text lies 100 bytes beyond where it was.
    seed("us_book", "standard-crlf", joined({asked, files.usIndex, crlf(files.usBook)}));
    std::string book;
    std::string index;
    // Fills book and index through its last two arguments. The block size of 100000 is far more
    // than these four lines need, so they share one block.
    cbk::fuzz::usBookBytes({"K1ABC,Doe,JR,John,Q,50123,93045,04200,12 Main St,Springfield,MA,"
                            "01101-1234,EXTRA,,",
                            "W1AW,ARRL HQ,,,,,,,225 Main St,Newington,CT,06111,CLUB,,",
                            "K1OLD,G4ABC", "N2XYZ,Roe,,Jane,,,,,,,,,TECH,,"},
                           100000, book, index);
    // The index goes before the book, the reverse of the order in which usBookBytes fills them.
    // K1ABX is asked for though the book has no such line.
    seed("us_book", "one-block", joined({"K1ABC K1OLD N2XYZ W1AW K1ABX", index, book}));
}

void whitePagesSeeds() {
    const cbk::fuzz::StandardFiles& files = standardFiles();
    seed("white_pages", "standard",
         joined({"K1ABC W3XYZ G4ABC N2XYZ VE3ABC I1ABC", files.wpIndex, files.wpRecords}));
    std::string index;
    std::string records;
    // Here the index is filled first and the records second, the same order as the parts below.
    cbk::fuzz::whitePagesBytes({{"K1ABC", "N0BBS.#MN.USA.NOAM"}, {"W3XYZ", "W3BBS.#EPA.PA.USA"}},
                               index, records);
    seed("white_pages", "sample", joined({"K1ABC W3XYZ", index, records}));
}

// One user file throughout; what varies is the first part: a callsign in upper case, one in lower
// case, and a sender line with a route.
void userSeeds() {
    seed("user_file", "standard", joined({"K1ABC", standardFiles().userFile}));
    seed("user_file", "german", joined({"dl1xyz", standardFiles().userFile}));
    seed("user_file", "unknown", joined({"W9ZZZ", standardFiles().userFile}));
    seed("user_file", "routed", joined({"@ F6ABC < DL1XYZ", standardFiles().userFile}));
}

// The first `count` lines: the sample's dump is larger than a fuzz input should be.
std::string firstLines(const std::string& text, int count) {
    std::size_t end = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t newline = text.find('\n', end);
        // With fewer line ends than asked for, the whole text is returned, its unfinished last
        // line included. For "a\nb\nc", 2 gives "a\nb\n" and 3 gives all of it.
        if (newline == std::string::npos) return text;
        end = newline + 1;
    }
    return text.substr(0, end);
}

void toolSeeds() {
    // Each file is cut by lines and not by licence, so a licence may keep its row in one file and
    // lose it in another.
    const std::string hd = firstLines(example("uls/HD.dat"), 12);
    const std::string am = firstLines(example("uls/AM.dat"), 12);
    const std::string en = firstLines(example("uls/EN.dat"), 12);
    seed("licence_dump", "sample", joined({hd, am, en}));
    seed("licence_dump", "sample-crlf", joined({crlf(hd), crlf(am), crlf(en)}));
    // A line break inside a field of each file, a stray and a trailing "|", a PO box, a club
    // and a licence with only a licensee-contact row.
    const std::string hdRow = "|||||||||||||||||||||||||||||||||||||||||||||||||||||\r\n";
    // The parts are HD, AM and EN, and the number in the second field ties their rows together.
    // Licences 2 and 4 have no AM row; licence 3 has a bar inside its address, which splits it in
    // two; licence 4 has only a CL row. The grant date 02/29/2024 is a leap day.
    seed("licence_dump", "quirks",
         joined({"HD|1|||K1ABC|A|HA|01/15/2018|01/15/2028" + hdRow +
                     "HD|2|||W1AW|A|HA|01/15/2018|01/15/2028|||\r\n|" + hdRow +
                     "HD|3|||N2XY|A|HA|02/29/2024|02/28/2034" + hdRow +
                     "HD|4|||K3CL|A|HA|02/29/2024|02/28/2034" + hdRow,
                 "AM|1|||K1ABC|E|D|1|||||||||KA1XX\r\n|G|\r\n"
                 "AM|3|||N2XY|T|D|1||||||||||||\r\n",
                 "EN|1|||K1ABC|L|L001|DOE, JOHN|JOHN|Q|DOE||||||12 MAIN\r\nAPT 4|SPRINGFIELD|MA|"
                 "01101|||000|0001234567|I||||||\r\n"
                 "EN|2|||W1AW|L|L002|ARRL INC||||||||||NEWINGTON|CT|06111|225|||0001234568|B||||"
                 "||\r\n"
                 "EN|3|||N2XY|L|L003|ROE, JANE|JANE||ROE||||||1 ELM | REAR|TOWN|NY|12345|||000|"
                 "0001234569|I||||||\r\n"
                 "EN|4|||K3CL|CL|L004|SMITH, AL|AL||SMITH||||||1 OAK ST|TOWN|PA|17000|||000|"
                 "0001234570|I||||||||\r\n"}));
    // Names 18 columns, so a full row has 17 semicolons.
    const std::string canadaHeader =
        "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;qual_c;"
        "qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;"
        "club_postal_code\r\n";
    // One literal is broken off before "al" because a hex escape takes every hex digit that
    // follows: the a would become part of \xa9. The rows include a seven-character callsign,
    // VA3ABC twice and a row of three fields.
    seed("canada_list", "sample",
         canadaHeader +
             "VE2GAG;Fran\xc3\xa7ois;Gagn\xc3\xa9;12 rue Sainte-Th\xc3\xa9r\xc3\xa8se;"
             "Montr\xc3\xa9"
             "al;QC;H2X 1Y4;A;;C;D;;;;;;;\r\n"
             "VA3ABC;Ann;Lee;1 Elm St;Toronto;ON;M5V 2T6;A;;;;E;;;;;;\r\n"
             "VE3RAC;John;Trustee;9 Oak Ave;Ottawa;ON;K1A 0A1;A;;;D;;Radio Amateurs;of Canada;"
             "720 Belfast Rd;Ottawa;ON;K1G 0Z5\r\n"
             "VE1ABCD;Too;Long;1 St;Halifax;NS;B3H 1A1;A;;;;;;;;;;\r\n"
             "VA3ABC;Ann;Again;3 Elm St;Toronto;ON;M5V 2T6;A;;;;;;;;;;\r\n"
             "VE9ZZ;Short;Row\r\n");
    // Begins with the UTF-8 byte order mark, moves the surname to the front, writes CALLSIGN in
    // capitals, adds a 19th column and ends lines with LF alone. The lone \xe9 is an é in Latin-1
    // and is not valid UTF-8.
    seed("canada_list", "reordered",
         "\xef\xbb\xbfsurname;CALLSIGN;first_name;address_line;city;prov_cd;postal_code;qual_a;"
         "qual_b;qual_c;qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;"
         "club_postal_code;extra\nLee;va3abc;Ann;1 Elm St;Toronto;ON;M5V 2T6;A;;;;E;;;;;;;x\n"
         "Jos\xe9;VE2JOS;Latin;1 St;Laval;QC;H7A 1A1;A;B;;;;;;;;;;\n");
    // The record_list target writes its whole input to a file, so these seeds are plain files
    // without separators.
    seed("record_list", "users", example("bbs/system/users.txt"));
    seed("record_list", "stations", example("bbs/system/stations.txt"));
    seed("record_list", "uk-records", example("books/uk-records.txt"));
    seed("record_list", "italy-records-crlf", crlf(example("books/italy-records.txt")));
    for (const char* book : {"uk", "italy", "canada"}) {
        // The book's word serves as seed name, first part and file name. The c_str() pointers
        // belong to temporaries that live until the call ends, which is long enough as seed() does
        // not keep them.
        seed("record_file", (std::string("sample-") + book).c_str(),
             joined({book, example(("books/" + std::string(book) + "-records.txt").c_str())}));
    }
    // Mixes CR LF and LF, a lower-case callsign, a second K1ABC, one alias to a callsign in the
    // list and one to a callsign not in it, a blank line and a last line without a line end.
    seed("record_file", "us",
         joined({"us",
                 "# callsign, then fields 1 to 14\r\n"
                 "K1ABC,Doe,JR,John,Q,50123,93045,04200,12 Main St,Springfield,MA,01101,"
                 "EXTRA,KA1ZZZ,GEN\r\n"
                 "w1aw,ARRL HQ,,,,,,,225 Main St,Newington,CT,06111,CLUB,,\n"
                 "KA1ZZZ,K1ABC\nK1OLD,G4ABC\nN2XYZ,Roe,,Jane,,,,,,,,,TECH,,\n"
                 "K1ABC,Second,,Line,,,,,,,,,,,\n\nAA6ZZ,Zimmer,,Zoe,,,,,,,,,,,"}));
    seed("record_file", "refused",
         joined({"uk", "G4ABC,ok\nI1ABC,wrong book\nG4,x,y\nG4ABCDEFG,too long\n"}));
}

// One seed for each file the check can be given, as the standard installation has it, and a
// few damaged ones.
void checkSeeds() {
    const cbk::fuzz::StandardFiles& files = standardFiles();
    const std::string callsigns = "K1ABC G4ABC W9ZZZ KA1ZZZ I1ABC VE3ABC 4X1AB";
    // Holds pointers so that the books are not copied; they point into files and are valid as long
    // as it is.
    const std::pair<const char*, const std::string*> standard[] = {
        {"settings", &files.settings}, {"host", &files.hostConfig}, {"users", &files.userFile},
        {"texts", &files.englishTexts}, {"help", &files.help},      {"us", &files.usBook},
        {"index", &files.usIndex},     {"uk", &files.ukBook},       {"italy", &files.italyBook},
        {"canada", &files.canadaBook}, {"wpindex", &files.wpIndex}, {"wp", &files.wpRecords},
    };
    // The word is both the name of the seed and its first part, followed by the file's bytes and
    // the callsigns.
    for (const auto& [word, bytes] : standard)
        seed("installation_check", word, joined({word, *bytes, callsigns}));
    // G4XYZ stands before G4ABC, G4ABC comes twice, and G4ZZZ is an alias that leads to itself.
    seed("installation_check", "unsorted-uk",
         joined({"uk", "G4XYZ,b,,,\nG4ABC,a,,,\nG4ABC,c,,,\nG4ZZZ,G4ZZZ\n", "G4ABC G4ZZZ"}));
    // Drops the last seven bytes. The user file must have at least that many, or the subtraction
    // wraps and substr returns it whole.
    seed("installation_check", "cut-users",
         joined({"users", files.userFile.substr(0, files.userFile.size() - 7), "K1ABC"}));
    seed("installation_check", "crlf-us", joined({"us", crlf(files.usBook), "K1ABC"}));
}

}  // namespace

// Returns 2 for wrong arguments; an example that cannot be read ends the run with 1 from readFile.
// The seed functions write to different target folders, so their order does not matter once source
// is set.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SOURCE-FOLDER\n", argv[0]);
        return 2;
    }
    source = argv[1];
    requestSeeds();
    settingsSeeds();
    hostConfigSeeds();
    textsSeeds();
    dxSeeds();
    usSeeds();
    whitePagesSeeds();
    userSeeds();
    toolSeeds();
    checkSeeds();
    return 0;
}
