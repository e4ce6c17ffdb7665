#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/memory_platform.h"

// The installation every server target runs on: the sample installation's layout under the
// working directory, with callbooks of a few dozen lines each (so that the bisection and the
// US index take several steps), alias lines that lead through all four books and round in a
// circle, and White Pages that know some of the stations. A target replaces one of its files
// with the fuzzer's bytes.

namespace cbk::fuzz {

namespace paths {
inline constexpr std::string_view program = "/fz/cbksrv";
inline constexpr std::string_view settings = "CBKSRV.CFG";
inline constexpr std::string_view hostConfig = "bbs/system/server.cfg";
inline constexpr std::string_view userFile = "bbs/system/INF.SYS";
inline constexpr std::string_view englishTexts = "texts/english.txt";
inline constexpr std::string_view germanTexts = "texts/german.txt";
inline constexpr std::string_view help = "help.txt";
inline constexpr std::string_view importFile = "bbs/mail/mail.in";
inline constexpr std::string_view request = "request.txt";
inline constexpr std::string_view usBook = "cd/CALLBK/CALLBKC.DAT";
inline constexpr std::string_view usIndex = "cd/CALLBK/callbkc.idx";
inline constexpr std::string_view ukBook = "cd/DXBOOKS/UK.CBK";
inline constexpr std::string_view italyBook = "cd/DXBOOKS/ITALY.CBK";
inline constexpr std::string_view canadaBook = "cd/DXBOOKS/CANADA.CBK";
inline constexpr std::string_view wpIndex = "bbs/system/wp/WP_SYS.NDX";
inline constexpr std::string_view wpRecords = "bbs/system/wp/WP.SYS";
}  // namespace paths

/// The files of the standard installation, built once.
struct StandardFiles {
    std::string settings;
    std::string hostConfig;
    std::string userFile;
    std::string englishTexts;
    std::string germanTexts;
    std::string help;
    std::string earlierImport;  // a reply the BBS has not taken yet
    std::string request;
    std::string usBook;
    std::string usIndex;
    std::string ukBook;
    std::string italyBook;
    std::string canadaBook;
    std::string wpIndex;
    std::string wpRecords;
};
const StandardFiles& standardFiles();

/// Empties `system` and lays the standard installation out in it.
void layOutStandard(testing::MemoryPlatform& system);

struct UserRecord {
    std::string callsign;
    unsigned char language = 0;
    std::string firstName;
};
/// INF.SYS bytes: one record a user, laid out as settings/user_record.h says.
std::string userFileBytes(const std::vector<UserRecord>& users);

struct WhitePagesEntry {
    std::string callsign;
    std::string homeBbs;
};
/// WP_SYS.NDX (entries sorted by key) and WP.SYS (records in list order), laid out as
/// whitepages/wp_files.h says.
void whitePagesBytes(const std::vector<WhitePagesEntry>& stations, std::string& index,
                     std::string& records);

/// A US book sorted in the book's order (suffix, digit, prefix) from record lines that begin
/// with a callsign, that callsign replaced by its six-character key; and its index with one
/// entry a block, each the key of the first line that a look-up starting in that block scans.
void usBookBytes(std::vector<std::string> lines, int blockSize, std::string& book,
                 std::string& index);

/// A DX book: the lines sorted by their callsign as unsigned bytes.
std::string dxBookBytes(std::vector<std::string> lines);

/// Runs the server on the installation in `system` with the request file "request.txt" and
/// checks what the rules promise for every run: no crash, no descriptor left open or used
/// after its close, an exit status of 0 or 1 (1 only with nothing written), only the import
/// file changed and only by appending, every append one whole reply that begins with "#" and
/// ends with "/EX" on a line of its own, and at most one console or diagnostic line (a line
/// saying that a sender gets no reply comes besides). Where the input is what strangers write
/// (a request, a book, the White Pages, the user file: `InputFrom::strangers`), no line of a
/// reply but its last reads as the end of a message and no reply holds a byte 26; the
/// sysop's own files (settings, host configuration, texts) go into replies as they are.
enum class InputFrom { strangers, sysop };
void runAndCheck(testing::MemoryPlatform& system, InputFrom input = InputFrom::strangers);

}  // namespace cbk::fuzz
