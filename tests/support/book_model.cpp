/*
 * Turns the lines of a callbook into the book's bytes and writes them under a folder, with an
 * index beside them for the US kind. The lines are checked, sorted and freed of repeated keys
 * before they are joined. The index is worked out from the joined bytes, so its entries follow the
 * sorted book and not the lines as given. The report is reset at the start and filled along the
 * way.
 */
#include "support/book_model.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <numeric>

#include "callbook/us_index_layout.h"
#include "cbkbuild/book_lines.h"
#include "cbkbuild/us_index_builder.h"

namespace cbkbuild::testing {

namespace {

using cbk::CallbookKind;

constexpr std::size_t usKeyLength = 6;

// A line without a comma is its own key, since `find` then gives npos and `substr` takes the whole
// line. The view points into the line, which must outlive it.
std::string_view keyOf(std::string_view line) {
    return line.substr(0, line.find(','));
}

// The folders are made first because an ofstream makes none. The stream is a temporary, so the
// file is closed when the statement ends.
void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

std::optional<std::string> bookBytes(CallbookKind kind, const std::vector<std::string>& lines,
                                     ModelReport& report) {
    report = ModelReport{};
    report.linesGiven = lines.size();
    // Goes through all lines before refusing, so the report names each bad line and not just the
    // first.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto problem = lineProblem(kind, lines[i])) report.errors.push_back({i, *problem});
    }
    if (!report.errors.empty()) return std::nullopt;

    std::vector<std::string_view> keys(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        keys[i] = keyOf(lines[i]);
    std::vector<std::size_t> order(lines.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    const auto before = [&](std::size_t a, std::size_t b) {
        return cbk::compareKey(kind, keys[a], lines[b]) < 0;
    };
    // Stable, so that of two lines with one key the first given comes first and stays.
    std::stable_sort(order.begin(), order.end(), before);

    std::string bytes;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < order.size(); ++at) {
        const std::size_t i = order[at];
        if (at > 0 && !before(kept, i)) {
            report.duplicates.push_back({i, kept});
            continue;
        }
        kept = i;
        bytes += lines[i];
        bytes += '\n';
        ++report.linesWritten;
    }
    if (bytes.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) {
        report.failure = "the book would pass the 32-bit offsets the server uses";
        return std::nullopt;
    }
    return bytes;
}

std::string usIndexBytes(std::string_view book, std::int32_t blockSize) {
    std::string entries;
    const auto addEntry = [&entries, book](std::size_t lineStart) {
        addIndexEntries(entries, book.substr(lineStart, usKeyLength), 1);
    };
    // An empty book still has entry 0, which the search always reads.
    if (book.empty()) {
        addIndexEntries(entries, "", 1);
    } else {
        addEntry(0);
    }
    std::size_t lineStart = 0;
    // `blockSize` must be above 0, or the block start would never move on. With blocks of 10 and
    // four 9-byte lines at 0, 9, 18 and 27, block start 10 gets the line at 18, 20 gets the one at
    // 27, and 30 finds none and ends the loop. After a line longer than a block, several entries
    // can repeat one key.
    for (std::size_t blockStart = std::size_t(blockSize);; blockStart += std::size_t(blockSize)) {
        // The first line that begins strictly after the block's start.
        while (lineStart <= blockStart) {
            const std::size_t end = book.find('\n', lineStart);
            if (end == std::string_view::npos || end + 1 >= book.size()) {
                lineStart = book.size();
                break;
            }
            lineStart = end + 1;
        }
        if (lineStart >= book.size()) break;
        addEntry(lineStart);
    }
    return usIndexFile(blockSize, entries);
}

bool writeBook(const std::filesystem::path& root, CallbookKind kind,
               const std::vector<std::string>& lines, ModelReport& report) {
    const auto bytes = bookBytes(kind, lines, report);
    if (!bytes) return false;
    if (kind == CallbookKind::US) {
        report.blockSize = chooseBlockSize(bytes->size());
        const std::string index = usIndexBytes(*bytes, report.blockSize);
        report.indexEntries =
            (index.size() - std::size_t(cbk::indexHeaderSize)) / std::size_t(cbk::largestEntrySize);
        // The server refuses an index whose blocks reach past its 32-bit offsets.
        if (std::int64_t(report.blockSize) * std::int64_t(report.indexEntries) >
            std::numeric_limits<std::int32_t>::max()) {
            report.failure = "the book is too large for the index the server can use";
            return false;
        }
        // Both files are written only after the size checks, so a refused book leaves the folder
        // untouched.
        writeFile(usIndexPathUnder(root), index);
    }
    writeFile(bookPathUnder(root, kind), *bytes);
    return true;
}

}  // namespace cbkbuild::testing
