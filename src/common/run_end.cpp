/*
 * Fills the record of why a run ends early; both functions replace all it held and return false,
 * so a failing operation can return the call itself.
 */
#include "common/run_end.h"

namespace cbk {

bool consoleEnd(RunEnd& end, std::initializer_list<std::string_view> pieces) {
    end.exitStatus = 0;
    end.output = RunEnd::Output::console;
    // Cleared first, because the loop only appends.
    end.text.clear();
    for (const std::string_view piece : pieces)
        end.text.append(piece);
    return false;
}

bool diagnosticEnd(RunEnd& end, std::initializer_list<std::string_view> pieces,
                   std::string_view reason, int exitStatus) {
    end.exitStatus = exitStatus;
    end.output = RunEnd::Output::diagnostic;
    diagnosticLine(end.text, pieces, reason);
    return false;
}

}  // namespace cbk
