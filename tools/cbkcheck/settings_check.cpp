/*
 * Checks how a run would find and read its settings file, by calling the server's own loader and
 * look-ups on the capturing platform and comparing what they took with the file's lines.
 * checkSettings drives it: it locates the program, loads the settings, reports where they were
 * found, then checks line lengths, the four values and the texts file lines of the languages. The
 * steps share the CheckContext, which holds the settings, the lines, the languages found and the
 * report. The file must be loaded before its lines are read, and the lines must be read before
 * lengths and languages are checked.
 */
#include "cbkcheck/check_context.h"
#include "common/ascii.h"
#include "common/string_helpers.h"
#include "platform/path_resolution.h"
#include "platform/program_path.h"
#include "settings/settings_file.h"
#include "settings/texts_file.h"

namespace cbkcheck {

namespace {

namespace platform = cbk::platform;

constexpr int mostLanguages = 128;  // the language byte is taken as a signed number

// In the order of the usable lines, so that index i names usable line i + 1.
constexpr std::string_view valueNames[4] = {
    "the host configuration file",
    "the callbook prefix",
    "the help file",
    "the most callsigns a reply answers",
};

// "/a/b.cfg" gives "/a", and a path without a slash gives an empty view. The result points into
// the caller's text and must not outlive it.
std::string_view folderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The program: where it is, and whether its path lets the settings path be formed from it.
void checkProgram(CheckContext& context, std::string_view program, platform::SystemPath& path) {
    // If the program cannot be located, the word as given stands in for its path, so that the
    // findings below still have something to name.
    if (!platform::programPath(context.capture, program, path)) path.assign(program);
    context.report.note("program: " + std::string(path.view()));
    if (context.capture.entryKind(path.c_str()) != platform::EntryKind::file) {
        context.report.problem(path.view(), 0, "there is no server here",
                               "give the server's path with --program");
    }
    // The first dot is held against the last slash, so a dot in any folder name counts. In
    // "/opt/v1.2/server" the dot is at 7 and the last slash at 9, which is a problem; in
    // "/opt/server.bin" the dot comes after the slash and passes.
    const std::size_t dot = path.view().find('.');
    const std::size_t slash = path.view().rfind('/');
    if (dot != std::string_view::npos && slash != std::string_view::npos && dot < slash) {
        // Formed by the server's own function, so that the finding names the very path a run would
        // try.
        platform::SystemPath settingsPath;
        cbk::formSettingsPath(path.view(), settingsPath);
        context.report.problem(path.view(), 0,
                               "a \".\" comes before the program's file name, and a run cuts "
                               "the path there: it looks for its settings at " +
                                   std::string(settingsPath.view()),
                               "install the server in a folder whose path holds no \".\"");
    }
}

// The full path to start the server by, when it is started through a link or by a bare name:
// a run looks for its settings beside the path it was started by.
std::string fullPathToStart(CheckContext& context, std::string_view program,
                            const platform::SystemPath& path) {
    // A link's target comes first, even for a bare name, because the settings file should lie
    // beside the real program. The result is empty when the program was given with a slash and no
    // link leads elsewhere; callers take that to mean that starting it by another path is no cure.
    platform::SystemPath real;
    if (context.capture.followLinks(path.c_str(), real) && real.view() != path.view())
        return std::string(real.view());
    return program.find('/') == std::string_view::npos ? std::string(path.view()) : "";
}

// How the settings file that loadSettings opened was found.
void reportHowFound(CheckContext& context, const platform::SystemPath& besideProgram,
                    const std::string& fullPath) {
    // Compared as text with the path formed from the program's. A match needs only the note; any
    // other place gets the note and then one finding, either that the file beside the program is
    // unreadable or the warning at the end.
    const std::string_view found = context.settings.settingsPath.view();
    if (found == besideProgram.view()) {
        context.report.note("settings file: " + shownPath(context, found) + ", beside the program");
        return;
    }
    platform::SystemPath current;
    // Only the folder of the found path is compared; whatever is not in the current folder is put
    // down to PATH.
    const bool inCurrent =
        context.capture.currentDirectory(current) && folderOf(found) == current.view();
    const std::string how = inCurrent ? "in the current folder" : "through PATH";
    context.report.note("settings file: " + shownPath(context, found) + ", " + how);
    // A settings file beside the program that cannot be read is passed over for this one:
    // the two hold other settings, and the cure is to let the run read the first.
    if (toldUnreadable(context, besideProgram.view(),
                       "a run passes over it and takes its settings from " + std::string(found) +
                           ", which it finds " + how +
                           " (the search a run makes when the file beside it cannot be "
                           "opened)")) {
        // The unreadable file has been told of, so the warning below, whose advice is to put a
        // file there, would mislead.
        context.settingsPassedOver = true;
        return;
    }
    context.report.warning(
        found, 0,
        "found " + how + ", not beside the program as " + std::string(besideProgram.view()) +
            ": a run started elsewhere may not find it or find another",
        fullPath.empty() ? "put the settings file beside the program"
                         : "start the server by its full path, " + fullPath +
                               " (so the BBS's server list must name it), with its "
                               "settings file beside it");
}

// Tells of the lines that a run would split. FaultCount decides how many of them get a finding of
// their own, and tellTotal is handed the count at the end.
void checkLongLines(CheckContext& context) {
    const TextLines& lines = context.settingsLines;
    FaultCount longLines;
    for (std::size_t i = 0; i < lines.lengths.size(); ++i) {
        // The length is tested first, so that tell() is called for long lines only; asked for
        // every line, it would count short ones as faults.
        if (lines.lengths[i] <= cbk::longestSettingsLine || !longLines.tell()) continue;
        context.report.problem(context.settings.settingsPath.view(), i + 1,
                               "the line is " + std::to_string(lines.lengths[i]) +
                                   " characters long, more than 79: a run reads the rest as "
                                   "a line of its own, and every value after it moves",
                               "shorten it (a comment counts)");
    }
    tellTotal(context.report, context.settings.settingsPath.view(), longLines,
              "lines are longer than 79 characters");
}

// Accepts leading white space, one optional sign and then digits up to the very end: " +12"
// passes, while "12x", "12 ", "-" and an empty text do not.
bool isWholeNumber(std::string_view value) {
    std::size_t at = 0;
    while (at < value.size() && cbk::isWhiteSpace(value[at]))
        ++at;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) ++at;
    // Marks where the digits start, so that a sign or white space alone, with no digit after it,
    // is refused.
    const std::size_t digits = at;
    while (at < value.size() && cbk::isAsciiDigit(value[at]))
        ++at;
    return at > digits && at == value.size();
}

void checkMaxLookups(CheckContext& context, std::string_view value, std::size_t line) {
    const std::string_view file = context.settings.settingsPath.view();
    // Parsed into 32 bits while the settings keep 16, so a difference between the two shows a
    // number that did not fit: 40000 stays 40000 here but cannot be held in taken.
    const std::int32_t number = cbk::parseDecimal(value);
    const std::int16_t taken = context.settings.maxLookups;
    const std::string gives = "a run takes " + std::to_string(taken);
    if (!isWholeNumber(value)) {
        context.report.problem(
            file, line,
            "usable line 4 (" + std::string(valueNames[3]) + ") is " + quoted(value) +
                ", not a number: " + gives + (taken <= 0 ? " and answers no callsign" : ""),
            "put the number on the 4th line that is not blank or a comment (is a line "
            "missing above it?)");
    } else if (number != taken) {
        context.report.problem(
            file, line,
            "usable line 4 is " + std::to_string(number) + ", more than 32767: " + gives,
            "give a number from 1 to 32767");
    } else if (taken <= 0) {
        context.report.problem(
            file, line,
            "usable line 4 is " + std::to_string(taken) + ": a reply answers no callsign",
            "give the most callsigns a reply answers, 1 or more");
    }
}

// The four values as the server's reader took them, with the lines that give them.
void checkValues(CheckContext& context) {
    const cbk::ServerSettings& settings = context.settings;
    const std::string_view file = settings.settingsPath.view();
    // Three entries for four values: the fourth is a number and must leave the loop body before
    // paths is indexed.
    const cbk::PathField* const paths[] = {&settings.hostConfigPath, &settings.cdRoot,
                                           &settings.helpFilePath};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t line = settings.settingsValueLines[i];
        if (line == 0) {
            if (i < 3) {
                context.report.problem(file, 0,
                                       "usable line " + std::to_string(i + 1) + " (" +
                                           std::string(valueNames[i]) + ") is missing",
                                       "give it on the " + std::to_string(i + 1) +
                                           (i == 0   ? "st"
                                            : i == 1 ? "nd"
                                                     : "rd") +
                                           " line that is not blank or a comment");
            } else {
                context.report.warning(file, 0,
                                       "there is no usable line 4 (" + std::string(valueNames[3]) +
                                           "): a run takes " +
                                           std::to_string(cbk::defaultMaxLookups),
                                       "give the number on the 4th usable line");
            }
            // Values are known by their position among the usable lines, so once one is missing
            // those after it are missing too, and one finding covers them.
            break;
        }
        context.settingsValueLine[i] = line;
        if (i == 3) {
            checkMaxLookups(context, settings.maxLookupsLine.view(), line);
            continue;
        }
        const std::string_view value = paths[i]->view();
        // front() relies on a value whose line was found not being empty.
        if (value.front() == ' ' || value.front() == '\t') {
            context.report.warning(file, line,
                                   "the value " + quoted(value) +
                                       " begins with a blank, which a run keeps in the path",
                                   "remove the blank");
        }
    }
}

