/*
 * Runs the whole check in a fixed order: the settings first, then the host configuration, and the
 * remaining checks only when both of those succeed. One CheckContext passes through all of them,
 * carrying the loaded settings, the report and the capturing platform. The helpers before it split
 * a text file into numbered lines and word paths, totals and counts for the findings.
 */
#include "cbkcheck/installation_check.h"

#include "cbkcheck/check_context.h"
#include "platform/path_resolution.h"
#include "platform/text_file.h"

namespace cbkcheck {

std::size_t TextLines::lineAt(cbk::platform::Offset rawOffset) const {
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (ends[i] > rawOffset) return i + 1;
    }
    return ends.size();
}

bool readTextLines(cbk::platform::Platform& platform, std::string_view path,
                   cbk::platform::Offset readLimit, TextLines& lines) {
    lines = {};
    cbk::platform::TextFile file;
    if (!openTextFile(file, platform, path)) return false;
    limitReading(file, readLimit);
    // The files read this way are small; a huge one is read only as far as a run cares.
    constexpr std::size_t mostLines = 100000;
    char piece[4096];
    std::size_t count = 0;
    bool lineOpen = false;
    while (lines.texts.size() < mostLines && (count = readPiece(file, piece, sizeof piece)) > 0) {
        std::string_view text(piece, count);
        const bool ends = text.back() == '\n';
        if (ends) text.remove_suffix(1);
        // A line longer than the buffer arrives in several pieces; only its first piece opens a
        // new entry.
        if (!lineOpen) {
            lines.texts.emplace_back();
            lines.lengths.push_back(0);
        }
        std::string& kept = lines.texts.back();
        // The min keeps the subtraction from wrapping below zero. The length below still counts
        // the whole piece, so a line cut here reports its full size.
        kept.append(
            text.substr(0, TextLines::keptLength - std::min(kept.size(), TextLines::keptLength)));
        lines.lengths.back() += text.size();
        lineOpen = !ends;
        if (ends) lines.ends.push_back(file.position);
    }
    if (lineOpen) lines.ends.push_back(file.position);
    // Past the lines kept, the rest a run reads is read too, to tell whether the file goes on.
    while (readPiece(file, piece, sizeof piece) > 0) {
    }
    lines.pastReadLimit = file.stoppedAtLimit;
    closeTextFile(file);
    return true;
}

std::string shownPath(CheckContext& context, std::string_view configured) {
    cbk::platform::SystemPath resolved;
    if (!cbk::platform::resolveExisting(context.capture, configured, resolved) ||
        resolved.view() == configured) {
        return std::string(configured);
    }
    return std::string(configured) + " (" + std::string(resolved.view()) + ")";
}

void tellTotal(Report& report, std::string_view file, const FaultCount& count,
               std::string_view what, Severity severity) {
    // Up to this number each fault has its own finding, so a total would add nothing.
    if (count.seen <= faultsTold) return;
    std::string total = "in all " + std::to_string(count.seen) + " " + std::string(what) +
                        " (the first " + std::to_string(faultsTold) + " are told above)";
    if (severity == Severity::problem) {
        report.problem(file, 0, std::move(total), "");
    } else {
        report.warning(file, 0, std::move(total), "");
    }
}

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

void checkInstallation(cbk::platform::Platform& system, std::string_view program, Report& report) {
    CheckContext context(system, report);
    if (checkSettings(context, program) && checkHostConfig(context)) {
        checkUserFile(context);
        checkTextsFiles(context);
        checkImportFile(context);
        checkBooks(context);
        checkWhitePages(context);
    }
    // Reached after a failed check too, so the callbook files are closed either way.
    cbk::closeCallbookFiles(*context.callbook);
}

int runCheck(cbk::platform::Platform& system, std::string_view program, bool quiet) {
    Report report;
    checkInstallation(system, program, report);
    return printReport(system, report, quiet);
}

}  // namespace cbkcheck
