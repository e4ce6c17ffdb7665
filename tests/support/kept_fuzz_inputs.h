#pragma once

// The inputs a fuzz target was seeded with or kept, and the fuzz bodies' broken rules as
// exceptions, for the tests that run them all again.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cbk::testing {

struct BrokenRule : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// For `fuzz::setFailureHandler`: a broken rule ends the input with `BrokenRule`.
[[noreturn]] void throwBrokenRule(const std::string& rule);

/// Calls `each` with the path and bytes of every seed and corpus input of `target`, and
/// returns how many there were. A `BrokenRule` thrown by `each` becomes a test failure naming
/// the input, and the walk goes on.
int forEachKeptInput(std::string_view target,
                     const std::function<void(const std::string& bytes)>& each);

}  // namespace cbk::testing
