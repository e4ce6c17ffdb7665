/*
 * Turns record lines held in memory into a sorted book and, for the US callbook, the index over
 * it. `bookBytes` checks, sorts and thins out the lines into one string; the block size and the
 * index are then computed from that string, because index entries depend on the byte offsets of
 * exactly what is written. `writeBook` joins these steps and puts the files in place. Findings
 * travel back in `BookReport` as positions in the given list, which `writeUsBook` turns into
 * messages by text and `writeNumberedBook` into messages by line number.
 */
#include "cbkbuild/book_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <numeric>

#include "callbook/book_order.h"
#include "callbook/us_index_layout.h"
#include "cbkbuild/root_update.h"
#include "cbkbuild/tool_support.h"
#include "common/ascii.h"

namespace cbkbuild {

namespace {

using cbk::CallbookKind;

constexpr std::size_t usKeyLength = 6;
constexpr std::size_t longestCallsign = 6;
// The index layout is the one the server reads.
constexpr std::size_t indexHeaderSize = std::size_t(cbk::indexHeaderSize);
constexpr std::size_t indexFieldWidth = 8;
constexpr std::size_t blockSizeField = std::size_t(cbk::blockSizeField);
constexpr std::size_t entryCountField = std::size_t(cbk::entryCountField);
constexpr std::size_t entrySizeField = std::size_t(cbk::entrySizeField);
constexpr std::size_t indexEntrySize = std::size_t(cbk::largestEntrySize);
constexpr std::string_view indexLabel = "CALLBKC INDEX";

constexpr char endOfDataMark = 26;

std::string_view keyOf(std::string_view line) {
    return line.substr(0, line.find(','));
}

bool isLettersAndDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), cbk::isAsciiAlnum);
}

// The US key of `callsign` when there is one and it spells the callsign out whole.
std::optional<std::string> usKeyOf(std::string_view callsign) {
    // Raised to upper case here, so callers may pass k1abc as written.
    const std::string upper = upperCased(callsign);
    cbk::CallsignText key;
    if (upper.size() > longestCallsign || cbk::chooseCallbook(upper) != CallbookKind::US ||
        !cbk::makeUsKey(key, upper)) {
        return std::nullopt;
    }
    std::string spelled;
    for (const char c : key.view()) {
        if (c != ' ') spelled += c;
    }
    // A key that drops part of the callsign would file it under another one: K1ABCD would be
    // stored as K1ABC.
    if (spelled != upper) return std::nullopt;
    return std::string(key.view());
}

std::optional<std::string> keyProblem(CallbookKind kind, std::string_view key) {
    const auto shown = [key] { return joined({"'", key, "'"}); };
    if (kind == CallbookKind::US) {
        std::string spelled;
        for (const char c : key) {
            if (c != ' ') spelled += c;
        }
        // `usKeyOf` raises the case itself, so a lower-case key is caught by the comparison: "k
        // 1abc" forms "K 1ABC", which differs from it.
        const auto formed = usKeyOf(spelled);
        if (key.size() != usKeyLength || !formed || *formed != key) {
            return joined({"key ", shown(), " is not the six-character key of a US callsign"});
        }
        return std::nullopt;
    }
    // These tests come before `chooseCallbook`, so that it is asked only about a callsign that is
    // not empty and is well formed.
    if (key.empty() || key.size() > longestCallsign || !isLettersAndDigits(key) ||
        upperCased(key) != key) {
        return joined({"callsign ", shown(), " must be 1 to 6 upper-case letters and digits"});
    }
    if (cbk::chooseCallbook(key) != kind) {
        return joined({"callsign ", shown(), " is not looked up in this book"});
    }
    return std::nullopt;
}

