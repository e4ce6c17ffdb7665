/*
 * Prints the counts of a written book to standard output, naming the files by the same path
 * functions that `book_lines` offers, with a second line for the US callbook because only that
 * book has an index.
 */
#include "cbkbuild/book_summary.h"

#include <cstdio>

#include "cbkbuild/book_lines.h"

namespace cbkbuild {

void printBookSummary(const std::filesystem::path& tree, cbk::CallbookKind kind,
                      const BookReport& report) {
    std::printf("cbkbuild: %zu records read, %zu written to %s, %zu duplicates left out\n",
                report.linesGiven, report.linesWritten, bookPathUnder(tree, kind).string().c_str(),
                report.duplicates);
    if (kind == cbk::CallbookKind::US) {
        std::printf("cbkbuild: index %s: %zu entries, block size %d\n",
                    usIndexPathUnder(tree).string().c_str(), report.indexEntries,
                    int(report.blockSize));
    }
}

}  // namespace cbkbuild
