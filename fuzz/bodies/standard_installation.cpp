/*
 * Builds a complete, healthy installation as file contents, lays it out on a memory platform, and
 * judges a server run by what the run leaves behind. The fuzz bodies call layOutStandard, replace
 * the files under test and then call runAndCheck, in that order, since the layout empties the
 * platform. The contents are built once and shared by every layout. The judging needs no knowledge
 * of the input: it compares the files before and after with the recorded writes, and looks at the
 * shape of the replies, the exit status, the descriptors and the lines spoken.
 */
#include "fuzz/bodies/standard_installation.h"

#include <algorithm>
#include <cstring>

#include "callbook/book_order.h"
#include "common/string_helpers.h"
#include "fuzz/bodies/fuzz_check.h"
#include "server/server_run.h"
#include "settings/user_record.h"
#include "whitepages/wp_files.h"

namespace cbk::fuzz {

namespace {

// The file names here must agree with the paths under which layOutStandard puts the files, or the
// server would look elsewhere.
constexpr std::string_view settingsText =
    "; cbksrv settings, as in the sample installation\n"
    "bbs/system/server.cfg   ; 1: the BBS's server configuration\n"
    "cd/                     ; 2: the callbook folder\n"
    "help.txt                ; 3: sent when no callsign is named\n"
    "10                      ; 4: most callsigns in one reply\n"
    "texts/english.txt       ; 5: texts, language 0\n"
    "texts/german.txt        ; 6: texts, language 1\n";

constexpr std::string_view hostConfigText =
    "# Server configuration of the BBS\n"
    "N0BBS-1 ; 0: the BBS callsign\n"
    "JN18DT ; 1\n"
    "1 ; 2\n"
    "Sample County Packet BBS; 3: the $c text\n"
    "bbs/system/; 4: the system folder\n"
    "8 ; 5\n2 ; 6\n1 ; 7\n0 ; 8\n0 ; 9\n"
    "cbksrv 1.0; 10: the $V text\n"
    "0 ; 11\n0 ; 12\n"
    "bbs/mail/mail.in ; 13: the import file\n";

// The texts are found by position. Single lines count from 1: twelve months, five labels (13 to
// 17), the home-BBS label (18) and the title (19). Lines that begin with "#" or ";" count
// separately: four stand above the blocks, so "is not in the callbook" follows the fifth, the
// alias text the sixth, and the introduction the eleventh. Adding or dropping such a line shifts
// the blocks after it.
std::string textsOf(std::string_view language, std::string_view intro) {
    std::string text = "# texts " + std::string(language) +
                       "\n"
                       "January\nFebruary\nMarch\nApril\nMay\nJune\nJuly\nAugust\n"
                       "September\nOctober\nNovember\nDecember\n"
                       "; labels\n"
                       "Born:\nLicensed:\nExpires:\nPrevious call:\nPrevious class: ; comment\n"
                       "# home BBS\nHome BBS:\n"
                       "# title\n" +
                       std::string(language) + " Callbook answer for $I ($U) $$5\n";
    for (const char* block : {"#\nis not in the callbook.\n", "#\nnow look under:$W\n",
                              "#\nseven\n", "#\neight\n", "#\nnine\n", "#\nten\n"})
        text += block;
    text += "# 11: introduction\n";
    text += intro;
    return text;
}

constexpr std::string_view helpText =
    "How to use CBKSRV: send callsigns in the title or at the start of the lines.\n"
    "Example:  SP CBKSRV  with the title  K1ABC G4XYZ\n";

// A finished message, ending in "/EX", so a run on the standard files finds nothing to close
// before it appends.
constexpr std::string_view earlierImportText =
    "#\r\nSP W3XYZ < N0BBS\r\nAn earlier reply the BBS has not taken yet\r\n/EX\r\n";

// Two messages. The first mixes records, callsigns in none of the books (W1QX, 4X1AB) and aliases,
// among them K1CYC, which leads to G4CYC and back to K1CYC. The second names no callsign, comes
// from the user with language 1 and ends with a lower-case "/ex".
constexpr std::string_view requestText =
    "SP CBKSRV < K1ABC\n"
    "K1ABC G4ABC K1OLD W1QX @ n0bbs.#mn.usa\n"
    "I1OLD VE3OLD K1CYC N2XYZ 4X1AB\n"
    "R:261222/1604Z @:N0BBS.#MN.USA.NOAM\n"
    "Please look these up.\n"
    "/EX\n"
    "SP CBKSRV @ F6XYZ < DL1XYZ\n"
    "Help\n"
    "R:261222/1610Z @:F6XYZ.FRA.EU\n"
    "/ex\n";

// Record lines, the callsign first: fields 1 to 14 are last name, suffix, first name, middle
// initial, born, licensed, expires (YYDDD), street, town, state, postcode, class, previous
// call, previous class. Two fields make an alias line.
const std::vector<std::string> usLines = {
    "K1ABC,Doe,JR,John,Q,50123,93045,04200,12 Main St,Springfield,MA,01101-1234,EXTRA,KA1ZZZ,GEN",
    "W1AW,ARRL HQ,,,,,,,225 Main St,Newington,CT,06111,CLUB,,",
    "N2XYZ,Roe,,Jane,,,,,,,,,TECH,,",
    "W3XYZ,Lindqvist,,Mary,E,,21273,31273,7 Lantern Way,Spruceville,PA,17042,GEN,,",
    "N0BBS,Sample County Packet Group,,,,,20153,30153,1 Signal Hill Dr,Ashbrook,MN,55301,CLUB,,",
    "AA6ZZ,Zimmer,,Zoe,,60001,00060,99366,1 Leap Rd,Dayton,OH,45401,EXTRA,,",
    "KL7QQ,Quinn,,Quentin,,,,,,Anchorage,AK,99501,GEN",
    "W1QRZ,Cedar Hollow Amateur Radio Club,,,,,18015,28015,200 Quarry Rd,Cedar Hollow,CT,06123,",
    "KA1ZZZ,K1ABC",
    "K1OLD,G4ABC",
    "K1CYC,G4CYC",
    "KC3DEF,N3ABC",
    "N3ABC,Pemberton,JR,Walter,,,20306,30306,88 Orchard Ln,Laurel Ridge,MD,21702-1188,ADV,,",
    "K1ABD,Three,,Commas,,,,,,,,,,,,,,,,,",
    "W9A,Short,,Suffix,,,,,,,,,,,",
};

// G8XYZ points within this book, while G4OLD leads to Italy and G4CYC to the US book, where it
// closes the ring with K1CYC.
const std::vector<std::string> ukLines = {
    "G0AAA,Smith,,Anne,,,93045,99200,1 High St,Leeds,,LS1 1AA,FULL,,",
    "G4ABC,Jones,,Bob,R,,95350,,2 Low Rd,York,N Yorks,YO1 2BB,FULL,G8XYZ,INT",
    "G8XYZ,G4ABC",
    "G4OLD,I1ABC",
    "G4CYC,K1CYC",
    "G4XYZ,Hargreaves,,Colin,J,52101,78200,,12 Mill Lane,Thornby Bridge,N Yorks,HG3 4QT,FULL,,",
    "GM3ABC,MacLeod,,Ian,,,88100,,3 Glen Rd,Oban,Argyll,PA34 4AA,FULL,,",
    "G4ABCDE,Seven,,Characters,,,,,,,,,,,",
};

const std::vector<std::string> italyLines = {
    "I1ABC,Rossi,,Mario,,,90010,,Via Roma 1,Torino,TO,10100,ORD,,",
    "I1OLD,VE3ABC",
    "I2ABC,Bianchi,,Luca,,,91020,,Via Po 2,Milano,MI,20100,ORD,,",
    "IK1XYZ,Verdi,,Anna,,,92030,,Via Dante 3,Genova,GE,16100,ORD,,",
};

// This book gets no fillers, so it stays at three lines.
const std::vector<std::string> canadaLines = {
    "VE3ABC,Tremblay,,Marc,,,94040,,1 Rue Principale,Ottawa,ON,K1A 0A1,ADV,,",
    "VE3OLD,K1ABC",
    "VA2XYZ,Gagnon,,Julie,,,95050,,2 Rue Nord,Quebec,QC,G1A 1A1,BASIC,,",
};

// Fillers make each book long enough for several bisection steps.
void addFillers(std::vector<std::string>& lines, std::string_view prefix, int count) {
    // The two letters count in base 26: with "N4", 0 gives N4AA and 23 gives N4AX. Beyond 676
    // fillers the first letter would run past "Z".
    for (int i = 0; i < count; ++i) {
        std::string call(prefix);
        call += char('A' + i / 26);
        call += char('A' + i % 26);
        lines.push_back(call + ",Filler" + std::to_string(i) + ",,Frank,,," +
                        std::to_string(80000 + i) + ",,1 Long Road,Townsville,,00000,GEN,,");
    }
}

StandardFiles buildStandardFiles() {
    StandardFiles files;
    files.settings = settingsText;
    files.hostConfig = hostConfigText;
    // DL1XYZ has language 1, the German texts, and a first name holding the same $ marks that the
    // texts use.
    files.userFile = userFileBytes({{"N0BBS", 0, "Sysop"},
                                    {"K1ABC", 0, "John"},
                                    {"W3XYZ", 0, "Mary"},
                                    {"DL1XYZ", 1, "Hans$W$$"}});
    files.englishTexts = textsOf("EN", "EN Hello $I ($U) from $O, $c.$W\nCallbook data follow.\n");
    files.germanTexts = textsOf("DE", "DE Hallo $I ($U) von $O, $V.\nHier die Daten.\n");
    files.help = helpText;
    files.earlierImport = earlierImportText;
    files.request = requestText;

    // The lists are copied because fillers are added; their order does not matter, as the book
    // builders sort.
    std::vector<std::string> us = usLines;
    addFillers(us, "N4", 24);
    usBookBytes(us, 1024, files.usBook, files.usIndex);
    std::vector<std::string> uk = ukLines;
    addFillers(uk, "G3", 20);
    files.ukBook = dxBookBytes(uk);
    std::vector<std::string> italy = italyLines;
    addFillers(italy, "I5", 10);
    files.italyBook = dxBookBytes(italy);
    files.canadaBook = dxBookBytes(canadaLines);

    // Records keep the order given here, and only the index is sorted. N2XYZ has to stay sixth,
    // since the memcpy below overwrites the callsign of record 5, counted from 0. VE3ABC has a
    // record with an empty home BBS.
    whitePagesBytes({{"K1ABC", "N0BBS.#MN.USA.NOAM"},
                     {"W3XYZ", "W3BBS.#EPA.PA.USA.NOAM"},
                     {"G4ABC", "GB7ABC"},
                     {"I1ABC", "IR1BBS"},
                     {"VE3ABC", ""},
                     {"N2XYZ", "N2BBS"}},
                    files.wpIndex, files.wpRecords);
    // N2XYZ's record is taken by another station: the index points at a stranger.
    std::memcpy(files.wpRecords.data() + 5 * wpRecordSize + wpCallsignOffset, "N2XYQ", 5);
    return files;
}

// The key order of the US book: suffix, digit, prefix.
std::string usOrder(std::string_view key) {
    // Expects a six-character key: two for the prefix, one digit, three for the suffix. "KA1ZZZ"
    // becomes "ZZZ1KA", so plain string comparison then sorts by suffix first.
    return std::string(key.substr(3, 3)) + key[2] + std::string(key.substr(0, 2));
}

// The header is 48 characters: 16 spaces, three numbers padded on the right to 8 characters, and 8
// spaces. 1024 is written as "1024" and four spaces; a number of more than eight digits would be
// cut.
std::string indexHeader(int blockSize, int entryCount) {
    const auto field = [](int value) {
        std::string text = std::to_string(value);
        text.resize(8, ' ');
        return text;
    };
    return std::string(16, ' ') + field(blockSize) + field(entryCount) + field(8) +
           std::string(8, ' ');
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::size_t countOf(std::string_view text, char c) {
    return std::size_t(std::count(text.begin(), text.end(), c));
}

// What an append puts before its reply when the file's last message was left unfinished: a
// line end where one is missing, the line for a message cut before its body, then "/EX"
// unless the last line ends the message already.
std::string_view closingBefore(std::string_view bytes) {
    // The first match wins, so a longer closing has to stand before those it begins with: with
    // "\r\n" ahead of "\r\n/EX\r\n", the "/EX" would stay in front of the reply and fail the next
    // check. An ordinary append begins with "#" and matches none. The views point to literals, so
    // returning one is valid.
    for (const std::string_view closing :
         {"\r\n(reply cut short)\r\n/EX\r\n", "\n(reply cut short)\r\n/EX\r\n",
          "(reply cut short)\r\n/EX\r\n", "\r\n/EX\r\n", "\n/EX\r\n", "/EX\r\n", "\r\n", "\n"}) {
        if (bytes.substr(0, closing.size()) == closing) return closing;
    }
    return {};
}

bool isLockFile(std::string_view path) {
    return path.ends_with(".lck") || path.ends_with(".LCK");
}

void checkAppend(const testing::MemoryPlatform::Write& write, InputFrom input) {
    // What is left after the closing must be one whole reply, from "#" to "/EX".
    const std::string bytes = write.bytes.substr(closingBefore(write.bytes).size());
    check(startsWith(bytes, "#\r\nSP "),
          "an append to " + write.path + " does not begin a reply with \"#\" and \"SP\"");
    constexpr std::string_view closing = "\n/EX\r\n";
    // The size is tested first, because the subtraction would wrap round on a shorter append.
    check(bytes.size() >= closing.size() &&
              bytes.compare(bytes.size() - closing.size(), closing.size(), closing) == 0,
          "an append to " + write.path + " does not end with \"/EX\" on a line of its own");
    // A sysop's own files may put such lines into a reply, so for them the outer shape is all that
    // is checked.
    if (input == InputFrom::sysop) return;
    // Nothing in a reply but its last line may end the message for the BBS: no other line
    // that reads as "/EX", nor a piece of a long line as a reader in pieces of 79 characters
    // takes it, and no byte 26.
    check(bytes.find('\x1a') == std::string::npos,
          "an append to " + write.path + " holds a byte 26");
    std::size_t ends = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t next = bytes.find('\n', at);
        const std::size_t end = next == std::string::npos ? bytes.size() : next + 1;
        const std::string_view line = std::string_view(bytes).substr(at, end - at);
        // Each piece start is tested as if it began a line. A line of 160 characters with its LF
        // is tested at 0, 79 and 158, so an "/EX" in the middle counts if it falls on one of
        // these.
        for (std::size_t piece = 0; piece < line.size(); piece += readerPieceLength) {
            if (beginsWithEndOfMessage(line.substr(piece))) ++ends;
        }
        at = end;
    }
    // The one allowed is the closing line found above; two mean that the BBS would end the message
    // early.
    check(ends == 1, "an append to " + write.path + " holds " + std::to_string(ends) +
                         " lines that end a message: \"" + bytes + "\"");
}

// The lines that begin with `start` (a path named in another line may hold the same words).
std::size_t linesBeginning(std::string_view diagnostics, std::string_view start) {
    std::size_t lines = 0;
    for (std::size_t at = 0; at < diagnostics.size();) {
        // `at` stands only at line starts, so the same words further along a line are not counted.
        if (diagnostics.substr(at, start.size()) == start) ++lines;
        const std::size_t next = diagnostics.find('\n', at);
        if (next == std::string_view::npos) break;
        at = next + 1;
    }
    return lines;
}

// Lines on standard error that a run may write besides its one console or diagnostic line:
// each message whose sender gets no reply is passed over with one of them (as many as a run
// walks messages at most), and the first append to an import file whose last message was
// unfinished names the message it closed.
constexpr std::string_view keptRequestLine = "cbksrv: kept the request file ";

// Returns how many lines runAndCheck may leave out of its count, after testing that each kind
// stays within its own limit.
std::size_t linesBesidesTheOne(std::string_view diagnostics) {
    const std::size_t refused =
        linesBeginning(diagnostics, "cbksrv: cannot answer a message of the request file ");
    check(refused <= std::size_t(mostMessagesPerRequest),
          "more lines for refused senders than a run walks messages");
    const std::size_t closed =
        linesBeginning(diagnostics, "cbksrv: closed an unfinished message in the import file ");
    check(closed <= 1, "more than one line for an unfinished message closed");
    const std::size_t kept = linesBeginning(diagnostics, keptRequestLine);
    check(kept <= 1, "more than one line for the request file kept");
    return refused + closed + kept;
}

void checkFiles(const testing::MemoryPlatform& system,
                const std::map<std::string, std::string>& before) {
    // The model of the disk after the run: the earlier bytes with each recorded write added at the
    // end, in order. A file that was rewritten or cut short therefore differs from it.
    std::map<std::string, std::string> expected = before;
    for (const testing::MemoryPlatform::Write& write : system.writes())
        expected[write.path] += write.bytes;
    // This pass sees the files that still exist; those that vanished are found by the second loop,
    // over `before`.
    for (const auto& [path, bytes] : system.files()) {
        const auto was = expected.find(path);
        // A missing import file is created even when nothing is written to it.
        const std::string& wanted = was == expected.end() ? std::string() : was->second;
        check(bytes == wanted, path +
                                   " holds other bytes than its earlier content and the "
                                   "replies appended to it");
    }
    // The request file is erased by a run that answered it, and kept, with its line, by one
    // that ended early; every other file stays.
    const std::string requestPath =
        std::string(testing::MemoryPlatform::workingDirectory) + "/" + std::string(paths::request);
    for (const auto& [path, bytes] : before) {
        const bool gone = system.file(path) == nullptr;
        if (path == requestPath) {
            const bool keptLine = linesBeginning(system.diagnostics, keptRequestLine) == 1;
            // Exactly one of the two must hold: erased without the line, or kept with it.
            check(gone != keptLine, gone ? "the request file is erased and said to be kept"
                                         : "the request file is kept without its line");
            continue;
        }
        check(!gone, path + " is gone after the run");
    }
}

}  // namespace

// Built on the first call and kept for the life of the process, so callers may hold the reference.
const StandardFiles& standardFiles() {
    static const StandardFiles files = buildStandardFiles();
    return files;
}

void layOutStandard(testing::MemoryPlatform& system) {
    const StandardFiles& files = standardFiles();
    // Must come first: it also drops the writes, misuses and open descriptors of the previous run,
    // which runAndCheck would otherwise blame on the next.
    system.reset();
    system.put(paths::settings, files.settings);
    system.put(paths::hostConfig, files.hostConfig);
    system.put(paths::userFile, files.userFile);
    system.put(paths::englishTexts, files.englishTexts);
    system.put(paths::germanTexts, files.germanTexts);
    system.put(paths::help, files.help);
    system.put(paths::importFile, files.earlierImport);
    system.put(paths::request, files.request);
    system.put(paths::usBook, files.usBook);
    system.put(paths::usIndex, files.usIndex);
    system.put(paths::ukBook, files.ukBook);
    system.put(paths::italyBook, files.italyBook);
    system.put(paths::canadaBook, files.canadaBook);
    system.put(paths::wpIndex, files.wpIndex);
    system.put(paths::wpRecords, files.wpRecords);
}

std::string userFileBytes(const std::vector<UserRecord>& users) {
    std::string bytes;
    for (const UserRecord& user : users) {
        std::string record(user_record::size, '\0');
        // copy() adds no terminator; the zero bytes come from the record's initial fill. A
        // callsign beyond six characters or a first name beyond twelve is cut, so neither can run
        // on past that length.
        user.callsign.copy(&record[user_record::callsignOffset],
                           std::min<std::size_t>(user.callsign.size(), 6));
        record[user_record::languageOffset] = char(user.language);
        user.firstName.copy(&record[user_record::firstNameOffset],
                            std::min<std::size_t>(user.firstName.size(), 12));
        bytes += record;
    }
    return bytes;
}

void whitePagesBytes(const std::vector<WhitePagesEntry>& stations, std::string& index,
                     std::string& records) {
    index.clear();
    records.clear();
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    for (std::size_t n = 0; n < stations.size(); ++n) {
        // Each text keeps a zero byte after it, before the next field or the record's end.
        std::string record(wpRecordSize, '\0');
        stations[n].callsign.copy(&record[wpCallsignOffset],
                                  wpHomeBbsOffset - wpCallsignOffset - 1);
        stations[n].homeBbs.copy(&record[wpHomeBbsOffset], wpRecordSize - wpHomeBbsOffset - 1);
        records += record;
        // Longer callsigns are cut to the key size and shorter ones filled with zero bytes, so
        // that the keys compare at equal length.
        std::string key = stations[n].callsign.substr(0, wpKeySize);
        key.resize(wpKeySize, '\0');
        entries.emplace_back(key, std::uint32_t(n));
    }
    // Equal keys fall back to the record number, the second half of the pair.
    std::sort(entries.begin(), entries.end());
    for (const auto& [key, number] : entries) {
        std::string entry(wpIndexEntrySize, '\0');
        key.copy(entry.data(), wpKeySize);
        // Lowest byte first: record number 258 is stored as 2, then 1, then zeros.
        for (std::size_t byte = 0; byte < wpIndexEntrySize - wpRecordNumberOffset; ++byte)
            entry[wpRecordNumberOffset + byte] = char((number >> (8 * byte)) & 0xff);
        index += entry;
    }
}

void usBookBytes(std::vector<std::string> lines, int blockSize, std::string& book,
                 std::string& index) {
    for (std::string& line : lines) {
        // Every line needs a comma; without one the substr(comma) below throws.
        const std::size_t comma = line.find(',');
        CallsignText key;
        makeUsKey(key, std::string_view(line).substr(0, comma));
        line = std::string(key.view()) + line.substr(comma) + "\n";
    }
    // Lines with the same key keep the order in which they were given.
    std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return usOrder(a.substr(0, 6)) < usOrder(b.substr(0, 6));
    });
    book.clear();
    for (const std::string& line : lines)
        book += line;
    // The first entry is the book's first key, which is why the count starts at 1; the caller has
    // to pass at least one line.
    std::string entries = book.substr(0, 6) + "  ";
    int count = 1;
    // For each block boundary the entry is the key of the first line that starts after it. With
    // blocks of 1024 and an LF at 1050, the second entry is the line at 1051; a line starting at
    // exactly 1024 is passed over for the next one. A line that spans two boundaries gives its
    // successor two equal entries. The loop ends when no line follows, and needs a block size
    // above zero, as a step of zero would not advance.
    for (std::size_t block = std::size_t(blockSize);; block += std::size_t(blockSize)) {
        const std::size_t lineEnd = book.find('\n', block);
        if (lineEnd == std::string::npos || lineEnd + 1 >= book.size()) break;
        entries += book.substr(lineEnd + 1, 6) + "  ";
        ++count;
    }
    index = indexHeader(blockSize, count) + entries;
}

