/*
 * Puts the progress line and the reports of a build through one object, so that they do not run
 * into each other on a terminal. reading(), kept() and phase() update the fields that show() draws
 * from, at most once per redrawEvery unless the draw is forced. The reports call clearLine()
 * first, which erases only what show() has drawn since the last clearing; the next show() draws
 * the line again.
 */
#include "cbkbuild/reporter.h"

#include <unistd.h>

#include <cstdio>

namespace cbkbuild {

namespace {

// Often enough to follow, seldom enough to cost nothing.
constexpr auto redrawEvery = std::chrono::milliseconds(200);

}  // namespace

Reporter::Reporter(ProgressLine line)
    : shown_(line == ProgressLine::onTerminal && ::isatty(STDERR_FILENO) == 1) {}

Reporter::~Reporter() {
    clearLine();
}

ReadingProgress Reporter::reading() {
    if (!shown_) return {};
    // The callback holds `this`, so the reporter must outlive the reader that calls it.
    return [this](std::string_view file, std::uint64_t done, std::uint64_t total) {
        const bool changed = file != file_;
        if (changed) file_ = std::string(file);
        phase_ = "reading";
        percent_ = total == 0 ? -1 : int(done * 100 / total);
        megabytes_ = done >> 20;
        show(changed);
    };
}

void Reporter::kept(std::size_t lines) {
    kept_ += lines;
    // The mask lets the clock be read only when the count is a multiple of 65536, not at each line
    // kept.
    if (shown_ && (kept_ & 0xffff) == 0) show(false);
}

void Reporter::phase(std::string_view name) {
    if (!shown_) return;
    phase_ = std::string(name);
    show(true);
}

void Reporter::show(bool now) {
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

void Reporter::clearLine() {
    if (written_) std::fputs("\r\033[K", stderr);
    written_ = false;
}

void Reporter::error(std::string_view message) {
    clearLine();
    // A string_view need not end in a null byte, so its length is passed as the precision.
    std::fprintf(stderr, "cbkbuild: %.*s\n", int(message.size()), message.data());
}

void Reporter::lineError(const std::filesystem::path& file, std::size_t line,
                         std::string_view message) {
    clearLine();
    std::fprintf(stderr, "cbkbuild: %s:%zu: %.*s\n", file.string().c_str(), line,
                 int(message.size()), message.data());
}

void Reporter::summary(std::string_view text) {
    clearLine();
    std::printf("cbkbuild: %.*s\n", int(text.size()), text.data());
}

void Reporter::bookSummary(const std::filesystem::path& tree, cbk::CallbookKind kind,
                           const BookReport& report) {
    clearLine();
    printBookSummary(tree, kind, report);
}

void FindingCap::printNotTold() const {
    // With a cap of 10, 12 calls of tell() and 3 findings counted by countNotTold(), this prints 2
    // + 3 = 5.
    if (notTold() == 0) return;
    const std::string& what = notTold() == 1 && !whatOne_.empty() ? whatOne_ : what_;
    reporter_.error(std::to_string(notTold()) + " more " + what + " not shown");
}

}  // namespace cbkbuild
