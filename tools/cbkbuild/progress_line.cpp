/*
 * Keeps one status line on standard error, redrawn in place. The callback from reading() and the
 * calls kept() and phase() update the fields, and show() turns them into text, at most once per
 * redrawEvery unless told to draw now. While it is shown, the object is registered in shownLine
 * and beforeReport is set, so that clearShownLine() can erase the line through finish(); the
 * destructor undoes both.
 */
#include "cbkbuild/progress_line.h"

#include <unistd.h>

#include <cstdio>

#include "cbkbuild/tool_support.h"

namespace cbkbuild {

namespace {

// Often enough to follow, seldom enough to cost nothing.
constexpr auto redrawEvery = std::chrono::milliseconds(200);

// The line shown, cleared before a report so that the report stands on a line of its own.
ProgressLine* shownLine = nullptr;

void clearShownLine() {
    if (shownLine) shownLine->finish();
}

}  // namespace

ProgressLine::ProgressLine(Arguments arguments)
    : shown_(::isatty(STDERR_FILENO) == 1 && !hasOption(arguments, "--quiet")) {
    if (!shown_) return;
    shownLine = this;
    beforeReport = clearShownLine;
}

ProgressLine::~ProgressLine() {
    finish();
    // A line made later may have taken over the hook; it then stays registered.
    if (shownLine == this) {
        shownLine = nullptr;
        beforeReport = nullptr;
    }
}

DumpProgress ProgressLine::reading() {
    if (!shown_) return {};
    return [this](std::string_view file, std::uint64_t done, std::uint64_t total) {
        const bool changed = file != file_;
        if (changed) file_ = std::string(file);
        phase_ = "reading";
        // -1 marks an unknown total: show() then prints megabytes, 3145728 bytes read giving "3
        // MB".
        percent_ = total == 0 ? -1 : int(done * 100 / total);
        megabytes_ = done >> 20;
        show(changed);
    };
}

void ProgressLine::kept(std::size_t rows) {
    kept_ += rows;
    if (shown_ && (kept_ & 0xffff) == 0) show(false);
}

void ProgressLine::phase(std::string_view name) {
    if (!shown_) return;
    phase_ = std::string(name);
    show(true);
}

void ProgressLine::show(bool now) {
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - last_ < redrawEvery) return;
    last_ = time;
    std::string text = "\rcbkbuild: " + phase_;
    if (phase_ == "reading") {
        text += " " + file_ + ": ";
        text += percent_ >= 0 ? std::to_string(percent_) + "%" : std::to_string(megabytes_) + " MB";
    }
    text += ", " + std::to_string(kept_) + " kept\033[K";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    written_ = true;
}

void ProgressLine::finish() {
    if (written_) std::fputs("\r\033[K", stderr);
    written_ = false;
}

}  // namespace cbkbuild
