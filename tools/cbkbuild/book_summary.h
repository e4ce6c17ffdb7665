#pragma once

// What the writing of a book counted, and the summary line a build ends with.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "callbook/book_order.h"

namespace cbkbuild {

struct BookReport {
    std::size_t linesGiven = 0;
    std::size_t linesWritten = 0;
    /// Lines whose key an earlier line already has: left out, the first one kept.
    std::size_t duplicates = 0;
    /// The US index, when one was made.
    std::int32_t blockSize = 0;
    std::size_t indexEntries = 0;
};

/// "N records read, M written to BOOK, K duplicates left out" on standard output, and for the
/// US callbook the index line; `tree` is the folder the book was written under.
void printBookSummary(const std::filesystem::path& tree, cbk::CallbookKind kind,
                      const BookReport& report);

}  // namespace cbkbuild
