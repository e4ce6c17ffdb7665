#pragma once

// A file of public licence data, read from its start in pieces: from disk, from inside a zip
// as it is inflated, or from memory in tests and fuzz targets. Its lines come out with CR LF
// and LF line ends alike.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cbkbuild {

/// One data file, read from its start in pieces.
class DumpFile {
  public:
    virtual ~DumpFile() = default;
    /// Reads up to `size` bytes; returns the bytes read, 0 at the end, -1 on a read error.
    virtual std::int64_t read(char* buffer, std::size_t size) = 0;
    /// The number of bytes in all, for the progress line; 0 when not known.
    virtual std::uint64_t size() const = 0;
};

/// A data file and the name its problems are reported under.
struct DumpInput {
    std::string name;
    std::unique_ptr<DumpFile> file;
};

/// Called now and then while a file is read: its name, the bytes read so far and in all.
using DumpProgress =
    std::function<void(std::string_view file, std::uint64_t done, std::uint64_t total)>;

/// Opens a file on disk as `input`, named by its path. Reports and returns false on failure.
bool openDiskInput(const std::filesystem::path& path, DumpInput& input);

/// The lines of one data file.
class InputLines {
  public:
    InputLines(DumpInput& input, const DumpProgress& progress)
        : input_(input), progress_(progress) {}

    /// The next line without its line end, valid until the next call; false at the end of the
    /// file or on a read error.
    bool next(std::string_view& line);

    /// The number of the line last given, from 1.
    std::size_t number() const { return number_; }
    bool failed() const { return failed_; }

  private:
    void take(std::string_view& line, std::size_t length, std::size_t next);
    void fill();

    DumpInput& input_;
    const DumpProgress& progress_;
    std::string data_;
    std::size_t at_ = 0;
    std::size_t number_ = 0;
    std::uint64_t done_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace cbkbuild
