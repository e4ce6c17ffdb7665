/*
 * Converts a list of stations into the two files of the BBS's White Pages, which must agree with
 * each other. Accepted stations are gathered in a vector, and a station's place there is both the
 * position of its record and the number its index entry carries. The records stay in list order
 * while the index is sorted by callsign. Both contents are written to their output files before
 * either is committed.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cbkbuild/output_file.h"
#include "cbkbuild/tool_support.h"
#include "whitepages/wp_files.h"

namespace cbkbuild {

namespace {

constexpr const char* whitePagesHelp =
    "Usage: cbkbuild whitepages FILE --system DIR [--force]\n"
    "Writes the BBS's own White Pages, the index DIR/wp/WP_SYS.NDX and the record file\n"
    "DIR/wp/WP.SYS, for the sample installation and for tests.\n"
    "FILE holds one station a line: callsign, home BBS, separated by a comma; lines that begin\n"
    "with \"#\" are comments. A callsign has 1 to 6 letters and digits and is stored in upper\n"
    "case, as the BBS stores it; a home BBS has at most 161 characters and may be empty. A\n"
    "control character in a home BBS (a tab, an ESC, a byte 26) is written as a blank, and\n"
    "the station reported.\n"
    "Records are written in list order; a callsign given twice keeps its first line.\n"
    "Existing White Pages are the BBS's own and are replaced only with --force.\n";

// The record keeps a zero byte after the home BBS.
constexpr std::size_t maxHomeBbs = cbk::wpRecordSize - cbk::wpHomeBbsOffset - 1;

// Gives the order of the fields in a list line; the last name is their number.
enum StationField { stationCallsign, stationHomeBbs, stationFieldCount };

struct Station {
    std::string callsign;
    std::string homeBbs;
};

// Returns the text of the problem, or null when the callsign can be stored. The explicit ASCII
// ranges keep the answer independent of the locale and refuse bytes of accented letters.
const char* callsignProblem(const std::string& callsign) {
    if (callsign.empty() || callsign.size() > cbk::wpKeySize) {
        return "callsign must have 1 to 6 characters";
    }
    for (const char c : callsign) {
        const bool letterOrDigit =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) return "callsign must hold letters and digits only";
    }
    return nullptr;
}

const char* homeBbsProblem(const std::string& homeBbs) {
    if (homeBbs.size() > maxHomeBbs) return "home BBS must have at most 161 characters";
    return nullptr;
}

// Changes a to z only and leaves other bytes as they are. It is applied before the duplicate test,
// so "ab1c" and "AB1C" count as one station.
std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return text;
}

// `copy` adds no closing zero; the zero bytes of the fresh record do that. Both lengths must have
// passed the checks above, or the copies would run over their fields.
std::string recordBytes(const Station& station) {
    std::string record(cbk::wpRecordSize, '\0');
    station.callsign.copy(&record[cbk::wpCallsignOffset], station.callsign.size());
    station.homeBbs.copy(&record[cbk::wpHomeBbsOffset], station.homeBbs.size());
    return record;
}

// The key zero-padded to 6 bytes, then the record number, least significant byte first.
std::string indexBytes(const std::vector<Station>& stations) {
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    for (std::size_t n = 0; n < stations.size(); ++n) {
        std::string key = stations[n].callsign;
        // `resize` would also cut a longer key, but `callsignProblem` has already limited it to
        // this size. The padding sorts a short call before a longer one that begins with it:
        // "AB1C" comes before "AB1CD".
        key.resize(cbk::wpKeySize, '\0');
        // `n` counts the stations kept, not the lines of the list, so a duplicate that was left
        // out makes no gap between index and records.
        entries.emplace_back(key, std::uint32_t(n));
    }
    // Byte order: std::string compares its characters as unsigned bytes.
    std::sort(entries.begin(), entries.end());
    std::string bytes;
    for (const auto& [key, number] : entries) {
        bytes += key;
        // Record 258 is 0x102 and is written as the bytes 2, 1, 0, 0, whatever the byte order of
        // the machine.
        for (int i = 0; i < 4; ++i)
            bytes += char((number >> (8 * i)) & 0xFF);
    }
    return bytes;
}

}  // namespace

int runWhitePagesCommand(Arguments arguments) {
    if (hasOption(arguments, "--help")) {
        std::fputs(whitePagesHelp, stdout);
        return 0;
    }
    const auto words = positionalWords(arguments);
    const auto system = optionValue(arguments, "--system");
    if (words.size() != 1 || !system) {
        std::fputs(whitePagesHelp, stderr);
        return 2;
    }
    const std::filesystem::path listPath(words[0]);
    const auto lines = readList(listPath);
    if (!lines) return 1;

    std::vector<Station> stations;
    std::map<std::string, std::size_t> firstLineOf;
    bool valid = true;
    // No progress line: the list is small.
    Reporter reporter(ProgressLine::none);
    CleanedFields cleaned(reporter, listPath);
    for (const ListLine& line : *lines) {
        if (line.fields.size() != stationFieldCount) {
            reportLineError(listPath, line.number, "expected callsign, home BBS");
            valid = false;
            continue;
        }
        const char* problem = callsignProblem(line.fields[stationCallsign]);
        if (!problem) problem = homeBbsProblem(line.fields[stationHomeBbs]);
        if (problem) {
            reportLineError(listPath, line.number, problem);
            valid = false;
            continue;
        }
        const std::string callsign = upperCase(line.fields[stationCallsign]);
        // `emplace` leaves an existing entry alone, so `first` points at the line that gave the
        // callsign first, and the message can name it.
        const auto [first, isNew] = firstLineOf.emplace(callsign, line.number);
        if (!isNew) {
            reportLineError(listPath, line.number,
                            "duplicate callsign " + callsign + ", first given on line " +
                                std::to_string(first->second) + "; this line is left out");
            // Unlike the faults above, a duplicate leaves `valid` true: the line is reported and
            // dropped, and the files are still written.
            continue;
        }
        stations.push_back({callsign, cleaned.cleaned(line.fields[stationHomeBbs], line.number,
                                                      "home BBS", callsign)});
    }
    if (!valid) return 1;

    std::string records;
    for (const Station& station : stations)
        records += recordBytes(station);
    const std::filesystem::path folder = std::filesystem::path(*system) / "wp";
    if (!mayReplaceBbsFiles(arguments, {folder / "WP.SYS", folder / "WP_SYS.NDX"})) return 1;
    // Both files in the one folder, opened once.
    const auto wp = makeFolders(folder);
    if (!wp) return 1;
    OutputFile recordFile(reporter, *wp, "WP.SYS");
    if (!recordFile.ready()) return 1;
    OutputFile indexFile(reporter, *wp, "WP_SYS.NDX");
    // The order matters: the `||` chain stops at the first failure, so neither file is committed
    // unless both were written in full, and the index is committed only after the records it
    // points to.
    if (!recordFile.write(records) || !indexFile.write(indexBytes(stations)) ||
        !recordFile.commit() || !indexFile.commit())
        return 1;
    cleaned.printCount();
    std::printf("cbkbuild: %zu stations written to %s and %s\n", stations.size(),
                (folder / "WP_SYS.NDX").string().c_str(), (folder / "WP.SYS").string().c_str());
    return 0;
}

}  // namespace cbkbuild
