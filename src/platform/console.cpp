#include "platform/console.h"

#include <cstring>

namespace cbk::platform {

namespace {

using ConsoleText = TextBuffer<2 * SystemPath::capacity>;

}  // namespace

void reportFailure(Platform& platform, std::initializer_list<std::string_view> pieces,
                   std::string_view reason) {
    ConsoleText text;
    diagnosticLine(text, pieces, reason);
    platform.writeDiagnostic(text.view());
}

void writeRunEnd(Platform& platform, const RunEnd& end) {
    if (end.output == RunEnd::Output::console) {
        platform.writeConsole(end.text.view());
    } else {
        platform.writeDiagnostic(end.text.view());
    }
}

std::string_view systemReason(Platform& platform) {
    return systemReason(platform.lastError());
}

std::string_view systemReason(int error) {
    if (error == 0) return "the system gave no reason";
    return std::strerror(error);
}

}  // namespace cbk::platform
