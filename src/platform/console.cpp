/*
 * Builds the lines a run leaves for the sysop and sends them through the platform.
 * reportLongerThan words its reason and hands it to reportFailure, which formats the line with
 * diagnosticLine.
 */
#include "platform/console.h"

#include <charconv>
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

void reportLongerThan(Platform& platform, std::initializer_list<std::string_view> pieces,
                      std::int64_t bound, std::string_view unit) {
    // The longest 64-bit number takes 20 characters with its sign, so to_chars cannot run out of
    // room.
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, bound).ptr;
    TextBuffer<64> reason;
    reason.assign("it is longer than ");
    reason.append(std::string_view(digits, std::size_t(end - digits)));
    reason.append(" ");
    reason.append(unit);
    reportFailure(platform, pieces, reason.view());
}

void writeRunEnd(Platform& platform, const RunEnd& end) {
    if (end.output == RunEnd::Output::console) {
        platform.writeConsole(end.text.view());
    } else {
        platform.writeDiagnostic(end.text.view());
    }
}

// Call it before any other platform call that may change lastError().
std::string_view systemReason(Platform& platform) {
    return systemReason(platform.lastError());
}

std::string_view systemReason(int error) {
    if (error == 0) return "the system gave no reason";
    if (error == notRegularFileError) return notRegularFileText;
    // The view points into the C library's text, which a later strerror call may overwrite: use or
    // copy it first.
    return std::strerror(error);
}

}  // namespace cbk::platform