// The settings line whose text (from its first non-blank byte) the choice took, from `after`.
std::size_t lineOfChoice(const TextLines& lines, std::string_view chosen, std::size_t after) {
    // The choice may run on past its line, while the texts compared below are single lines.
    // Without a newline, find gives npos and the whole text is kept.
    chosen = chosen.substr(0, chosen.find('\n'));
    for (std::size_t i = after; i < lines.texts.size(); ++i) {
        std::string_view text = lines.texts[i];
        const std::size_t start = text.find_first_not_of(' ');
        if (start != std::string_view::npos && text.substr(start) == chosen) return i + 1;
    }
    // No line has the number 0, so it can stand for "not found".
    return 0;
}

// Asks the server's own chooser for language 0, 1, 2 and so on, until it answers with something
// other than a language line. For language 0 that is a problem, because a run then has no texts
// file; for a later one it is just the end of the list.
void findLanguages(CheckContext& context) {
    cbk::AskingUser user;
    std::size_t lastLine = 0;
    for (int language = 0; language < mostLanguages; ++language) {
        user.language = std::uint8_t(language);
        std::string_view line;
        if (cbk::chooseTextsFile(context.settings, user, line) != cbk::TextsChoice::languageLine) {
            if (language == 0) {
                context.report.problem(context.settings.settingsPath.view(), 0,
                                       "no line names the texts file of language 0: a run "
                                       "prints \"Cannot open\" and answers nothing",
                                       "name it on the 5th line that is not blank or a "
                                       "comment");
            }
            return;
        }
        // Carries the line found over to the next round, so that the search moves down the file
        // along with the languages.
        lastLine = lineOfChoice(context.settingsLines, line, lastLine);
        context.languages.push_back({language, lastLine, std::string(line)});
    }
}

}  // namespace

