#pragma once

// The licensing authority's public licence dump: pipe-delimited record files, EN (entity), AM
// (amateur) and HD (licence header) rows, joined by the unique system identifier in field 2.
// The reader keeps the active licences and turns each into a US callbook record line, and each
// previous call sign that no active licence holds any more into an alias line.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cbkbuild/book_writer.h"
#include "cbkbuild/charset.h"
#include "cbkbuild/dump_file.h"
#include "cbkbuild/record_line_writer.h"
#include "cbkbuild/spilled_sort.h"

namespace cbkbuild {

struct DumpFiles {
    DumpInput entities;  // EN.dat
    DumpInput amateurs;  // AM.dat
    DumpInput headers;   // HD.dat
};

/// The record files in a folder, found ignoring the case of their names. Reports and returns
/// nothing when one is missing or cannot be opened.
std::optional<DumpFiles> openDumpFolder(const std::filesystem::path& folder);

/// The record files inside the dump's zip as downloaded (see `openZipInputs`).
std::optional<DumpFiles> openDumpZip(const std::filesystem::path& zip);

/// A bad row, or a licence left out, with where it stands.
struct DumpProblem {
    std::string file;
    std::size_t line = 0;
    std::string message;
};

/// Rows of one file that ran over more than one line, and the line the first of them begins on.
struct JoinedRows {
    std::size_t rows = 0;
    std::size_t firstLine = 0;
};

/// What the reader did, for the summary at the end of a build.
struct DumpSummary {
    std::size_t entityRows = 0;
    std::size_t amateurRows = 0;
    std::size_t headerRows = 0;
    std::size_t malformedRows = 0;
    std::size_t kept = 0;
    /// EN rows whose licence is not active, by its status code.
    std::map<std::string, std::size_t> notActive;
    std::size_t withoutHeader = 0;        // EN rows with no HD row
    std::size_t activeWithoutEntity = 0;  // active HD rows with no EN row
    std::size_t withoutAmateur = 0;       // kept without operator class and previous call sign
    std::size_t notUsCallsign = 0;
    std::size_t duplicates = 0;
    std::size_t tooLong = 0;
    std::size_t aliases = 0;
    std::size_t previousHeld = 0;          // previous call signs an active licence holds now
    std::size_t previousClaimedTwice = 0;  // named by more than one licence: the latest grant wins
    std::size_t previousNotUs = 0;
    std::size_t problemsNotShown = 0;
    std::size_t strayBars = 0;      // rows left out for more fields than the layout has
    std::size_t overlongLines = 0;  // lines longer than any of the dump, left out
    std::size_t contactOnly = 0;    // kept from a licensee-contact row, the licence having no other
    std::size_t controlCharacterFields = 0;  // of licences kept, written with blanks for them
    /// Rows that ran over more than one line and were joined, by file.
    std::map<std::string, JoinedRows> joined;
};

/// The book's lines (records and aliases, each ending in a newline, in the book's order),
/// or `failure` saying why the dump could not be read.
struct DumpResult {
    std::vector<std::string> lines;
    std::vector<DumpProblem> problems;
    DumpSummary summary;
    std::string failure;
};

/// How the dump is read in bounded memory: each file's rows are sorted by system identifier in
/// runs spilled into `spillFolder` and joined; the licences are then sorted by call sign.
struct UlsReading {
    std::filesystem::path spillFolder;
    /// The spill folder open, when it is (`spillFolder` then only names it).
    int spillFolderDescriptor = AT_FDCWD;
    std::size_t runBytes = runBytesLimit();
    DumpProgress progress;
    /// Each book line in the book's order, without its LF; false ends the reading.
    std::function<bool(std::string_view line)> sink;
    /// Told of the phase after the reading: "sorting", "writing".
    std::function<void(std::string_view phase)> phase;
    /// Told of EN rows read.
    std::function<void(std::size_t rows)> kept;
};

/// Reads HD, then AM, then EN, and gives the book's lines to `reading.sink`; `lines` stays
/// empty. `failure` is set when a file cannot be read or a run cannot be spilled.
DumpResult readUlsDump(DumpFiles& files, const UlsReading& reading, Charset charset);

/// Reads HD, then AM, then EN. Rows that are not in the dump's form are reported and left out;
/// `failure` is set only when a file cannot be read. Text values are converted to `charset`.
DumpResult readUlsDump(DumpFiles& files, const DumpProgress& progress = {},
                       Charset charset = Charset::ascii);

/// A licence as the US callbook record shows it, values already cleaned.
struct UsLicence {
    std::string key;  // the six-character key of the call sign
    std::string lastName;
    std::string suffix;
    std::string firstName;
    std::string middleInitial;
    std::string grantDate;   // YYDDD or empty
    std::string expiryDate;  // YYDDD or empty
    std::string street;
    std::string city;
    std::string state;
    std::string zip;
    std::string operatorClass;
    std::string previousCall;
    std::string previousClass;
};

/// The longest book line, its newline included: the book writer's.
constexpr std::size_t maxBookLine = longestBookLine;

/// The record line of a licence, its newline included. Every value is cut to the 80 characters
/// the server reads; then the street, and after it the names (suffix, middle initial, first
/// name, last name), are shortened until the line fits `longestBookLine`, in UTF-8 between
/// characters; nothing when even that is not enough.
std::optional<std::string> usRecordLine(UsLicence licence, Charset charset = Charset::ascii);

/// The key of a call sign the US callbook can hold (prefix of one or two letters, one digit,
/// a suffix of one to three letters, and no first letter that the server sends to a DX book),
/// or nothing.
std::optional<std::string> usCallbookKey(std::string_view callsign);

/// A dump date mm/dd/yyyy as YYDDD (two-digit year, day of the year from 001), or nothing.
std::optional<std::string> yyddd(std::string_view date);

/// The operator class as the callbook shows it: E "EXTRA", A "ADV", G "GEN", T "TECH",
/// P "TECH+", N "NOVICE"; any other code as it stands.
std::string classWord(std::string_view code);

/// The street line of a licensee who gives a PO box and no street: "PO BOX" and the box
/// number, or the text as it stands when it does not begin with a digit.
std::string poBoxLine(std::string_view poBox);

/// A nine-digit ZIP code as 5-4 with a "-"; any other text as it stands.
std::string zipCode(std::string_view zip);

}  // namespace cbkbuild
