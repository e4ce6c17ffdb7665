#pragma once

// A file a build reads its records from (a record list, Canada's list, a file of the licence
// dump), read from its start in pieces: from disk, from inside a zip as it is inflated, or
// from memory in tests and fuzz targets. Its lines come out with CR LF and LF line ends alike.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cbkbuild {

/// One source file, read from its start in pieces.
class SourceFile {
  public:
    virtual ~SourceFile() = default;
    /// Reads up to `size` bytes; returns the bytes read, 0 at the end, -1 on a read error.
    virtual std::int64_t read(char* buffer, std::size_t size) = 0;
    /// The number of bytes in all, for the progress line; 0 when not known.
    virtual std::uint64_t size() const = 0;
    /// Why the last read failed, when the file knows better than the system.
    virtual std::string problem() const { return {}; }
};

/// A data file and the name its problems are reported under.
struct SourceInput {
    std::string name;
    std::unique_ptr<SourceFile> file;
};

/// Called now and then while a file is read: its name, the bytes read so far and in all.
using ReadingProgress =
    std::function<void(std::string_view file, std::uint64_t done, std::uint64_t total)>;

/// Opens a file on disk as `input`, named by its path. Reports and returns false on failure.
bool openDiskInput(const std::filesystem::path& path, SourceInput& input);

/// The longest line of a data file that is read: past it the bytes are not kept. Real lines
/// hold a few hundred bytes.
constexpr std::size_t longestInputLine = 4096;

/// The lines of one data file.
class InputLines {
  public:
    InputLines(SourceInput& input, const ReadingProgress& progress,
               std::size_t longest = longestInputLine)
        : input_(input), progress_(progress), longest_(longest) {}

    /// The next line without its line end, valid until the next call; false at the end of the
    /// file or on a read error. A line longer than the longest is given empty, with
    /// `tooLong()` true.
    bool next(std::string_view& line);

    /// The number of the line last given, from 1.
    std::size_t number() const { return number_; }
    /// Whether the line last given was longer than the longest, and left out.
    bool tooLong() const { return tooLong_; }
    std::size_t longest() const { return longest_; }
    bool failed() const { return failed_; }
    /// Why reading failed: the file's own reason, else that it could not be read.
    std::string failure() const;

  private:
    void take(std::string_view& line, std::size_t length, std::size_t next);
    void fill();

    SourceInput& input_;
    const ReadingProgress& progress_;
    std::size_t longest_;
    bool tooLong_ = false;
    bool skipping_ = false;  // within a line too long to keep
    std::string data_;
    std::size_t at_ = 0;
    std::size_t number_ = 0;
    std::uint64_t done_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace cbkbuild
