#pragma once

// The licensing authority's public licence dump: pipe-delimited record files, EN (entity), AM
// (amateur) and HD (licence header) rows, joined by the unique system identifier in field 2.
// The reader keeps the active licences and turns each into a US callbook record line, and each
// previous call sign that no active licence holds any more into an alias line.
//
// The reading runs in stages, a file each: the rows of the three files, each file sorted by
// system identifier (uls_rows); the join of each identifier's rows into its licence, the
// licensee's (uls_join); the first licence of each call sign and, in the book's order, its
// line and the alias lines (uls_callsigns). What a stage hands on is spilled to a sort in the
// records of uls_records; the values are made in uls_values; uls_stages holds what they share.

#include <fcntl.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cbkbuild/build_failure.h"
#include "cbkbuild/charset.h"
#include "cbkbuild/reporter.h"
#include "cbkbuild/source_file.h"
#include "cbkbuild/spilled_sort.h"
#include "cbkbuild/uls_stages.h"
#include "cbkbuild/uls_values.h"

namespace cbkbuild {

/// The record files in a folder, found ignoring the case of their names. Reports and returns
/// nothing when one is missing or cannot be opened.
std::optional<DumpFiles> openDumpFolder(const std::filesystem::path& folder);

/// The record files inside the dump's zip as downloaded (see `openZipInputs`).
std::optional<DumpFiles> openDumpZip(const std::filesystem::path& zip);

/// What a reading gives: the problems to tell, the summary, and `failure` saying why the dump
/// could not be read. The book's lines (records and aliases, each ending in a newline, in the
/// book's order) are in `lines` only from the reading that gathers them in memory; otherwise
/// they went to the sink.
struct DumpResult {
    std::vector<std::string> lines;
    std::vector<DumpProblem> problems;
    DumpSummary summary;
    BuildFailure failure;
};

/// How the dump is read in bounded memory: each file's rows are sorted by system identifier in
/// runs spilled into `spillFolder` and joined; the licences are then sorted by call sign.
struct UlsReading {
    std::filesystem::path spillFolder;
    /// The spill folder open, when it is (`spillFolder` then only names it).
    int spillFolderDescriptor = AT_FDCWD;
    std::size_t runBytes = runBytesLimit();
    ReadingProgress progress;
    /// Each book line in the book's order, without its LF; false ends the reading.
    std::function<bool(std::string_view line)> sink;
    /// Told of the phase after the reading: "sorting", "writing".
    std::function<void(std::string_view phase)> phase;
    /// Of each file's problems of a kind, how many are kept to be told: the build's cap.
    std::size_t problemsShownPerFile = shown::dumpProblemsPerFile;
};

/// Reads HD, then AM, then EN, and gives the book's lines to `reading.sink`; `lines` stays
/// empty. `failure` is set when a file cannot be read or a run cannot be spilled.
DumpResult readUlsDump(DumpFiles& files, const UlsReading& reading, Charset charset);

/// Reads HD, then AM, then EN. Rows that are not in the dump's form are reported and left out;
/// `failure` is set only when a file cannot be read. Text values are converted to `charset`.
DumpResult readUlsDump(DumpFiles& files, const ReadingProgress& progress = {},
                       Charset charset = Charset::ascii);

}  // namespace cbkbuild
