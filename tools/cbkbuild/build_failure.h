#pragma once

// What ends a build early: the one line that says why, filled once by the code that meets it.

#include <string>
#include <utility>

namespace cbkbuild {

/// Why a build (or the part of it that holds this) cannot go on. The operation that meets the
/// failure fills it and returns false, and its callers pass it on; the build tells it once.
/// What fails after it (a consequence of the first) does not replace it.
class BuildFailure {
  public:
    /// Fills it with `why` unless it holds a failure already. False, for the operation to
    /// return.
    bool fail(std::string why) {
        if (!failed()) why_ = std::move(why);
        return false;
    }
    /// Takes the failure `other` holds, unless this holds one already. True when `other`
    /// failed.
    bool take(const BuildFailure& other) {
        if (!other.failed()) return false;
        if (!failed()) why_ = other.why_;
        return true;
    }
    bool failed() const { return !why_.empty(); }
    /// Without "cbkbuild: ": the callers that tell it add what follows from it.
    const std::string& why() const { return why_; }

  private:
    std::string why_;
};

}  // namespace cbkbuild
