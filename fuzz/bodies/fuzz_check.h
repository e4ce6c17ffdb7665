#pragma once

#include <string>

namespace cbk::fuzz {

/// What happens when a run breaks one of the rules the bodies check. By default the rule is
/// printed and the process aborts, which the fuzzer reports as a finding with its input; the
/// test suite installs a handler that throws instead.
using FailureHandler = void (*)(const std::string& rule);
void setFailureHandler(FailureHandler handler);

[[noreturn]] void fail(const std::string& rule);

inline void check(bool holds, const std::string& rule) {
    if (!holds) fail(rule);
}

}  // namespace cbk::fuzz
