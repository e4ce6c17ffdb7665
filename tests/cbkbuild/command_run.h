/*
 * Calls a command function directly, with stdout and stderr captured apart, so that a test can
 * check its exit status and both texts.
 */
#pragma once

// Runs one cbkbuild command in this process and keeps what it printed.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cbkbuild/cbkbuild_commands.h"

namespace cbkbuild::testing {

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline CommandResult runCommand(int (*command)(Arguments), const std::vector<std::string>& words) {
    // The views point into words, which must stay unchanged until the command returns.
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    CommandResult result;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    result.status = command(arguments);
    result.out = ::testing::internal::GetCapturedStdout();
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
}

}  // namespace cbkbuild::testing