std::string dxBookBytes(std::vector<std::string> lines) {
    // Whole lines are compared, which still orders by callsign: the comma sorts before digits and
    // letters, so "G4ABC," comes before "G4ABCDE,".
    std::sort(lines.begin(), lines.end());
    std::string book;
    for (const std::string& line : lines)
        book += line + "\n";
    return book;
}

void runAndCheck(testing::MemoryPlatform& system, InputFrom input) {
    // A copy, not a reference, because the run changes the platform's own map.
    const std::map<std::string, std::string> before = system.files();
    const char* const arguments[] = {paths::program.data(), paths::request.data()};
    const int status = runServer(system, 2, arguments);

    for (const std::string& misuse : system.misuses())
        fail("the server called " + misuse);
    check(system.openDescriptors() == 0,
          std::to_string(system.openDescriptors()) + " descriptors are left open");
    check(status == 0 || status == 1, "exit status " + std::to_string(status));
    // Status 1 stands for a run that wrote nothing, and lock files count as writes here.
    check(status == 0 || system.writes().empty(), "exit status 1 after a reply was written");
    // The writes that count are the import file's; a lock file's holds the run's name and id.
    for (const testing::MemoryPlatform::Write& write : system.writes()) {
        if (!isLockFile(write.path)) checkAppend(write, input);
    }
    checkFiles(system, before);
    // Console writes and diagnostic lines are added up, a last line without LF counting as one,
    // and the permitted extra lines are taken off. With no console write and two diagnostic lines,
    // one of them for the kept request file, this gives 0 + 2 + 0 - 1 = 1, which passes. Each line
    // taken off was counted before, so the result cannot wrap below zero.
    const std::size_t messages =
        std::size_t(system.consoleWrites) + countOf(system.diagnostics, '\n') +
        (system.diagnostics.empty() || system.diagnostics.back() == '\n' ? 0 : 1) -
        linesBesidesTheOne(system.diagnostics);
    check(messages <= 1, "more than one console or diagnostic line: \"" + system.console +
                             "\" and \"" + system.diagnostics + "\"");
}

}  // namespace cbk::fuzz
