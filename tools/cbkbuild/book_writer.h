#pragma once

// Callbooks as the server reads them: text lines sorted in the server's own order, ending in
// LF, and for the US callbook its block index. Record sources (a readable record file, the
// licence dump) turn their rows into lines and hand them here.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callbook/book_order.h"
#include "callbook/us_index_layout.h"
#include "cbkbuild/output_file.h"

namespace cbkbuild {

/// The longest book line, its LF included: the server's bisection relies on it.
constexpr std::size_t longestBookLine = 255;

/// The index's block size when the book is small enough: a first window already narrower
/// than the server's bisection width, so the scan starts right away.
constexpr std::int32_t smallestBlockSize = 511;

/// A line the writer refused or left out, by its place among the lines given (from 0).
struct BookProblem {
    std::size_t index = 0;
    std::string message;
};

/// A line left out because an earlier one has its key.
struct BookDuplicate {
    std::size_t index = 0;
    std::size_t keptIndex = 0;
};

struct BookReport {
    std::size_t linesGiven = 0;
    std::size_t linesWritten = 0;
    /// Lines refused; when there is any, nothing is written.
    std::vector<BookProblem> errors;
    /// Why the book as a whole cannot be written, when that is so.
    std::string failure;
    /// Lines whose key an earlier line already has: left out, the first one kept.
    std::vector<BookDuplicate> duplicates;
    /// The US index, when one was made.
    std::int32_t blockSize = 0;
    std::size_t indexEntries = 0;
};

/// Where each file lies under the output root; the server finds them ignoring case.
std::filesystem::path bookPathUnder(const std::filesystem::path& root, cbk::CallbookKind kind);
std::filesystem::path usIndexPathUnder(const std::filesystem::path& root);

/// Why `line` cannot be a line of the book of `kind`, or nothing when it can. A line begins
/// with its key and a comma: for the US callbook the six-character key (K1ABC as "K 1ABC"),
/// for a DX book the upper-case callsign, whose first letter routes it to that book. A line
/// with exactly one comma is an alias line, whose target is 1 to 6 letters and digits.
std::optional<std::string> lineProblem(cbk::CallbookKind kind, std::string_view line);

/// A US record line whose field 0 holds the callsign as written (k1abc) with field 0 turned
/// into its six-character key; nothing when the callsign has no key that spells it out.
std::optional<std::string> withUsKey(std::string_view line);

/// The book's bytes: the lines checked, sorted in the server's order, the later of two lines
/// with the same key left out. Nothing when any line is refused or the book would pass the
/// server's 32-bit offsets. Fills `report`.
std::optional<std::string> bookBytes(cbk::CallbookKind kind, const std::vector<std::string>& lines,
                                     BookReport& report);

/// The smallest block size from 511 up that keeps the index of a book of `length` bytes
/// within the entries the server can hold.
std::int32_t chooseBlockSize(std::size_t length);

/// The US index of `book`: a 48-byte header with the block size, the entry count and the
/// entry size 8 as blank-padded decimal fields at 16, 24 and 32; then entry 0, the first
/// line's key, and for each block n from 1 the key of the first line that begins strictly
/// after n × `blockSize` (the server passes over the line in which its block begins).
std::string usIndexBytes(std::string_view book, std::int32_t blockSize);

/// Checks and sorts the lines and writes the book, and for the US callbook its index, under
/// `root`, each file under a temporary name first. False when a line is refused (nothing is
/// written) or a file cannot be written; problems are in `report` or reported.
bool writeBook(const std::filesystem::path& root, cbk::CallbookKind kind,
               const std::vector<std::string>& lines, BookReport& report);
bool writeBook(const Folder& root, cbk::CallbookKind kind, const std::vector<std::string>& lines,
               BookReport& report);

/// The summary line (and for the US callbook the index line) on standard output.
void printBookSummary(const std::filesystem::path& root, cbk::CallbookKind kind,
                      const BookReport& report);

/// For a record source without lines of its own to point at (the licence dump): writes the US
/// callbook and its index from key-form lines, each with or without its LF, reports refused
/// and duplicate lines by their text and prints the summary. False when nothing was written.
bool writeUsBook(const std::filesystem::path& root, const std::vector<std::string>& lines);

/// Lines taken from a file, each with its line number there.
struct NumberedLines {
    std::vector<std::string> lines;
    std::vector<std::size_t> numbers;
};

/// `writeBook` for lines of a file, with refused and duplicate lines reported by their line in
/// `file`, then the summary. When `root` is a symbolic link, the book goes into a new tree that
/// the link is then pointed at, and of the trees of earlier builds `keptTrees` stay
/// (`RootUpdate`). False when nothing was written.
bool writeNumberedBook(const std::filesystem::path& root, cbk::CallbookKind kind,
                       const NumberedLines& records, const std::filesystem::path& file,
                       std::size_t keptTrees);

}  // namespace cbkbuild
