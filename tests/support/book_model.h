#pragma once

// The reference model of a book build, held in memory: the lines checked, sorted in the
// server's order, the later of two with one key left out, and the US index made from the
// whole book. The spilled builds (`SortedBook`, the dump's `BookFile`) are compared with it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callbook/book_order.h"

namespace cbkbuild::testing {

/// A line the model refused, by its place among the lines given (from 0).
struct BookProblem {
    std::size_t index = 0;
    std::string message;
};

/// A line left out because an earlier one has its key.
struct BookDuplicate {
    std::size_t index = 0;
    std::size_t keptIndex = 0;
};

struct ModelReport {
    std::size_t linesGiven = 0;
    std::size_t linesWritten = 0;
    /// Lines refused; when there is any, nothing is written.
    std::vector<BookProblem> errors;
    /// Why the book as a whole cannot be written, when that is so.
    std::string failure;
    std::vector<BookDuplicate> duplicates;
    std::int32_t blockSize = 0;
    std::size_t indexEntries = 0;
};

/// The book's bytes, or nothing when any line is refused or the book would pass the server's
/// 32-bit offsets. Fills `report`.
std::optional<std::string> bookBytes(cbk::CallbookKind kind, const std::vector<std::string>& lines,
                                     ModelReport& report);

/// The US index of `book`, found over the whole book at once.
std::string usIndexBytes(std::string_view book, std::int32_t blockSize);

/// The book, and for the US callbook its index, written under `root` as a build writes them.
/// False when a line is refused or the index would not fit the server's offsets.
bool writeBook(const std::filesystem::path& root, cbk::CallbookKind kind,
               const std::vector<std::string>& lines, ModelReport& report);

}  // namespace cbkbuild::testing
