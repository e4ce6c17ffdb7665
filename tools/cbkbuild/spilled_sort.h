#pragma once

// Sorting more records than memory should hold: records are gathered in a run of bounded
// size, each full run is sorted and written to a temporary file beside the output, and the
// runs are then merged. A run file is unlinked as soon as it is made, so that it goes away
// with the program however it ends: by a failure, a signal or a power cut.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cbkbuild/build_failure.h"

namespace cbkbuild {

/// The bytes a run of records holds at most before it is spilled. The environment variable
/// CBKBUILD_RUN_BYTES sets another size (at least 4096): the tests make it small to spill many
/// runs of a small input.
std::size_t runBytesLimit();

/// The longest record a sort takes.
constexpr std::size_t longestSortRecord = 1 << 16;

/// A record's bytes in the order of its key, as a big-endian number: byte compares then
/// order numbers.
void appendBigEndian(std::string& record, std::uint64_t value);
std::uint64_t readBigEndian(std::string_view bytes);

/// Records ordered by their first `keyLength` bytes, compared as unsigned bytes; records with
/// equal keys come out in the order they were added.
class SpilledSort {
  public:
    /// Runs are spilled into `folder`, which must exist; when its descriptor is given, into
    /// the folder open there (`folder` then only names it).
    SpilledSort(std::filesystem::path folder, std::size_t keyLength,
                std::size_t runBytes = runBytesLimit(), int folderDescriptor = AT_FDCWD);
    ~SpilledSort();
    SpilledSort(const SpilledSort&) = delete;
    SpilledSort& operator=(const SpilledSort&) = delete;

    /// Adds a record of at least `keyLength` and at most `longestSortRecord` bytes. False when
    /// a run cannot be spilled (`failure` says why).
    bool add(std::string_view record);
    /// Ends the adding; false on failure.
    bool finish();
    /// The next record in order, valid until the next call; false at the end or on failure.
    bool next(std::string_view& record);

    const BuildFailure& failure() const { return failure_; }
    /// Runs written to files so far.
    std::size_t runsSpilled() const { return runsSpilled_; }
    /// Records added.
    std::uint64_t records() const { return records_; }

    struct Run;

  private:
    struct Entry {
        std::uint64_t prefix;  // the key's first eight bytes, big-endian
        std::uint32_t offset;
        std::uint32_t length;
    };

    void sortEntries(const std::string& arena, std::vector<Entry>& entries) const;
    bool writeRun(const std::string& arena, std::vector<Entry>& entries, BuildFailure& failure);
    bool spillRun();
    bool awaitSpill();
    bool mergeDown();
    std::string describe(const std::string& what, int error) const;
    bool fail(const std::string& what, int error);
    bool entryBefore(const std::string& arena, const Entry& a, const Entry& b) const;

    std::filesystem::path folder_;
    int folderDescriptor_;
    std::size_t keyLength_;
    std::size_t runBytes_;
    // The run being filled, and the one before, sorted and written by `spiller_` meanwhile.
    std::string arena_;
    std::vector<Entry> entries_;
    std::string spillArena_;
    std::vector<Entry> spillEntries_;
    std::thread spiller_;
    BuildFailure spillFailure_;
    std::vector<std::unique_ptr<Run>> runs_;
    std::vector<std::size_t> heap_;  // runs by their current record, the first on top
    std::size_t lastTaken_ = SIZE_MAX;
    std::size_t at_ = 0;  // the next entry given when nothing was spilled
    std::size_t runsSpilled_ = 0;
    std::uint64_t records_ = 0;
    bool finished_ = false;
    bool merging_ = false;
    bool started_ = false;
    BuildFailure failure_;
};

}  // namespace cbkbuild
