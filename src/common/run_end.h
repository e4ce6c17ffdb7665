#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "common/text_buffer.h"

// What ends a run early: its one text and its exit status.

namespace cbk {

/// What ends a run early: the one text it leaves for the sysop and its exit status. A run holds
/// one; the operation that meets the failure fills it and returns false (a look-up answers that
/// the run ends), and the callers pass that on. runServer writes the text, closes the reply
/// under way and ends the run with the status; the tools read the same record to tell what a
/// run would do.
struct RunEnd {
    enum class Output {
        console,     // standard output, as the BBS's console line
        diagnostic,  // standard error: "cbksrv: ", what failed, ": " and why
    };
    // A line names at most two paths of the system's length.
    static constexpr std::size_t longestText = 8192;

    int exitStatus = 0;
    Output output = Output::console;
    TextBuffer<longestText + 1> text;
};

/// Fills `end` with the console text made of `pieces`, exactly as given. False, for the
/// operation to return.
bool consoleEnd(RunEnd& end, std::initializer_list<std::string_view> pieces);

/// Fills `end` with one line on standard error: `diagnosticLine` of the pieces and the reason.
/// False, for the operation to return.
bool diagnosticEnd(RunEnd& end, std::initializer_list<std::string_view> pieces,
                   std::string_view reason, int exitStatus = 0);

/// The line on standard error of a failure: "cbksrv: ", the pieces (they name the file),
/// ": ", the reason (why: the system's words or our own) and a newline.
template <std::size_t Size>
void diagnosticLine(TextBuffer<Size>& line, std::initializer_list<std::string_view> pieces,
                    std::string_view reason) {
    line.assign("cbksrv: ");
    for (const std::string_view piece : pieces)
        line.append(piece);
    line.append(": ");
    line.append(reason);
    line.append('\n');
}

}  // namespace cbk