// Whether a byte of `line` is below 0x20, eight bytes at a time.
bool holdsByteBelowBlank(std::string_view line) {
    constexpr std::uint64_t blanks = 0x2020202020202020ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::size_t at = 0;
    for (; at + 8 <= line.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, line.data() + at, 8);
        // The subtraction sets the high bit of a byte below 0x20 (0x1A - 0x20 gives 0xFA), and
        // `~word` leaves out bytes that had it already, such as 0xE9. Borrows start only at a byte
        // that is truly below 0x20, so they never turn a no into a yes.
        if (((word - blanks) & ~word & highs) != 0) return true;
    }
    for (; at < line.size(); ++at) {
        if (static_cast<unsigned char>(line[at]) < 0x20) return true;
    }
    return false;
}

std::optional<std::string> characterProblem(std::string_view line) {
    constexpr struct {
        char c;
        std::string_view problem;
    } refused[] = {
        {'\0', "line holds a zero byte"},
        {'\r', "line holds a CR"},
        {'\n', "line holds a LF"},
        {endOfDataMark, "line holds a byte 26, which ends a book"},
    };
    // Every line of every book comes through here: all four are below the blank, and most
    // lines hold no such byte at all.
    if (!holdsByteBelowBlank(line)) return std::nullopt;
    for (const auto& r : refused) {
        if (line.find(r.c) != std::string_view::npos) return std::string(r.problem);
    }
    return std::nullopt;
}

// Right-aligned in eight characters: 511 becomes five blanks and "511". The number must have at
// most eight characters, as the subtraction is unsigned.
std::string indexField(std::int64_t value) {
    const std::string digits = std::to_string(value);
    return std::string(indexFieldWidth - digits.size(), ' ') + digits;
}

}  // namespace

std::filesystem::path bookPathUnder(const std::filesystem::path& root, CallbookKind kind) {
    const cbk::BookName& name = cbk::bookName(kind);
    return root / name.folder / name.file;
}

std::filesystem::path usIndexPathUnder(const std::filesystem::path& root) {
    return root / cbk::bookName(CallbookKind::US).folder / cbk::usIndexFile;
}

std::optional<std::string> lineProblem(CallbookKind kind, std::string_view line) {
    if (auto problem = characterProblem(line)) return problem;
    if (line.size() + 1 > longestBookLine) {
        return joined({"line has ", std::to_string(line.size()), " characters; at most ",
                       std::to_string(longestBookLine - 1), " fit"});
    }
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) return std::string("line has no comma after its key");
    if (auto problem = keyProblem(kind, line.substr(0, comma))) return problem;
    if (line.find(',', comma + 1) == std::string_view::npos) {
        const std::string_view target = line.substr(comma + 1);
        if (target.empty() || target.size() > longestCallsign || !isLettersAndDigits(target)) {
            return joined({"alias target '", target, "' must be 1 to 6 letters and digits"});
        }
    }
    return std::nullopt;
}

std::optional<std::string> withUsKey(std::string_view line) {
    const std::string_view callsign = keyOf(line);
    const auto key = usKeyOf(callsign);
    if (!key) return std::nullopt;
    return *key + std::string(line.substr(callsign.size()));
}

