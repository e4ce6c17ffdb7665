#pragma once

// What a build tells, all through one reporter: the progress line on a terminal, rewritten in
// place (the file and the share of it read, the lines kept, the phase); the problems on
// standard error, each on a line of its own, the first few of a kind told and the rest
// counted; the summary on standard output. Every report clears the progress line first.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "callbook/book_order.h"
#include "cbkbuild/book_summary.h"
#include "cbkbuild/source_file.h"

namespace cbkbuild {

/// How many findings of a kind are told one by one; past it they are only counted, so that a
/// damaged file cannot bury the summary.
namespace shown {
/// Of each kind met building from record lines: bad dates, lines too long, call signs the
/// book cannot hold, lines refused, duplicates.
inline constexpr std::size_t findingsOfAKind = 10;
/// Alias lines whose target the book does not hold.
inline constexpr std::size_t aliasesLeadingNowhere = 5;
/// Of each of the licence dump's files, and of each kind (bad rows, overlong lines).
inline constexpr std::size_t dumpProblemsPerFile = 50;
/// Of Canada's list.
inline constexpr std::size_t listProblems = 50;
/// Fields of one file written with blanks for their control characters.
inline constexpr std::size_t cleanedFieldsPerFile = 50;
}  // namespace shown

/// Whether a progress line is drawn: only when standard error is a terminal (not under cron,
/// not into a log), and not with --quiet; or never.
enum class ProgressLine { onTerminal, none };

class Reporter {
  public:
    explicit Reporter(ProgressLine line);
    ~Reporter();
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    /// What a reader calls as it goes through a file.
    ReadingProgress reading();
    /// Counts lines kept for the book.
    void kept(std::size_t lines);
    /// The phase after the reading: "sorting", "writing".
    void phase(std::string_view name);
    /// Clears the progress line, so that what follows stands on a clean one.
    void clearLine();

    /// "cbkbuild: " and the message on standard error.
    void error(std::string_view message);
    /// "cbkbuild: FILE:LINE: " and the message on standard error.
    void lineError(const std::filesystem::path& file, std::size_t line, std::string_view message);
    /// "cbkbuild: " and the text on standard output.
    void summary(std::string_view text);
    /// The book's summary lines on standard output (`printBookSummary`).
    void bookSummary(const std::filesystem::path& tree, cbk::CallbookKind kind,
                     const BookReport& report);

  private:
    void show(bool now);

    bool shown_;
    bool written_ = false;
    std::string file_;
    std::string phase_;
    int percent_ = -1;
    std::uint64_t megabytes_ = 0;
    std::size_t kept_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

/// Findings of one kind, told one by one through the reporter up to a cap; the rest counted.
/// A reader that must keep what it holds bounded before the telling (the licence dump's
/// threads) is given the cap (`shown`) and hands on the count of those it did not keep.
class FindingCap {
  public:
    /// `what` names the findings in the count: "duplicates", "dates left empty"; `whatOne`,
    /// when given, names one of them ("problem").
    FindingCap(Reporter& reporter, std::string what, std::size_t shown = shown::findingsOfAKind,
               std::string whatOne = {})
        : reporter_(reporter),
          what_(std::move(what)),
          whatOne_(std::move(whatOne)),
          shown_(shown) {}

    /// Counts one; true when it is to be told.
    bool tell() { return ++count_ <= shown_; }
    /// Counts findings left out before they reached the cap, none of them told.
    void countNotTold(std::size_t findings) { passed_ += findings; }
    std::size_t shown() const { return shown_; }
    std::size_t count() const { return count_ + passed_; }
    std::size_t notTold() const { return (count_ > shown_ ? count_ - shown_ : 0) + passed_; }
    /// "cbkbuild: N more WHAT not shown" on standard error, when some were not told.
    void printNotTold() const;

  private:
    Reporter& reporter_;
    std::string what_;
    std::string whatOne_;
    std::size_t shown_;
    std::size_t count_ = 0;
    std::size_t passed_ = 0;
};

}  // namespace cbkbuild
