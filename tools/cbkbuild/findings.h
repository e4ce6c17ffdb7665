#pragma once

// Reports that stay readable whatever the input: of each kind of finding, the first few are
// told one by one and the rest only counted.

#include <cstddef>
#include <string>
#include <string_view>

namespace cbkbuild {

/// Findings of one kind told one by one; the rest are counted.
constexpr std::size_t findingsShownPerKind = 10;

class FindingCap {
  public:
    /// `what` names the findings in the count: "duplicates", "dates left empty".
    explicit FindingCap(std::string what, std::size_t shown = findingsShownPerKind)
        : what_(std::move(what)), shown_(shown) {}

    /// Counts one; true when it is to be told.
    bool tell() { return ++count_ <= shown_; }
    std::size_t count() const { return count_; }
    std::size_t notTold() const { return count_ > shown_ ? count_ - shown_ : 0; }
    /// "cbkbuild: N more WHAT not shown" on standard error, when some were not told.
    void printNotTold() const;

  private:
    std::string what_;
    std::size_t shown_;
    std::size_t count_ = 0;
};

}  // namespace cbkbuild
