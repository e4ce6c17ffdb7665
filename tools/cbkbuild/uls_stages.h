#pragma once

// What the stages of the licence dump's reading share: the dump's three files, the charset its
// values are written in, and the problems met, which each stage tells from any thread with the
// file and line they stand at, kept for the report.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cbkbuild/charset.h"
#include "cbkbuild/reporter.h"
#include "cbkbuild/source_file.h"

namespace cbkbuild {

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

// Of each file's problems of a kind, the first `shownPerFile` by line are kept to be told and
// the rest counted in `notShown`. The threads meet them out of order, so the first are chosen
// here, in bounded memory; the cap is the build's (`shown::dumpProblemsPerFile`).
class ProblemLog {
  public:
    explicit ProblemLog(std::size_t& notShown,
                        std::size_t shownPerFile = shown::dumpProblemsPerFile)
        : notShown_(notShown), shownPerFile_(shownPerFile) {}

    /// Kinds of problem capped apart from the others.
    static constexpr int rowProblem = 0;
    static constexpr int overlongLine = 1;

    /// Thread-safe.
    void add(const std::string& file, std::size_t line, std::string message, int kind);

    /// The problems kept, the files in the order given, each by line.
    std::vector<DumpProblem> take(std::initializer_list<std::string_view> files);

  private:
    struct Entry {
        std::size_t line;
        std::uint64_t sequence;
        std::string message;
    };
    static bool before(const Entry& a, const Entry& b);

    std::size_t& notShown_;
    std::size_t shownPerFile_;
    std::map<std::pair<std::string, int>, std::vector<Entry>> byFile_;
    std::uint64_t sequence_ = 0;
    std::mutex mutex_;
};

struct DumpFiles {
    SourceInput entities;  // EN.dat
    SourceInput amateurs;  // AM.dat
    SourceInput headers;   // HD.dat
};

/// What every stage of one reading shares.
struct DumpStages {
    DumpFiles& files;
    Charset charset;
    ProblemLog& problems;

    void problem(const SourceInput& input, std::size_t line, std::string message,
                 int kind = ProblemLog::rowProblem) const {
        problems.add(input.name, line, std::move(message), kind);
    }
};

/// A text in double quotes, for the problems' messages.
std::string inQuotes(std::string_view text);

}  // namespace cbkbuild
