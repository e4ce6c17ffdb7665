/*
 * Gathers findings and summary lines in a Report and turns them into printed text. Checks append
 * to it through problem, warning and note; printReport then formats the findings in the order they
 * were added and writes everything in one call. The exit status hangs on problems alone, so
 * warnings still give 0. quoted and oneLine make text from elsewhere fit into a one-line finding.
 */
#include "cbkcheck/report.h"

#include <cstdio>

namespace cbkcheck {

void Report::problem(std::string_view file, std::size_t line, std::string what, std::string todo) {
    findings.push_back(
        {Severity::problem, std::string(file), line, std::move(what), std::move(todo), {}});
}

void Report::warning(std::string_view file, std::size_t line, std::string what, std::string todo) {
    findings.push_back(
        {Severity::warning, std::string(file), line, std::move(what), std::move(todo), {}});
}

void Report::note(std::string line) {
    summary.push_back(std::move(line));
}

std::size_t Report::count(Severity severity) const {
    std::size_t n = 0;
    for (const Finding& finding : findings)
        n += finding.severity == severity;
    return n;
}

std::string formatFinding(const Finding& finding) {
    std::string text = finding.file;
    if (finding.line > 0) text.append(":").append(std::to_string(finding.line));
    if (!finding.through.empty()) text += " (through " + finding.through + ")";
    text += finding.severity == Severity::problem ? ": problem: " : ": warning: ";
    text += finding.what;
    if (!finding.todo.empty()) text += " \u2014 " + finding.todo;
    return text;
}

namespace {

std::string countOf(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

int printReport(cbk::platform::Platform& output, const Report& report, bool quiet) {
    std::string text;
    for (const Finding& finding : report.findings) {
        if (quiet && finding.severity != Severity::problem) continue;
        text += formatFinding(finding) + "\n";
    }
    // Counted even when quiet, since the return value needs it.
    const std::size_t problems = report.count(Severity::problem);
    if (!quiet) {
        if (!report.summary.empty()) text += "checked:\n";
        for (const std::string& line : report.summary)
            text += "  " + line + "\n";
        const std::size_t warnings = report.count(Severity::warning);
        if (problems == 0) {
            text += "cbkcheck: the installation is ok";
            if (warnings > 0) text += " (" + countOf(warnings, "warning", "warnings") + ")";
            text += "\n";
        } else {
            text += "cbkcheck: " + countOf(problems, "problem", "problems") + ", " +
                    countOf(warnings, "warning", "warnings") + "\n";
        }
    }
    output.writeConsole(text);
    return problems == 0 ? 0 : 1;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Unsigned, so that byte 0xE9 prints as \xE9; a negative char would be widened and print
        // as more digits.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            // The backslash is escaped too, so that a backslash and an n in the text differ from a
            // newline.
            out += '\\';
            out += c;
        } else if (byte < 32 || byte >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string oneLine(std::string_view said) {
    std::string text;
    for (const char c : said) {
        if (c == '\n') {
            // A run of newlines gives one blank and leading ones give none: "\na\n\nb\n" becomes
            // "a b" once the last blank is dropped below.
            if (!text.empty() && text.back() != ' ') text += ' ';
        } else {
            text += c;
        }
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

}  // namespace cbkcheck
