#pragma once

namespace cbk {

/// Thrown where a failure ends the run. Only the program's entry catches it: it finishes the
/// reply under way, closes the files and exits with `exitStatus`.
struct RunEnd {
    int exitStatus = 0;
};

}  // namespace cbk
