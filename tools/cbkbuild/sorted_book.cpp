/*
 * Turns lines given in any order into one sorted book. `ready()` has to succeed first, because it
 * makes the two sorts that `add()` and `write()` use; `add()` then takes the lines and `write()`
 * ends the work. A sorted record is the sort key, the line number in eight bytes and the text. An
 * alias line also goes into the second sort under its target's key, so that `write()` can walk
 * both sorts side by side and tell which targets are absent. One refused line is enough for no
 * book to be written.
 */
#include "cbkbuild/sorted_book.h"

#include <sys/statvfs.h>

#include "cbkbuild/book_file.h"
#include "cbkbuild/book_summary.h"
#include "cbkbuild/tool_support.h"
#include "common/ascii.h"

namespace cbkbuild {

namespace {

using cbk::CallbookKind;

// Must match the eight bytes `appendBigEndian` writes: the text of a record is found by skipping
// the key and this many bytes.
constexpr std::size_t numberBytes = 8;

std::string megabytes(std::uint64_t bytes) {
    // Rounds up: 1 byte gives "1 MB", 1048577 bytes give "2 MB".
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

}  // namespace

std::string bookSortKey(CallbookKind kind, std::string_view line) {
    return std::string(cbk::sortKeyOf(kind, line).view());
}

bool enoughFreeSpace(const Folder& folder, std::uint64_t bytes, std::string_view what) {
    struct statvfs space {};
    // Only a question: a file system that cannot tell is no failure.
    if (::fstatvfs(folder.descriptor(), &space) != 0) return true;
    const std::uint64_t free = std::uint64_t(space.f_bavail) * space.f_frsize;
    if (free >= bytes) return true;
    reportError(folder.path().string() + " has " + megabytes(free) + " free; " + std::string(what) +
                " needs about " + megabytes(bytes) + ": nothing written");
    return false;
}

SortedBook::SortedBook(const Folder& root, CallbookKind kind, std::filesystem::path file,
                       std::uint64_t inputBytes, Reporter& reporter)
    : root_(root),
      reporter_(reporter),
      kind_(kind),
      file_(std::move(file)),
      inputBytes_(inputBytes) {}

bool SortedBook::ready() {
    auto folder = makeFolders(root_, bookPathUnder({}, kind_).parent_path());
    if (!folder) return false;
    folder_ = std::move(*folder);
    // The runs hold the input once and the new book about as much again.
    if (!enoughFreeSpace(folder_, 2 * inputBytes_, "sorting and writing the book")) return false;
    // Both sorts make their files through this descriptor, so `folder_` is declared before them
    // and destroyed after them.
    sort_.emplace(folder_.path(), bookSortKeyLength, runBytesLimit(), folder_.descriptor());
    // Alias records are short and few in real books: smaller runs keep both sorts together
    // within the memory one would take.
    aliases_.emplace(folder_.path(), bookSortKeyLength,
                     std::max<std::size_t>(runBytesLimit() / 4, 4096), folder_.descriptor());
    return true;
}

void SortedBook::add(std::string_view line, std::size_t number) {
    ++given_;
    // Checked even after an earlier refusal, so that further bad lines are reported in the same
    // run.
    if (auto problem = lineProblem(kind_, line)) {
        if (errors_.tell()) reporter_.lineError(file_, number, *problem);
        return;
    }
    // Once a line is refused nothing is written, so nothing more need be sorted.
    if (refused() || sort_->failure().failed()) return;
    record_ = bookSortKey(kind_, line);
    appendBigEndian(record_, number);
    record_ += line;
    sort_->add(record_);
    reporter_.kept(1);
    // `sort_` has copied the record by now, so `noteAlias` may build its own in `record_`.
    noteAlias(line, number);
}

void SortedBook::noteAlias(std::string_view line, std::size_t number) {
    const std::size_t comma = line.find(',');
    if (line.find(',', comma + 1) != std::string_view::npos) return;  // a record, no alias
    const std::string_view target = line.substr(comma + 1);
    cbk::CallsignText upper;
    for (const char c : target)
        upper.append(cbk::toAsciiUpper(c));
    if (cbk::chooseCallbook(upper.view()) != kind_) return;
    cbk::CallsignText key;
    if (kind_ == CallbookKind::US && !cbk::makeUsKey(key, upper.view())) return;
    // Has to take the same form as a book line's key, as `write()` compares the two byte by byte.
    record_ = bookSortKey(kind_, kind_ == CallbookKind::US ? key.view() : upper.view());
    appendBigEndian(record_, number);
    // The target as the file spells it, not in capitals, for the report.
    record_ += target;
    aliases_->add(record_);
}

void SortedBook::tellLeadingNowhere(std::string_view aliasRecord) {
    if (!nowhere_.tell()) return;
    const auto number =
        std::size_t(readBigEndian(aliasRecord.substr(bookSortKeyLength, numberBytes)));
    reporter_.lineError(
        file_, number,
        joined({"the alias line leads to ", aliasRecord.substr(bookSortKeyLength + numberBytes),
                ", which the book does not hold: its look-up finds no record"}));
}

bool SortedBook::sortsFailed() const {
    const BuildFailure& failure =
        sort_->failure().failed() ? sort_->failure() : aliases_->failure();
    if (!failure.failed()) return false;
    reporter_.error(failure.why() + ": nothing written");
    return true;
}

bool SortedBook::write() {
    errors_.printNotTold();
    if (refused()) return false;
    reporter_.phase("sorting");
    if (!sort_->finish() || !aliases_->finish()) {
        sortsFailed();
        return false;
    }
    // Opened only after both sorts have finished, so a sort that fails there leaves no book begun.
    BookFile book(root_, kind_, reporter_);
    if (!book.open()) return false;
    BookReport report;
    report.linesGiven = given_;
    // A copy, since the view `next` gives holds only until its next call.
    std::string keptKey;
    std::uint64_t keptNumber = 0;
    std::string_view record;
    std::string_view alias;
    bool moreAliases = aliases_->next(alias);
    bool first = true;
    reporter_.phase("writing");
    while (sort_->next(record)) {
        const std::string_view key = record.substr(0, bookSortKeyLength);
        // The aliases whose target sorts before this line's key lead to no line of the book.
        for (; moreAliases && alias.substr(0, bookSortKeyLength) <= key;
             moreAliases = aliases_->next(alias)) {
            // With book keys B and D and alias targets A, B and C, line B tells of A and passes
            // over B, and line D tells of C.
            if (alias.substr(0, bookSortKeyLength) < key) tellLeadingNowhere(alias);
        }
        const std::uint64_t number = readBigEndian(record.substr(bookSortKeyLength, numberBytes));
        // Equal keys come out next to each other in the order they were added, so the first one
        // added is kept. Of three such lines, the second and third are both told against the
        // first.
        if (!first && key == keptKey) {
            if (duplicates_.tell()) {
                reporter_.lineError(
                    file_, std::size_t(number),
                    "same key as line " + std::to_string(keptNumber) + ": left out");
            }
            continue;
        }
        first = false;
        keptKey.assign(key);
        keptNumber = number;
        if (!book.put(record.substr(bookSortKeyLength + numberBytes))) return false;
        ++report.linesWritten;
    }
    for (; moreAliases; moreAliases = aliases_->next(alias))
        tellLeadingNowhere(alias);
    // `next` returns false at a failure as well as at the end, so this has to come before
    // `commit`: otherwise a book cut short would be put in place.
    if (sortsFailed()) return false;
    if (nowhere_.count() > shown::aliasesLeadingNowhere) {
        reporter_.error(joined({file_.string(), ": in all ", std::to_string(nowhere_.count()),
                                " alias lines lead nowhere (the first ",
                                std::to_string(shown::aliasesLeadingNowhere), " are told above)"}));
    }
    if (!book.commit(report)) return false;
    duplicates_.printNotTold();
    report.duplicates = duplicates_.count();
    reporter_.bookSummary(root_.path(), kind_, report);
    return true;
}

}  // namespace cbkbuild
