#pragma once

// The one writer of every book: lines already checked and in the server's order go to a
// temporary file, renamed into place once whole; for the US callbook the index is made from
// the book read back, and both are renamed only when both are written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "callbook/book_order.h"
#include "cbkbuild/book_summary.h"
#include "cbkbuild/output_file.h"
#include "cbkbuild/reporter.h"

namespace cbkbuild {

/// A book written in the order its lines are given, each followed by LF, under a temporary name
/// renamed into place by `commit`; for the US callbook the index is made and renamed after.
class BookFile {
  public:
    /// The book of `kind` under the folder `root`; both outlive it, and so does `reporter`,
    /// which every failure is told through.
    BookFile(const Folder& root, cbk::CallbookKind kind, Reporter& reporter);
    ~BookFile();
    BookFile(const BookFile&) = delete;
    BookFile& operator=(const BookFile&) = delete;

    /// Makes the folders and the temporary file; false (reported) on failure. The progress line
    /// is cleared first: making the folders tells of them on a line of its own.
    bool open();
    /// Appends a line already checked and in order; false (reported) when it cannot be
    /// written or the book would pass the server's 32-bit offsets.
    bool put(std::string_view line);
    /// Writes the index of the US callbook and renames both into place; fills `report`'s
    /// block size and index entries. False (reported) on failure: the old files stay.
    bool commit(BookReport& report);

    std::uint64_t length() const { return length_; }

  private:
    bool flush();

    const Folder& root_;
    Reporter& reporter_;
    std::filesystem::path path_;
    cbk::CallbookKind kind_;
    std::optional<OutputFile> file_;
    std::string buffer_;
    std::uint64_t length_ = 0;
    bool failed_ = false;
};

}  // namespace cbkbuild
