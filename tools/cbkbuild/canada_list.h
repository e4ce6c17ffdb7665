#pragma once

// Canada's public amateur list as its regulator publishes it: amateur_delim.txt (alone or in
// amateur_delim.zip), UTF-8, a header line naming the fields, then one licence a line with
// the fields separated by ";" and no quoting.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cbkbuild/build_failure.h"
#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/charset.h"
#include "cbkbuild/source_file.h"

namespace cbkbuild {

/// The list's file, alone or inside the zip as downloaded.
constexpr std::string_view canadaListName = "amateur_delim.txt";

/// What the reader did, for the summary at the end of a build.
struct CanadaSummary {
    std::size_t rows = 0;
    std::size_t kept = 0;
    std::size_t clubs = 0;
    std::size_t notCanadaCallsign = 0;
    std::size_t malformedRows = 0;
    std::size_t controlCharacterFields = 0;  // of records kept, written with blanks for them
};

/// Lines taken from a file, each with its line number there.
struct NumberedLines {
    std::vector<std::string> lines;
    std::vector<std::size_t> numbers;
};

struct CanadaProblem {
    std::size_t line = 0;
    std::string message;
};

/// The CANADA book's record lines (without their newline) with their line numbers, or
/// `failure` saying why the list could not be read.
struct CanadaResult {
    NumberedLines records;
    std::vector<CanadaProblem> problems;
    CanadaSummary summary;
    BuildFailure failure;
};

/// Reads the list. Rows that are not in its form, and call signs that the server does not look
/// up in the CANADA book, are reported and left out; `failure` is set when the file cannot be
/// read or its header lacks a field the book needs. Text is converted to `charset`.
/// With a `sink`, each record line goes to it as it is read instead of into `records`; with a
/// `problemSink`, each problem goes to it as it is met (the build caps what it tells) instead
/// of into `problems`.
using CanadaRecordSink = std::function<void(std::string_view record, std::size_t line)>;
using CanadaProblemSink = std::function<void(CanadaProblem problem)>;
CanadaResult readCanadaList(SourceInput& input, Charset charset = Charset::ascii,
                            const CanadaRecordSink& sink = {}, const ReadingProgress& progress = {},
                            const CanadaProblemSink& problemSink = {});

/// The class word of the qualifications a licence holds (the letters A to E of its
/// qualification fields): ADV, HONS or BASIC for Advanced, Basic with Honours or Basic, with
/// "+CW" (ADV+CW, HON+CW, BAS+CW) when it holds Morse (B or C) too; CW for Morse alone.
std::string canadaClassWord(std::string_view qualifications);

/// The help of `cbkbuild dx --book canada --ised`.
extern const char* const canadaListHelp;

/// `cbkbuild dx --book canada --ised FILE|ZIP --root ROOT`.
int runCanadaFromList(Arguments arguments);

}  // namespace cbkbuild
