#include "common/run_end.h"

namespace cbk {

RunEnd consoleEnd(std::initializer_list<std::string_view> pieces) {
    RunEnd end;
    end.output = RunEnd::Output::console;
    for (const std::string_view piece : pieces)
        end.text.append(piece);
    return end;
}

RunEnd diagnosticEnd(std::initializer_list<std::string_view> pieces, std::string_view reason,
                     int exitStatus) {
    RunEnd end;
    end.exitStatus = exitStatus;
    end.output = RunEnd::Output::diagnostic;
    diagnosticLine(end.text, pieces, reason);
    return end;
}

}  // namespace cbk