std::optional<std::string> bookBytes(CallbookKind kind, const std::vector<std::string>& lines,
                                     BookReport& report) {
    // Starts from an empty report, so that one used for an earlier book carries nothing over.
    report = BookReport{};
    report.linesGiven = lines.size();
    // Goes through every line even after a refusal, so that one run tells of them all; only then
    // does it give up.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto problem = lineProblem(kind, lines[i])) report.errors.push_back({i, *problem});
    }
    if (!report.errors.empty()) return std::nullopt;

    // The keys are views into `lines`, which must stay unchanged while they are in use.
    std::vector<std::string_view> keys(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        keys[i] = keyOf(lines[i]);
    // Positions are sorted instead of the strings, so that the report can name each line by its
    // place in the given list.
    std::vector<std::size_t> order(lines.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    const auto before = [&](std::size_t a, std::size_t b) {
        // The sort and the duplicate test below share this comparison, so two lines count as
        // duplicates exactly when the server's order cannot tell them apart.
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
    // Measured after the duplicates are gone, so only the bytes that would be written count.
    if (bytes.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) {
        report.failure = "the book would pass the 32-bit offsets the server uses";
        return std::nullopt;
    }
    return bytes;
}

std::int32_t chooseBlockSize(std::size_t length) {
    // Division rounded up. A book of exactly 511 times `mostIndexEntries` bytes gets 511, one byte
    // more gets 512, and an empty book gets 0 here, which the minimum raises to 511.
    const std::size_t needed = (length + cbk::mostIndexEntries - 1) / cbk::mostIndexEntries;
    return std::int32_t(std::max<std::size_t>(std::size_t(smallestBlockSize), needed));
}

std::string usIndexBytes(std::string_view book, std::int32_t blockSize) {
    std::string entries;
    const auto addEntry = [&entries, book](std::size_t lineStart) {
        // In a US book the first six bytes of a line are its key, so no comma is looked for. The
        // key is padded with blanks to the entry size.
        std::string entry(book.substr(lineStart, usKeyLength));
        entry.resize(indexEntrySize, ' ');
        entries += entry;
    };
    // An empty book still has entry 0, which the search always reads.
    if (book.empty()) {
        entries.assign(indexEntrySize, ' ');
    } else {
        addEntry(0);
    }
    std::size_t lineStart = 0;
    // Six lines of 200 bytes with block size 511: block 1 starts at 511 and takes the line at 600;
    // block 2 starts at 1022, after the last line's start at 1000, so the loop ends with two
    // entries. `lineStart` only moves forward, so the book is gone through once.
    for (std::size_t blockStart = std::size_t(blockSize);; blockStart += std::size_t(blockSize)) {
        // The first line that begins strictly after the block's start.
        while (lineStart <= blockStart) {
            const std::size_t end = book.find('\n', lineStart);
            // The LF that ends the book has no line after it; the book's size stands for "no more
            // lines".
            if (end == std::string_view::npos || end + 1 >= book.size()) {
                lineStart = book.size();
                break;
            }
            lineStart = end + 1;
        }
        // Once no line begins after a block's start, none begins after a later one either.
        if (lineStart >= book.size()) break;
        addEntry(lineStart);
    }

    // Starts as all blanks, and each replacement puts in as many characters as it takes out, so
    // the later fields and the entries keep their offsets.
    std::string header(indexHeaderSize, ' ');
    header.replace(0, indexLabel.size(), indexLabel);
    const std::size_t entryCount = entries.size() / indexEntrySize;
    header.replace(blockSizeField, indexFieldWidth, indexField(blockSize));
    header.replace(entryCountField, indexFieldWidth, indexField(std::int64_t(entryCount)));
    header.replace(entrySizeField, indexFieldWidth, indexField(indexEntrySize));
    return header + entries;
}

bool writeBook(const std::filesystem::path& root, CallbookKind kind,
               const std::vector<std::string>& lines, BookReport& report) {
    // The folder must exist before the other `writeBook` can write under it; if it cannot be made,
    // the lines are not even checked.
    const auto folder = makeFolders(root);
    return folder && writeBook(*folder, kind, lines, report);
}

bool writeBook(const Folder& root, CallbookKind kind, const std::vector<std::string>& lines,
               BookReport& report) {
    const auto bytes = bookBytes(kind, lines, report);
    if (!bytes) return false;
    std::string index;
    if (kind == CallbookKind::US) {
        report.blockSize = chooseBlockSize(bytes->size());
        index = usIndexBytes(*bytes, report.blockSize);
        report.indexEntries = (index.size() - indexHeaderSize) / indexEntrySize;
        // The server refuses an index whose blocks reach past its 32-bit offsets.
        if (std::int64_t(report.blockSize) * std::int64_t(report.indexEntries) >
            std::numeric_limits<std::int32_t>::max()) {
            // The product is taken in 64 bits, since in 32 it could overflow before being
            // compared. The last block can end past the end of the book, so a book just within the
            // limit of `bookBytes` can still be turned away here.
            report.failure = "the book is too large for the index the server can use";
            return false;
        }
    }
    // A DX book is a single file with no partner to keep in step. The empty root gives a path
    // relative to the folder passed beside it.
    if (kind != CallbookKind::US) return writeFileAtomically(root, bookPathUnder({}, kind), *bytes);
    // Both written before either is renamed, so that a full disk leaves the old pair.
    OutputFile book(root, bookPathUnder({}, kind));
    if (!book.ready()) return false;
    OutputFile indexFile(root, usIndexPathUnder({}));
    // The order of this chain is the rule: each step runs only when the one before succeeded, so
    // neither rename happens unless both files have been written.
    return book.write(*bytes) && indexFile.write(index) && book.commit() && indexFile.commit();
}

void printBookSummary(const std::filesystem::path& root, CallbookKind kind,
                      const BookReport& report) {
    std::printf("cbkbuild: %zu records read, %zu written to %s, %zu duplicates left out\n",
                report.linesGiven, report.linesWritten, bookPathUnder(root, kind).string().c_str(),
                report.duplicates.size());
    if (kind == CallbookKind::US) {
        std::printf("cbkbuild: index %s: %zu entries, block size %d\n",
                    usIndexPathUnder(root).string().c_str(), report.indexEntries,
                    int(report.blockSize));
    }
}

bool writeUsBook(const std::filesystem::path& root, const std::vector<std::string>& lines) {
    // Keeps the order and number of `lines`, so that the positions in the report fit this list.
    std::vector<std::string> withoutLf;
    withoutLf.reserve(lines.size());
    for (const std::string& line : lines) {
        // `lineProblem` refuses a LF and `bookBytes` adds its own, so one at the end is taken off.
        // A second one stays and gets the line refused.
        withoutLf.push_back(line.ends_with('\n') ? line.substr(0, line.size() - 1) : line);
    }
    BookReport report;
    const bool written = writeBook(root, CallbookKind::US, withoutLf, report);
    for (const BookProblem& problem : report.errors)
        reportError(joined({"book line '", withoutLf[problem.index], "': ", problem.message}));
    // Refusals and duplicates never come together, because `bookBytes` returns before sorting when
    // a line is refused. A duplicate does not stop the book: the kept line is written.
    for (const BookDuplicate& duplicate : report.duplicates) {
        reportError(joined({"book line '", withoutLf[duplicate.index], "': same key as '",
                            withoutLf[duplicate.keptIndex], "': left out"}));
    }
    if (!report.failure.empty()) reportError(report.failure);
    if (written) printBookSummary(root, CallbookKind::US, report);
    return written;
}

bool writeNumberedBook(const std::filesystem::path& root, CallbookKind kind,
                       const NumberedLines& records, const std::filesystem::path& file,
                       std::size_t keptTrees) {
    // Set up before the lines are checked: the book is written into the folder this object names,
    // not straight to `root`.
    RootUpdate update(root, keptTrees);
    if (!update.ready()) return false;
    BookReport report;
    const bool written = writeBook(update.folder(), kind, records.lines, report);
    // `numbers` runs parallel to `lines`: the entry at a position is the file's line number for
    // the line there, so both lists must be equally long.
    for (const BookProblem& problem : report.errors)
        reportLineError(file, records.numbers[problem.index], problem.message);
    for (const BookDuplicate& duplicate : report.duplicates) {
        reportLineError(
            file, records.numbers[duplicate.index],
            joined({"same key as line ", std::to_string(records.numbers[duplicate.keptIndex]),
                    ": left out"}));
    }
    if (!report.failure.empty()) reportError(joined({file.string(), ": ", report.failure}));
    if (!written) return false;
    printBookSummary(update.tree(), kind, report);
    // Comes last, once the book is written in full; a refused or failed book returns above without
    // it.
    return update.commit();
}

}  // namespace cbkbuild
