#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "common/text_buffer.h"

namespace cbk {

/// What ends a run before its request file is walked through: the one text it leaves for the
/// sysop and its exit status. The operation that meets the failure gives it back as a value;
/// runServer writes the text, closes the reply under way and ends the run with the status.
/// The tools read the same value to tell what a run would do.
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

/// What an operation that may end the run gives back: nothing when it did its work.
using RunOutcome = std::optional<RunEnd>;

/// A run's end with the console text made of `pieces`, exactly as given.
RunEnd consoleEnd(std::initializer_list<std::string_view> pieces);

/// A run's end with one line on standard error, `diagnosticLine` of the pieces and the reason.
RunEnd diagnosticEnd(std::initializer_list<std::string_view> pieces, std::string_view reason,
                     int exitStatus = 0);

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
