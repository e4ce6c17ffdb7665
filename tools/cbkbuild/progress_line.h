#pragma once

// One line on a terminal that follows a long build, rewritten in place: the file and the share
// of it read, the rows kept, the phase. Nothing of it when standard error is not a terminal
// (cron, a log) or with --quiet.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cbkbuild/cbkbuild_commands.h"
#include "cbkbuild/dump_file.h"

namespace cbkbuild {

class ProgressLine {
  public:
    explicit ProgressLine(Arguments arguments);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    /// What a reader calls as it goes through a file.
    DumpProgress reading();
    /// Counts rows kept.
    void kept(std::size_t rows);
    /// The phase after the reading: "sorting", "writing".
    void phase(std::string_view name);
    /// Clears the line, so that the summary follows on a clean one.
    void finish();

  private:
    void show(bool now);

    bool shown_;
    bool written_ = false;
    std::string file_;
    std::string phase_;
    int percent_ = -1;
    std::uint64_t megabytes_ = 0;
    std::size_t kept_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace cbkbuild
