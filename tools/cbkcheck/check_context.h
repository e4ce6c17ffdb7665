#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "callbook/callbook_files.h"
#include "cbkcheck/check_limits.h"
#include "cbkcheck/check_platforms.h"
#include "cbkcheck/report.h"
#include "common/run_end.h"
#include "settings/server_settings.h"
#include "whitepages/wp_files.h"

// What the check's parts share: the run's settings and files, and their findings.

namespace cbkcheck {

/// The lines of a small text file as a run reads it (text mode): where each ends in the file's
/// raw bytes, and its text without the newline. Lines a reader counts are found by the
/// reader's position in the file.
struct TextLines {
    /// Each line's text is kept as far as its first 4096 characters; its length in full.
    static constexpr std::size_t keptLength = keptLineLength;

    std::vector<cbk::platform::Offset> ends;
    std::vector<std::string> texts;
    std::vector<std::size_t> lengths;
    bool pastReadLimit = false;  // the file goes on past the bytes a run reads of it

    /// The number (from 1) of the line that holds the byte at `rawOffset`.
    std::size_t lineAt(cbk::platform::Offset rawOffset) const;
};

/// Reads the file at a configured path as far as a run reads it, `readLimit` bytes at most;
/// false when it cannot be opened.
bool readTextLines(cbk::platform::Platform& platform, std::string_view path,
                   cbk::platform::Offset readLimit, TextLines& lines);

/// A texts file that a settings line names for a language.
struct LanguageTexts {
    int language = 0;
    std::size_t settingsLine = 0;
    std::string line;  // the settings line's text, as the choice takes it
};

/// What the check has learnt so far, passed from one file's check to the next.
struct CheckContext {
    explicit CheckContext(cbk::platform::Platform& system, Report& findings)
        : capture(system), report(findings) {}

    CapturingPlatform capture;
    Report& report;
    // Who the findings say cannot read or write a file.
    std::string user = "the user running cbkcheck";
    cbk::ServerSettings settings;
    cbk::platform::SystemPath programPath;  // the checked server's path, as a run forms it
    TextLines settingsLines;
    std::size_t settingsValueLine[4] = {};  // the lines that give the four values, or 0
    std::size_t hostValueLine[14] = {};     // the lines that give the counted lines, or 0
    std::string hostLineText[14];           // the counted lines' text, without the newline
    // Counted line 13 holds what belongs to another line: the import file it names is not the
    // BBS's, and what follows from it is told with that problem.
    bool importLineMisplaced = false;
    // The settings file beside the program is there but cannot be read: a run passes over it
    // for the one it found elsewhere (told as a problem).
    bool settingsPassedOver = false;
    bool hostConfigDeclaresServer = false;  // its server list declares CBKSRV (an init.srv)
    std::vector<LanguageTexts> languages;   // language 0 first, when named
    std::map<int, std::size_t> usersByLanguage;
    bool userFileRead = false;
    // The folders told as ones the user cannot search, each told once as the cause.
    std::vector<std::string> unsearchableFolders;
    // What a reader or look-up of the server says when it would end a run.
    cbk::RunEnd runEnd;
    // The look-up's files, for the look-ups the check makes (alias targets).
    std::unique_ptr<cbk::CallbookFiles> callbook = std::make_unique<cbk::CallbookFiles>();
};

/// Counts the faults of one kind and tells whether this one is among the first few.
struct FaultCount {
    std::size_t seen = 0;
    bool tell() { return ++seen <= faultsTold; }
};

/// When more faults of a kind were seen than told: the total, "in all N WHAT (the first 5 are
/// told above)", as a finding of `severity` on `file`.
void tellTotal(Report& report, std::string_view file, const FaultCount& count,
               std::string_view what, Severity severity = Severity::problem);

/// What a counted line of the host configuration holds when it holds what belongs to another:
/// what it looks like, and whether that belongs below it (a line is missing above it) or above
/// it (a line too many). `looksLike` is empty when it looks like its own.
struct Misplaced {
    std::string_view looksLike;
    bool belongsBelow = false;
};
Misplaced misplacedContent(int countedLine, std::string_view text);

/// The steps of the check, in the order a run meets the files. Each reports its findings and
/// the values it saw; false when the check cannot go on.
bool checkSettings(CheckContext& context, std::string_view program);
bool checkHostConfig(CheckContext& context);
void checkUserFile(CheckContext& context);
void checkTextsFiles(CheckContext& context);
void checkImportFile(CheckContext& context);
void checkBooks(CheckContext& context);
void checkWhitePages(CheckContext& context);

/// When the file at `path` (as a run forms it) is there but cannot be opened for reading by the
/// user the check runs as: told as a problem on it, "it cannot be read by USER: REASON
/// (owner and mode): `consequence`", and true; the same for a path that names no regular file
/// ("it is not a regular file ..."). False when it opens or is not there.
bool toldUnreadable(CheckContext& context, std::string_view path, std::string_view consequence);

/// The system's error number when the user the check runs as may not open the file at
/// `path` for reading (EACCES, EPERM); 0 otherwise.
int readDenial(CheckContext& context, const char* path);

/// The line a run writes on standard error where it meets the file `pieces` name failing for
/// `reason`, in double quotes: "\"cbksrv: cannot open callbook X: Permission denied\"".
std::string runLine(std::initializer_list<std::string_view> pieces, std::string_view reason);

/// ", owned by root:root, mode 0600" for the entry at `path`, or nothing when unknown.
std::string ownership(CheckContext& context, const char* path);

/// A configured path as the summary shows it: as the run forms it and, when it differs, the
/// file it resolves to.
std::string shownPath(CheckContext& context, std::string_view configured);

}  // namespace cbkcheck
