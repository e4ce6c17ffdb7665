#include "platform/console.h"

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

void reportFailure(Platform& platform, std::initializer_list<std::string_view> pieces) {
    ConsoleText text;
    text.append("cbksrv: ");
    join(text, pieces);
    text.append('\n');
    platform.writeDiagnostic(text.view());
}

}  // namespace cbk::platform
