#pragma once

// A book made from lines in any order, in bounded memory: lines are taken one at a time,
// sorted in runs spilled beside the book (`SpilledSort`), and given to `BookFile` as they come
// out of the merge.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "callbook/book_order.h"
#include "cbkbuild/book_lines.h"
#include "cbkbuild/output_file.h"
#include "cbkbuild/reporter.h"
#include "cbkbuild/spilled_sort.h"

namespace cbkbuild {

/// The bytes a book line sorts by (`cbk::sortKeyOf`), as the sorts' key: compared as unsigned
/// bytes, they order lines as the server's compare does.
std::string bookSortKey(cbk::CallbookKind kind, std::string_view line);
constexpr std::size_t bookSortKeyLength = cbk::sortKeyLength;

/// Whether the folder has `bytes` free, where the file system tells; otherwise (reported)
/// false. `what` names what needs the space.
bool enoughFreeSpace(const Folder& folder, std::uint64_t bytes, std::string_view what);

/// Lines of a record file in any order: checked as the book writer checks them, sorted, the
/// later of two with one key left out, and written. Alias lines whose target belongs in this
/// book but is none of its lines are told as the book is written: a look-up of such an alias
/// answers nothing. Targets in other books are left to cbkcheck, which looks them up.
class SortedBook {
  public:
    /// The book under the folder `root`, which outlives it, and so does `reporter`, which
    /// everything met is told through. `file` names the source in reports; `inputBytes` its
    /// size, for the check of free space.
    SortedBook(const Folder& root, cbk::CallbookKind kind, std::filesystem::path file,
               std::uint64_t inputBytes, Reporter& reporter);

    /// Makes the book's folder (where the runs are spilled) and checks its free space; false
    /// (reported) when the book cannot be made there.
    bool ready();
    /// Takes a line without its LF, numbered as in the file; a refused one is reported. A line
    /// kept for the book is counted on the progress line.
    void add(std::string_view line, std::size_t number);
    /// Whether a line was refused: then nothing is written.
    bool refused() const { return errors_.count() > 0; }
    /// Sorts, writes and renames into place; reports duplicates and prints the summary. False
    /// when nothing was written.
    bool write();

  private:
    void noteAlias(std::string_view line, std::size_t number);
    void tellLeadingNowhere(std::string_view aliasRecord);
    /// Reports the failure of either sort, if one failed; true when one did.
    bool sortsFailed() const;

    const Folder& root_;
    Reporter& reporter_;
    cbk::CallbookKind kind_;
    std::filesystem::path file_;
    std::uint64_t inputBytes_;
    Folder folder_;  // the book's, where the runs are spilled
    std::optional<SpilledSort> sort_;
    // Alias lines by their target's sort key, merged with the book's lines as it is written.
    std::optional<SpilledSort> aliases_;
    FindingCap nowhere_{reporter_, "alias lines that lead nowhere", shown::aliasesLeadingNowhere};
    FindingCap errors_{reporter_, "lines refused"};
    FindingCap duplicates_{reporter_, "duplicates"};
    std::size_t given_ = 0;
    std::string record_;
};

}  // namespace cbkbuild