bool checkSettings(CheckContext& context, std::string_view program) {
    platform::SystemPath& path = context.programPath;
    checkProgram(context, program, path);
    platform::SystemPath besideProgram;
    // Formed before loading, since both outcomes need it: a failed load names it as the place to
    // put the file, and a successful one compares it with the file found.
    cbk::formSettingsPath(path.view(), besideProgram);
    if (!cbk::loadSettings(context.capture, context.settings, program, context.runEnd)) {
        const std::string runSays =
            "a run prints " + quoted(oneLine(context.runEnd.text.view())) + " and answers nothing";
        // An unreadable file is ruled out first, because the findings below say that there is
        // none.
        if (toldUnreadable(context, besideProgram.view(), runSays)) return false;
        // Started through a link or by a bare name, the server looks beside the link or
        // what PATH finds: the cure is its full path, not a second settings file.
        const bool bare = program.find('/') == std::string_view::npos;
        const std::string full = fullPathToStart(context, program, path);
        // Tells a link from a plain program found through PATH: full is set for both, but only a
        // link's differs from path.
        const bool linked = !full.empty() && full != path.view();
        if (!full.empty()) {
            context.report.problem(
                besideProgram.view(), 0,
                std::string(bare ? "the server, started by the bare name " + quoted(program) +
                                       (linked ? ", is found through PATH as a link at "
                                               : ", is found through PATH at ")
                                 : "the server is started through the link ") +
                    std::string(path.view()) +
                    " and looks for its settings file beside that, where there is none: a run "
                    "prints " +
                    quoted(oneLine(context.runEnd.text.view())) + " and answers nothing",
                "start the server by its full path, " + full +
                    " (so the BBS's server list must name it), with its settings file beside "
                    "it");
            return false;
        }
        context.report.problem(besideProgram.view(), 0,
                               "there is no settings file here, nor under its name in the "
                               "current folder or a folder of PATH: a run prints " +
                                   quoted(oneLine(context.runEnd.text.view())) +
                                   " and answers nothing",
                               "create the settings file beside the program");
        return false;
    }
    reportHowFound(context, besideProgram, fullPathToStart(context, program, path));
    // Read once more as lines, to name the lines the findings tell of.
    readTextLines(context.capture, context.settings.settingsPath.view(), cbk::settingsFileReadLimit,
                  context.settingsLines);
    checkLongLines(context);
    checkValues(context);
    const cbk::ServerSettings& settings = context.settings;
    context.report.note("host configuration: " +
                        shownPath(context, settings.hostConfigPath.view()));
    context.report.note("callbook prefix: " + quoted(settings.cdRoot.view()));
    context.report.note("help file: " + shownPath(context, settings.helpFilePath.view()));
    context.report.note("maxLookups: " + std::to_string(settings.maxLookups));
    findLanguages(context);
    // Taken after the last call into the server's code above, so that whatever those calls left in
    // the capture goes into one finding.
    const std::string captured = context.capture.take();
    if (context.settingsLines.pastReadLimit) {
        // The run's own line on standard error says the same.
        context.report.problem(settings.settingsPath.view(), 0,
                               "it is longer than the " +
                                   std::to_string(cbk::settingsFileReadLimit) +
                                   " bytes a run reads: a run takes it as ended there",
                               "is this the settings file? It needs a few short lines");
    } else if (!captured.empty()) {
        context.report.problem(settings.settingsPath.view(), 0, "reading it: " + captured,
                               "mend the file");
    }
    // True says that settings were loaded, not that they are free of problems; false is kept for a
    // failed load.
    return true;
}

}  // namespace cbkcheck
