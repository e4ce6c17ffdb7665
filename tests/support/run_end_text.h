#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/run_end.h"

namespace cbk::testing {

/// The text that `end` holds once an operation returned `carriedOn` (false: the run ends),
/// going to `output` with status `exitStatus`; a test failure when the operation did not end
/// the run or its text goes elsewhere.
inline std::string runEndText(bool carriedOn, const RunEnd& end, RunEnd::Output output,
                              int exitStatus = 0) {
    if (carriedOn) {
        ADD_FAILURE() << "the run does not end";
        return {};
    }
    EXPECT_EQ(end.output, output);
    EXPECT_EQ(end.exitStatus, exitStatus);
    return std::string(end.text.view());
}

/// The console text of a run's end.
inline std::string consoleText(bool carriedOn, const RunEnd& end) {
    return runEndText(carriedOn, end, RunEnd::Output::console);
}

/// The line on standard error of a run's end.
inline std::string diagnosticText(bool carriedOn, const RunEnd& end, int exitStatus = 0) {
    return runEndText(carriedOn, end, RunEnd::Output::diagnostic, exitStatus);
}

}  // namespace cbk::testing
