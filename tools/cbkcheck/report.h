#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// The check's findings and how they are printed.

namespace cbkcheck {

/// A problem loses or changes answers; a warning does not, but is worth a look.
enum class Severity { problem, warning };

/// One finding: `FILE[:LINE]: problem|warning: what is wrong — what to do`; where the path
/// the run uses leads to the file through a symbolic link, `FILE[:LINE] (through LINK): ...`.
struct Finding {
    Severity severity = Severity::problem;
    std::string file;
    std::size_t line = 0;  // 0: the file as a whole
    std::string what;
    std::string todo;
    std::string through;  // the path as the run uses it, when a link leads from it to `file`
};

/// What a check found, and the values a run takes, in the order the check met them.
struct Report {
    std::vector<Finding> findings;
    std::vector<std::string> summary;

    void problem(std::string_view file, std::size_t line, std::string what, std::string todo);
    void warning(std::string_view file, std::size_t line, std::string what, std::string todo);
    /// One line of the summary of what was checked.
    void note(std::string line);

    std::size_t count(Severity severity) const;
};

std::string formatFinding(const Finding& finding);

/// Prints the findings (only the problems when `quiet`), then, unless quiet, the summary and
/// the verdict. Returns the exit status: 0 without problems, 1 with at least one.
int printReport(cbk::platform::Platform& output, const Report& report, bool quiet);

/// A text as a finding or an explanation shows it: in double quotes, a newline as \n and
/// every other byte outside printable ASCII as \xNN.
std::string quoted(std::string_view text);

/// A text of the server's (its console line or a line on standard error) as one line: each
/// line end a blank, trailing blanks dropped.
std::string oneLine(std::string_view text);

}  // namespace cbkcheck
