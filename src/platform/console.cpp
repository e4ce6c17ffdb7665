#include "platform/console.h"

#include <cstring>

#include "common/run_end.h"

namespace cbk::platform {

namespace {

using ConsoleText = TextBuffer<2 * SystemPath::capacity>;

void join(ConsoleText& text, std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces)
        text.append(piece);
}

}  // namespace

void writeConsoleText(Platform& platform, std::initializer_list<std::string_view> pieces) {
    ConsoleText text;
    join(text, pieces);
    platform.writeConsole(text.view());
}

void reportFailure(Platform& platform, std::initializer_list<std::string_view> pieces,
                   std::string_view reason) {
    ConsoleText text;
    text.append("cbksrv: ");
    join(text, pieces);
    text.append(": ");
    text.append(reason);
    text.append('\n');
    platform.writeDiagnostic(text.view());
}

void endRunWithFailure(Platform& platform, std::initializer_list<std::string_view> pieces,
                       std::string_view reason) {
    reportFailure(platform, pieces, reason);
    throw RunEnd{};
}

void endRunWithConsoleText(Platform& platform, std::initializer_list<std::string_view> pieces) {
    writeConsoleText(platform, pieces);
    throw RunEnd{};
}

std::string_view systemReason(Platform& platform) {
    const int error = platform.lastError();
    if (error == 0) return "the system gave no reason";
    return std::strerror(error);
}

}  // namespace cbk::platform
