/*
 * Checks the files a server run depends on and tells what a run would do with each, as notes,
 * warnings and problems with advice. It goes through the server's own loading functions where it
 * can, so that the findings follow the run's reading. `checkHostConfig` comes first: it fills the
 * settings and the line numbers in the shared `CheckContext`, from which the checks of the user
 * file and the import file take their paths and places. `context.capture` stands in for the
 * platform and collects what a run would have printed, which is taken after a check so that it
 * does not show up in the next one.
 */
#include <algorithm>
#include <cerrno>

#include "cbkcheck/check_context.h"
#include "common/ascii.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "platform/import_lock.h"
#include "platform/path_resolution.h"
#include "platform/raw_file.h"
#include "platform/text_file.h"
#include "server/reply_writer.h"
#include "settings/host_config.h"
#include "settings/installation_files.h"
#include "settings/settings_file.h"
#include "settings/text_numbers.h"
#include "settings/texts_file.h"
#include "settings/user_record.h"

namespace cbkcheck {

namespace {

namespace platform = cbk::platform;

std::string lineName(int countedLine) {
    return "counted line " + std::to_string(countedLine);
}

// "counted line 4, line 6": where a value comes from, for the summary.
std::string source(const CheckContext& context, int countedLine) {
    const std::size_t line = context.hostValueLine[countedLine];
    return lineName(countedLine) + (line == 0 ? "" : ", line " + std::to_string(line));
}

// How a run walks the host configuration.
struct HostWalk {
    int counted = 0;              // the lines it counts, up to the last it uses
    bool stoppedAtLimit = false;  // it took the file as ended after the bytes a run reads
};

// Which lines of the file give the counted lines the run takes, and how the run walks it.
HostWalk findHostLines(CheckContext& context) {
    platform::TextFile file;
    TextLines lines;
    HostWalk walk;
    const std::string_view path = context.settings.hostConfigPath.view();
    // Read once more as lines, and walked once more as a run counts them, to name the lines
    // that give the values.
    if (!readTextLines(context.capture, path, cbk::hostConfigReadLimit, lines) ||
        !cbk::openHostConfig(file, context.capture, context.settings)) {
        return walk;
    }
    cbk::walkHostConfig(file, [&](int countedLine, std::string_view piece) {
        // The first piece settles a counted line: a later piece with the same number finds the
        // entry set and is passed over. The upper bound also keeps the index within the lines
        // recorded here.
        if (countedLine <= cbk::mailInPathLine && context.hostValueLine[countedLine] == 0) {
            // The position is already past the piece, and when that ends with a newline it is on
            // the next line. The byte before it still belongs to the line wanted.
            context.hostValueLine[countedLine] = lines.lineAt(file.position - 1);
            context.hostLineText[countedLine] = piece.substr(0, piece.find('\n'));
        }
        walk.counted = countedLine + 1;
    });
    walk.stoppedAtLimit = file.stoppedAtLimit;
    closeTextFile(file);
    return walk;
}

// Judges by the closing slash or backslash alone, after the comment and the blanks before it are
// gone. The disk is not consulted, so a folder written without its slash does not count.
bool isFolder(std::string_view text) {
    text = cbk::trimTrailingBlanks(cbk::cutComment(text));
    return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

bool isWholeNumberLine(std::string_view text) {
    text = cbk::trimTrailingBlanks(cbk::cutComment(text));
    // The test for an empty text is needed because `all_of` is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), cbk::isAsciiDigit);
}

}  // namespace

// Tells whether the text on a counted line looks like something that belongs to a neighbouring
// line. The second value of the result is true when such content belongs further down, which means
// the lines have moved up. An empty result stands for no suspicion, not for a proven value.
Misplaced misplacedContent(int countedLine, std::string_view text) {
    switch (countedLine) {
        case cbk::hostTextCLine:
            // The folders come after it.
            if (isFolder(text)) return {"a folder", true};
            return {};
        case cbk::hostTextVLine:
            // The folders come before it.
            if (isFolder(text)) return {"a folder", false};
            return {};
        case cbk::mailInPathLine: {
            // The server list comes after it, the numbers of the housekeeping before it.
            const auto declaration = cbk::serverDeclaration(text);
            // A declaration counts as a sign of the server list only when it names this server or
            // its program holds a "/". Other text that happens to parse as a declaration may be an
            // ordinary import file line.
            if (declaration &&
                (cbk::equalIgnoringAsciiCase(declaration->name, cbk::cbksrvServerName) ||
                 declaration->program.find('/') != std::string_view::npos)) {
                return {"a line of the server list", true};
            }
            if (isWholeNumberLine(text)) return {"a number", false};
            return {};
        }
        default:
            return {};
    }
}

namespace {

// A line taken out of the host configuration (or put in) moves every counted line after it:
// the counted lines a run uses that hold what belongs to others are told in one problem, at
// the first of them, with the values a run then takes.
void checkCountedLinePlaces(CheckContext& context) {
    const cbk::ServerSettings& settings = context.settings;
    const std::string_view file = settings.hostConfigPath.view();
    // "\"4\" (line 29)": a value a run takes, and the line it takes it from.
    const auto value = [&](int countedLine, std::string_view text) {
        const std::size_t line = context.hostValueLine[countedLine];
        return quoted(text) + (line == 0 ? "" : " (line " + std::to_string(line) + ")");
    };
    constexpr int usedLines[] = {cbk::hostTextCLine, cbk::hostTextVLine, cbk::mailInPathLine};
    constexpr std::string_view usedFor[] = {"the text of $c", "the text of $V", "the import file"};
    // Told once for the lines that moved one way, once for those that moved the other.
    for (const bool below : {true, false}) {
        // Gathers the suspicious lines of one direction into a single sentence, joined by ", and
        // ". `firstLine` keeps the place of the first, to which the problem is attached.
        std::string held;
        std::size_t firstLine = 0;
        for (std::size_t n = 0; n < std::size(usedLines); ++n) {
            const int countedLine = usedLines[n];
            const std::size_t line = context.hostValueLine[countedLine];
            // The file has no such counted line, so there is no text to judge.
            if (line == 0) continue;
            const Misplaced misplaced =
                misplacedContent(countedLine, context.hostLineText[countedLine]);
            if (misplaced.looksLike.empty() || misplaced.belongsBelow != below) continue;
            // Remembered for `checkImportFile`, which then does not examine a file that the BBS
            // never meant as its import file.
            if (countedLine == cbk::mailInPathLine) context.importLineMisplaced = true;
            if (firstLine == 0) firstLine = line;
            held += std::string(held.empty() ? "" : ", and ") + lineName(countedLine) + " (" +
                    std::string(usedFor[n]) + ") holds " +
                    value(countedLine, context.hostLineText[countedLine]) + ", " +
                    std::string(misplaced.looksLike);
        }
        if (firstLine == 0) continue;
        // Content that belongs below means that a line above was lost and the rest moved up;
        // content that belongs above means the opposite. The problem lists the four values a run
        // really takes, because the shift affects them together and not just the line that gave it
        // away.
        context.report.problem(
            file, firstLine,
            held + ": a line seems to be " + (below ? "missing above it" : "added above it") +
                ", and every counted line after that has moved " + (below ? "up" : "down") +
                " one: a run takes $c " + value(cbk::hostTextCLine, settings.hostTextC.view()) +
                ", the system folder " + value(cbk::systemDirLine, settings.systemDir.view()) +
                ", $V " + value(cbk::hostTextVLine, settings.hostTextV.view()) +
                " and the import file " + value(cbk::mailInPathLine, settings.mailInPath.view()),
            below ? "put back the line taken out above it (every line that does not begin with "
                    "\"#\" is counted, from 0)"
                  : "take out the line put in above it (every line that does not begin with "
                    "\"#\" is counted, from 0: a comment line has \"#\" as its first byte)");
    }
}

void checkSystemDir(CheckContext& context) {
    const cbk::ServerSettings& settings = context.settings;
    const std::string_view file = settings.hostConfigPath.view();
    const std::size_t line = context.hostValueLine[cbk::systemDirLine];
    const std::string_view systemDir = settings.systemDir.view();
    context.report.note("system folder (" + source(context, cbk::systemDirLine) +
                        "): " + quoted(systemDir));
    if (!systemDir.empty() && (systemDir.front() == ' ' || systemDir.back() == ' ')) {
        context.report.warning(file, line,
                               "the system folder " + quoted(systemDir) +
                                   " begins or ends with a blank, which a run keeps",
                               "remove the blank (a comment may follow the value directly)");
    }
    cbk::JoinedPath userFile;
    cbk::formUserFilePath(settings, userFile);
    platform::SystemPath resolved;
    if (cbk::fitsPathLimit(userFile) &&
        platform::resolveExisting(context.capture, userFile.view(), resolved)) {
        // The user file is there, so the folder is right as far as a run is concerned. Whether the
        // file can be opened and read is left to `checkUserFile`.
        return;
    }
    // Chooses the advice. The folder and "INF.SYS" are joined without a separator, so "/bbs" gives
    // "/bbsINF.SYS"; there the cure is the closing slash, whereas a folder that has one must
    // itself be wrong.
    const bool separated =
        !systemDir.empty() && (systemDir.back() == '/' || systemDir.back() == '\\');
    platform::RawFile opened;
    // Opened only to learn the reason a run would print. The fixed text serves when opening
    // succeeds all the same, and the file is then closed at once.
    const cbk::OpenResult open = cbk::openUserFile(opened, context.capture, settings);
    const std::string reason(open ? std::string_view("No such file or directory") : open.reason);
    if (open) closeRawFile(opened);
    context.report.problem(
        file, line,
        "the system folder " + quoted(systemDir) + " gives the user file " +
            std::string(userFile.view()) + ", which is not there: a run ends at once with " +
            runLine({"cannot open the user file ", userFile.view()}, reason),
        separated ? "give the BBS's system folder on " + lineName(cbk::systemDirLine)
                  : "end the folder with \"/\": it is put directly before INF.SYS");
}

// What control characters in a user's record do, or nothing when it holds none. A run takes
// the record whose callsign is the sender's, and a sender it answers has letters, digits and
// "-" only; the first name of that record goes into the reply.
std::string userRecordControls(const cbk::AskingUser& user) {
    // The callsign is looked at first: a record that no sender can match never supplies its first
    // name, so the second finding would not apply to it.
    if (cbk::holdsControlCharacter(user.callsign.view()))
        return "its callsign holds control characters: no sender a run answers has it, so no "
               "reply takes this record";
    if (cbk::holdsControlCharacter(user.firstName.view()))
        return "its first name " + quoted(user.firstName.view()) +
               " holds control characters: a reply shows each as a blank";
    return {};
}

// The program the BBS's server list starts the server as: by its full path, which its
// settings file lies beside (a run looks for it beside the path it was started by).
void checkDeclaredProgram(CheckContext& context, std::string_view program, std::size_t line) {
    // The tests build on one another and stop at the first failure: a full path, a program at that
    // path, a settings file beside it, and last whether that settings file is the one checked
    // here. `program` must not be empty, as its first character is read.
    const std::string_view file = context.settings.hostConfigPath.view();
    const std::string declared =
        "the BBS starts " + std::string(cbk::cbksrvServerName) + " as " + quoted(program);
    const std::string example = "declare it by the server's full path (" +
                                std::string(cbk::cbksrvServerName) + " " +
                                std::string(context.programPath.view()) + ")";
    if (program.front() != '/') {
        context.report.problem(file, line,
                               declared +
                                   ", not by its full path: the server looks for its settings "
                                   "file beside the path it is started by, which then depends "
                                   "on the BBS's folder and PATH",
                               example);
        return;
    }
    // Copied because the calls below need a closing zero, which a `string_view` does not promise.
    const std::string programText(program);
    if (context.capture.entryKind(programText.c_str()) != platform::EntryKind::file) {
        context.report.problem(file, line, declared + ", and there is no program there", example);
        return;
    }
    platform::SystemPath settingsPath;
    // Formed from the path as declared, with links not followed, since that is where a run looks.
    cbk::formSettingsPath(program, settingsPath);
    platform::SystemPath resolved;
    if (!platform::resolveExisting(context.capture, settingsPath.view(), resolved)) {
        platform::SystemPath real;
        // Explains a common cause. If "/bbs/srv" is a link to "/opt/srv/srv", a run started by the
        // link looks in "/bbs", while the settings file may lie in "/opt/srv". The advice then
        // names the real path instead of asking for a new file.
        const bool linked =
            context.capture.followLinks(programText.c_str(), real) && real.view() != program;
        context.report.problem(
            file, line,
            declared + (linked ? ", a link to " + std::string(real.view()) : std::string()) +
                ": a run looks for its settings file at " + std::string(settingsPath.view()) +
                ", where there is none, and answers nothing",
            linked
                ? "declare it by the full path of the program itself, " + std::string(real.view())
                : std::string("put the settings file there"));
        return;
    }
    platform::SystemPath checked;
    // Where the settings file beside the checked server was passed over, that is told.
    if (!context.settingsPassedOver &&
        platform::resolveExisting(context.capture, context.settings.settingsPath.view(), checked) &&
        checked.view() != resolved.view()) {
        // Both paths were resolved before they were compared, so two spellings of the same
        // settings file cause no warning. This is a warning only, as the declared server may work
        // well with settings of its own.
        context.report.warning(file, line,
                               declared + ", whose settings file is " +
                                   std::string(resolved.view()) + ", not the one checked here (" +
                                   std::string(checked.view()) + ")",
                               "check that server with --program " + programText);
    }
}

// The server list at the end of the host configuration: the line that declares this server.
void checkServerList(CheckContext& context) {
    platform::TextFile file;
    TextLines lines;
    if (!readTextLines(context.capture, context.settings.hostConfigPath.view(),
                       cbk::hostConfigReadLimit, lines) ||
        !cbk::openHostConfig(file, context.capture, context.settings)) {
        return;
    }
    std::string declared;
    cbk::walkWholeHostConfig(file, [&](int countedLine, std::string_view piece) {
        // The server list begins after the import file line, and the first line that declares this
        // server decides; later ones are passed over because `declared` is then filled.
        if (countedLine <= cbk::mailInPathLine || !declared.empty()) return;
        const auto declaration = cbk::serverDeclaration(piece);
        if (!declaration || !cbk::equalIgnoringAsciiCase(declaration->name, cbk::cbksrvServerName))
            return;
        const std::size_t line = lines.lineAt(file.position - 1);
        declared = std::string(declaration->program) + " (line " + std::to_string(line) + ")";
        // Set as soon as a declaration is found, whatever `checkDeclaredProgram` goes on to say
        // about its path.
        context.hostConfigDeclaresServer = true;
        checkDeclaredProgram(context, declaration->program, line);
    });
    closeTextFile(file);
    // Finding no declaration is a note and not a problem; the note then says so in place of the
    // program.
    context.report.note("server list: " +
                        (declared.empty() ? "no line declares " + std::string(cbk::cbksrvServerName)
                                          : std::string(cbk::cbksrvServerName) + " " + declared));
}

}  // namespace

// Returns false only when the configuration cannot be loaded, since the settings that come from it
// are then not there to check. Findings about its content still give true.
bool checkHostConfig(CheckContext& context) {
    cbk::ServerSettings& settings = context.settings;
    const std::string_view file = settings.hostConfigPath.view();
    if (!cbk::loadHostConfig(context.capture, settings, context.runEnd)) {
        const std::string runSays =
            "a run prints " + quoted(oneLine(context.runEnd.text.view())) + " and answers nothing";
        // `toldUnreadable` returns true when it has reported the cause itself; the general problem
        // below is then left out, so that one fault is told once.
        if (toldUnreadable(context, file, runSays)) return false;
        context.report.problem(
            settings.settingsPath.view(), context.settingsValueLine[0],
            "the host configuration file " + quoted(file) + " cannot be opened: a run prints " +
                quoted(oneLine(context.runEnd.text.view())) + " and answers nothing",
            "name the BBS's server configuration on usable line 1");
        return false;
    }
    // Must run before the notes and the checks below, which read the line numbers it records
    // through `source` and `hostValueLine`.
    const HostWalk walk = findHostLines(context);
    const int countedLines = walk.counted;
    context.report.note("BBS callsign (" + source(context, cbk::bbsCallLine) +
                        "): " + std::string(settings.bbsCall.view()));
    context.report.note("text of $c (" + source(context, cbk::hostTextCLine) +
                        "): " + quoted(settings.hostTextC.view()));
    context.report.note("text of $V (" + source(context, cbk::hostTextVLine) +
                        "): " + quoted(settings.hostTextV.view()));
    if (settings.bbsCall.empty()) {
        context.report.problem(file, context.hostValueLine[cbk::bbsCallLine],
                               lineName(cbk::bbsCallLine) +
                                   " does not begin with the BBS's callsign: every reply goes "
                                   "out without it",
                               "begin that line with the callsign");
    }
    // Goes first among the three because a shifted file explains odd values that the following
    // checks would otherwise report without a cause.
    checkCountedLinePlaces(context);
    checkSystemDir(context);
    checkServerList(context);
    const std::string fewLines =
        cbk::counted(std::size_t(countedLines), "counted line", "counted lines") +
        " (lines that do not begin with \"#\"), so no " + lineName(cbk::mailInPathLine) +
        " names the import file: a run ends with exit status 1";
    // Tested before the plain shortage of lines: a file cut at the limit may also have too few,
    // and that is then added to the one problem instead of being told as a second.
    if (walk.stoppedAtLimit) {
        context.report.problem(
            file, 0,
            "the lines a run counts go on past the " + std::to_string(cbk::hostConfigReadLimit) +
                " bytes it reads: a run takes the file as ended there" +
                (countedLines <= cbk::mailInPathLine ? ", with " + fewLines : ""),
            "is this the BBS's server configuration?");
    } else if (countedLines <= cbk::mailInPathLine) {
        context.report.problem(file, 0, "it has only " + fewLines,
                               "is this the BBS's server configuration?");
    }
    // When the walk stopped at the bytes a run reads, the run's own line says what the finding
    // above says.
    const std::string captured = context.capture.take();
    if (!captured.empty() && !walk.stoppedAtLimit)
        context.report.problem(file, 0, "reading it: " + captured, "");
    return true;
}

void checkUserFile(CheckContext& context) {
    cbk::JoinedPath path;
    cbk::formUserFilePath(context.settings, path);
    platform::RawFile file;
    if (const cbk::OpenResult opened = cbk::openUserFile(file, context.capture, context.settings);
        !opened) {
        // The result is not needed here. When this call tells nothing, as for a file that is not
        // there, `checkSystemDir` has already reported it.
        toldUnreadable(context, path.view(),
                       "a run ends at once with " +
                           runLine({"cannot open the user file ", path.view()}, opened.reason) +
                           " and answers nothing");
        return;
    }
    const platform::Offset length = rawFileLength(file);
    if (length < 0) {
        closeRawFile(file);
        return;
    }
    const auto recordSize = platform::Offset(cbk::user_record::size);
    // Records are found by their number times the record size, so a remainder means a cut last
    // record. With records of 360 bytes, a length of 725 is two whole records and 5 bytes over.
    if (length % recordSize != 0) {
        context.report.problem(path.view(), 0,
                               "it is " + std::to_string(length) +
                                   " bytes long, not a whole number of 360-byte records: "
                                   "the last record is cut, and its user's replies come "
                                   "without name, callsign or language",
                               "restore INF.SYS from the BBS's backup");
    }
    // Record by record as far as a run looks: a file that never ends has no length to go by.
    std::int32_t users = 0;
    FaultCount withControls;
    // `users` is both the number of the record to read and the count of those read. The limit is
    // tested before the read, so the loop ends even when the file does not.
    for (cbk::AskingUser user;
         users < cbk::user_record::mostRecords && cbk::readUserRecord(file, users, user); ++users) {
        ++context.usersByLanguage[user.language];
        const std::string what = userRecordControls(user);
        // The order of the tests matters: `tell` is asked only about records that hold control
        // characters, so the others do not enter its count. When it returns false the record is
        // not listed singly, and `tellTotal` speaks for the whole afterwards.
        if (what.empty() || !withControls.tell()) continue;
        context.report.warning(
            path.view(), 0,
            "record " + std::to_string(users) + " (" + quoted(user.callsign.view()) + "): " + what,
            "correct the user at the BBS, which writes the record again");
    }
    tellTotal(context.report, path.view(), withControls, "records with control characters",
              Severity::warning);
    // Records are numbered from 0, so after a full loop `users` is the number of the first record
    // a run does not look at. If that one can be read, the file goes on past the limit.
    cbk::AskingUser next;
    if (users == cbk::user_record::mostRecords && cbk::readUserRecord(file, users, next)) {
        context.report.problem(path.view(), 0,
                               "it holds more than the " +
                                   std::to_string(cbk::user_record::mostRecords) +
                                   " records a run looks at: a run takes it as ended there, "
                                   "and the users after them get replies without name, "
                                   "callsign or language",
                               "is this the BBS's user file?");
    }
    closeRawFile(file);
    // Set only here, after the records were read; the early returns above leave it as it was.
    context.userFileRead = true;
    std::string languages;
    // Builds a list such as "0 (12 users), 2 (1 user)" from the counts made in the loop above.
    for (const auto& [language, count] : context.usersByLanguage) {
        languages += (languages.empty() ? "" : ", ") + std::to_string(language) + " (" +
                     cbk::counted(count, "user", "users") + ")";
    }
    context.report.note("users: " + std::to_string(users) + " in " +
                        shownPath(context, path.view()) +
                        (languages.empty() ? "" : "; languages " + languages));
    FaultCount unnamedLanguages;
    for (const auto& [language, count] : context.usersByLanguage) {
        // Language 0 needs no entry in the list, because it is the one the others fall back on.
        bool named = language == 0;
        for (const LanguageTexts& texts : context.languages)
            named = named || texts.language == language;
        if (named || !unnamedLanguages.tell()) continue;
        context.report.warning(path.view(), 0,
                               cbk::counted(count, "user has", "users have") + " language " +
                                   std::to_string(language) +
                                   ", which no settings line names: they get the texts of "
                                   "language 0",
                               "name their texts file on settings line " +
                                   std::to_string(5 + language) + " (5 + the language)");
    }
    tellTotal(context.report, path.view(), unnamedLanguages,
              "languages of users that no settings line names", Severity::warning);
    // What reading the file left in the capture is dropped here, so that a later check does not
    // report it as its own.
    context.capture.take();
}

namespace {

// The numbers a reply can ask for singly. `textUse` has a wording for each of them, so a number
// added here needs one there as well.
constexpr int singleLineTexts[] = {1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
                                   11, 12, 13, 14, 15, 16, 17, 18, 19};
constexpr int textBlocks[] = {cbk::notFoundBlock, cbk::aliasBlock, cbk::introductionBlock};

// Gives 3, 7 and 9 as "3, 7 and 9", and a single number without a joining word.
std::string numberList(const std::vector<int>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
        text += std::to_string(numbers[i]);
    }
    return text;
}

// The texts a reply uses that the open texts file lacks.
std::string missingTexts(cbk::TextsFile& texts) {
    // Fetches each text through the functions a reply uses, into an empty buffer, and takes a
    // buffer that stays empty as a text that is lacking. A line that is present but yields nothing
    // therefore counts as lacking too. The file must be open, and the result is empty when nothing
    // is lacking.
    std::vector<int> lines;
    std::vector<int> blocks;
    for (const int number : singleLineTexts) {
        cbk::ReplyText text;
        cbk::appendText(texts, text, number);
        if (text.empty()) lines.push_back(number);
    }
    for (const int number : textBlocks) {
        cbk::ReplyText text;
        cbk::appendTextBlock(texts, text, number);
        if (text.empty()) blocks.push_back(number);
    }
    std::string missing;
    if (!lines.empty()) {
        missing +=
            (lines.size() == 1 ? "single-line text " : "single-line texts ") + numberList(lines);
    }
    if (!blocks.empty()) {
        missing += std::string(missing.empty() ? "" : " and ") +
                   (blocks.size() == 1 ? "text block " : "text blocks ") + numberList(blocks);
    }
    return missing;
}

// What single-line text N stands for in a reply.
std::string textUse(int text) {
    constexpr std::string_view labels[] = {"the label of the date of birth",
                                           "the label of the licence date",
                                           "the label of the expiry date",
                                           "the label of the previous call",
                                           "the label of the previous class",
                                           "the label before the home BBS",
                                           "the reply's title"};
    // The numbers up to `decemberText` are the months themselves. Those after it index `labels`
    // from `bornLabel`, so `text` must not go beyond the last label, the reply's title.
    if (text <= cbk::decemberText) return "the name of month " + std::to_string(text);
    return std::string(labels[text - cbk::bornLabel]);
}

// The texts file's shape against the shipped ones: each text a reply uses no later than in the
// block the shipped files hold it in (a file of its own may join blocks, as long as the blocks
// a reply uses whole keep their numbers). A line taken out, or a comment line put in, moves
// every later text, and the replies read other texts in their places.
void checkTextPlaces(CheckContext& context, std::string_view path) {
    TextLines lines;
    if (!readTextLines(context.capture, path, cbk::textsFileReadLimit, lines)) return;
    // `text` numbers the lines that are not comments, and `block` numbers the unbroken runs of
    // them. The lines "a", "b", "# x", "c" give texts 1 and 2 in block 1 and text 3 in block 2.
    int text = 0;
    int block = 0;
    bool inBlock = false;
    std::string introduction;
    struct Misplaced {
        int text = 0;
        int block = 0;
        std::size_t line = 0;
        std::string content;
    } first;
    for (std::size_t i = 0; i < lines.texts.size(); ++i) {
        const std::string& line = lines.texts[i];
        // A comment line separates blocks and takes no number. An empty line is not a comment: it
        // counts as a text and does not end the block.
        if (!line.empty() && (line.front() == '#' || line.front() == ';')) {
            inBlock = false;
            continue;
        }
        ++text;
        if (!inBlock) ++block;
        inBlock = true;
        if (block == cbk::introductionBlock && introduction.empty()) introduction = line;
        // Keeps the first text that stands in a later block than in the shipped files; those after
        // it usually moved for the same reason. A text in an earlier block is accepted, since that
        // is what joined blocks look like.
        if (first.text == 0 && text <= cbk::replyTitleText && cbk::shippedBlockOf(text) < block)
            first = {text, block, i + 1, std::string(cbk::cutComment(line))};
    }
    if (first.text == 0) return;
    // The wording is chosen by the number of the first text that moved, so the maintainer of the
    // texts sees which line a reply would now show in the wrong role.
    context.report.problem(
        path, first.line,
        "single-line text " + std::to_string(first.text) + " (" + textUse(first.text) +
            ") is in text block " + std::to_string(first.block) +
            ", after the block the shipped texts files have it in (" +
            std::to_string(cbk::shippedBlockOf(first.text)) + ")" +
            ": the texts have moved, replies show " + quoted(first.content) + " as " +
            textUse(first.text) + " and begin the introduction (text block 11) with " +
            quoted(introduction),
        "put back the line or comment line taken out or put in above it (texts are numbered "
        "by their place; compare the shipped texts file)");
}

void checkHelpFile(CheckContext& context) {
    const std::string_view help = context.settings.helpFilePath.view();
    platform::TextFile file;
    if (cbk::openHelpFile(file, context.capture, context.settings)) {
        // Read through as far as a reply reads it at most.
        limitReading(file, cbk::helpFileReadLimit);
        char piece[platform::TextFile::readAheadSize];
        // The pieces themselves are not used. Reading on until nothing more comes is what sets
        // `stoppedAtLimit` for a file that is too long.
        while (readPiece(file, piece, sizeof piece) > 0) {
        }
        if (file.stoppedAtLimit) {
            context.report.warning(
                help, 0,
                "it is longer than the " + std::to_string(cbk::helpFileReadLimit) +
                    " bytes a reply reads at most: nothing after them reaches a reply",
                "is this the help file? A help file is a page or two");
        }
        closeTextFile(file);
        return;
    }
    // As for the host configuration, the general problem follows only when no more exact cause was
    // told. An unreadable help file does not stop a run: the reply carries the error text instead
    // of the help.
    if (toldUnreadable(context, help,
                       "the reply to a request without callsigns says \"Cannot open " +
                           std::string(help) + " for reading\" instead")) {
        return;
    }
    context.report.problem(context.settings.settingsPath.view(), context.settingsValueLine[2],
                           "the help file " + quoted(help) +
                               " cannot be opened: the reply to a request without callsigns "
                               "says \"Cannot open " +
                               std::string(help) + " for reading\" instead",
                           "name the help file on usable line 3");
}

}  // namespace

void checkTextsFiles(CheckContext& context) {
    for (const LanguageTexts& language : context.languages) {
        cbk::AskingUser user;
        // Only the language is set, as that is enough for the server's own function to choose the
        // texts file as it would for a real user of that language.
        user.language = std::uint8_t(language.language);
        cbk::TextsFile texts;
        if (!cbk::openTextsFile(context.capture, context.settings, user, texts, context.runEnd)) {
            const std::string runSays = "a run for its users prints " +
                                        quoted(oneLine(context.runEnd.text.view())) +
                                        " and answers nothing";
            if (toldUnreadable(context, texts.path.view(), runSays)) continue;
            const std::string_view named = texts.path.view();
            // Tells a path made of blanks apart from a wrong one: a line with blanks before its
            // comment looks empty to its author, and advice to correct the path would not help.
            if (std::all_of(named.begin(), named.end(), cbk::isWhiteSpace)) {
                context.report.problem(
                    context.settings.settingsPath.view(), language.settingsLine,
                    "the line holds only white space before its comment, and a run takes "
                    "that white space as the texts file of language " +
                        std::to_string(language.language) + ": " + runSays,
                    "remove the white space, or start the comment in the first column");
                continue;
            }
            context.report.problem(
                context.settings.settingsPath.view(), language.settingsLine,
                "the texts file of language " + std::to_string(language.language) +
                    " cannot be opened: a run for its users prints " +
                    quoted(oneLine(context.runEnd.text.view())) + " and answers nothing",
                "correct the path");
            continue;
        }
        context.report.note("texts of language " + std::to_string(language.language) + ": " +
                            shownPath(context, texts.path.view()));
        // Has to be worked out while the file is open. The file is closed before
        // `checkTextPlaces`, which reads it again by its path.
        const std::string missing = missingTexts(texts);
        if (!missing.empty()) {
            context.report.problem(texts.path.view(), 0,
                                   "it lacks " + missing + ": replies leave them out",
                                   "add them (single-line text N is the Nth line that is not "
                                   "a comment, text block N the Nth run of such lines)");
        }
        closeTextFile(texts.file);
        // The places are compared only in a file that has all its texts. Where some are lacking,
        // that problem already says what to put right, and a second one about moved texts would
        // blur it.
        if (missing.empty()) checkTextPlaces(context, texts.path.view());
        // Taken once for each language, so that what one texts file caused is not put down to the
        // next.
        const std::string captured = context.capture.take();
        if (texts.stoppedAtLimitReported) {
            // The run's own line on standard error says the same.
            context.report.problem(texts.path.view(), 0,
                                   "it is longer than the " +
                                       std::to_string(cbk::textsFileReadLimit) +
                                       " bytes a run reads: a run takes it as ended there",
                                   "is this a texts file? It needs some dozens of short lines");
        } else if (!captured.empty()) {
            context.report.problem(texts.path.view(), 0, captured, "");
        }
    }
    // Outside the loop, because there is one help file for all languages.
    checkHelpFile(context);
}

namespace {

// The BBS's lock file beside the import file: while it stands the BBS imports nothing. One
// older than an hour, or one of a run that no longer lives, is removed by the next run (and
// the stale one by the BBS); until then the replies wait.
void checkLockFile(CheckContext& context, std::string_view importPath) {
    platform::SystemPath lockPath;
    // `importPath` is the resolved path, so the lock file is looked for beside the real import
    // file and not beside a link to it.
    platform::formLockFilePath(importPath, lockPath);
    const platform::LockFileHolder holder =
        platform::inspectLockFile(context.capture, lockPath.c_str());
    if (!holder.present) return;
    // Asked before the age: a lock whose owner has ended can be named with its process, which says
    // more than that it is old. A lock that is neither left behind nor stale is normal use and is
    // not reported.
    if (holder.runGone) {
        context.report.warning(
            lockPath.view(), 0,
            "the BBS's lock file was left by " + std::string(holder.program.view()) + ", process " +
                std::to_string(holder.processId) +
                ", which no longer runs: the BBS imports nothing while it stands, until the "
                "next run removes it",
            "remove it, or let the next run do so");
    } else if (holder.stale) {
        // The age is shown in whole minutes, so 5400 seconds appear as 90.
        context.report.warning(
            lockPath.view(), 0,
            "the BBS's lock file is older than an hour (" + std::to_string(holder.ageSeconds / 60) +
                " minutes): the BBS imports nothing while it stands, until it or the next run "
                "removes it",
            "remove it if no program is using the import file");
    }
}

}  // namespace

// Follows the steps by which a run gets to its import file and stops at the first that would fail,
// since the later ones would only repeat the same cause. It needs the settings and line numbers
// from `checkHostConfig`.
void checkImportFile(CheckContext& context) {
    const cbk::ServerSettings& settings = context.settings;
    const std::string_view path = settings.mailInPath.view();
    const std::size_t line = context.hostValueLine[cbk::mailInPathLine];
    const std::string_view file = settings.hostConfigPath.view();
    if (path.empty()) {
        // A missing line is told with the host configuration; a blank one here.
        if (line != 0) {
            context.report.problem(file, line,
                                   lineName(cbk::mailInPathLine) +
                                       " names no import file: a run ends with exit status 1",
                                   "name the BBS's import file there");
        }
        return;
    }
    if (path.front() == ';' || path.front() == '#') {
        // A warning without a return: the name is odd but usable, so the checks go on with it as a
        // run would.
        context.report.warning(file, line,
                               "the import file is named " + quoted(path) + ": " +
                                   lineName(cbk::mailInPathLine) +
                                   " takes its first word, comment marks included",
                               "name the BBS's import file first on that line");
    }
    platform::SystemPath resolved;
    if (!cbk::fitsPathLimit(settings.mailInPath) ||
        !platform::resolveForCreating(context.capture, path, resolved)) {
        context.report.problem(file, line,
                               "the folder of the import file " + quoted(path) +
                                   " is not there: a run ends with exit status 1 and answers "
                                   "nothing",
                               "create the folder or correct " + lineName(cbk::mailInPathLine));
        return;
    }
    context.report.note("import file (" + source(context, cbk::mailInPathLine) +
                        "): " + shownPath(context, path));
    // The import file a misplaced line names is not the BBS's: told with that line.
    if (context.importLineMisplaced) return;
    // The kind is that of what a link leads to. A link without a target therefore counts as
    // missing here, although its name is taken, and `namesEntry` below tells the two cases apart.
    const platform::EntryKind kind = context.capture.entryKind(resolved.c_str());
    const bool exists = kind != platform::EntryKind::missing;
    if (!exists && context.capture.namesEntry(resolved.c_str())) {
        context.report.problem(path, 0,
                               "it is a symbolic link that leads to no file, and a run makes no "
                               "file through a link: a run ends with exit status 1 and answers "
                               "nothing",
                               "make the file it leads to, or remove the link");
        return;
    }
    // Comes before the tests of kind and access, so that a lock left behind is told even if the
    // import file itself turns out to be unusable.
    checkLockFile(context, resolved.view());
    if (kind == platform::EntryKind::directory || kind == platform::EntryKind::other) {
        context.report.problem(file, line,
                               "the import file " + quoted(path) +
                                   " is not a regular file: a run ends with exit status 1 and "
                                   "answers nothing",
                               "name a file on " + lineName(cbk::mailInPathLine));
        return;
    }
    platform::SystemPath folder;
    const std::string_view whole = resolved.view();
    // A name without "/" lies in the current folder, as every relative path.
    const std::size_t slash = whole.rfind('/');
    // "/bbs/mail.in" gives "/bbs". For "/mail.in" the slash is at 0 and one character is kept, as
    // an empty text would not name the root folder.
    folder.assign(slash == std::string_view::npos ? std::string_view(".")
                                                  : whole.substr(0, slash == 0 ? 1 : slash));
    // A run opens the file for reading and appending, or creates it in its folder.
    const char* const opened = exists ? resolved.c_str() : folder.c_str();
    int error = 0;
    std::string_view access = "written";
    if (!context.capture.isWritable(opened)) {
        // The platform's own error is preferred; `EACCES` stands in when it left none, so that
        // `error` is not 0 and the problem below is reported.
        error = context.capture.lastError() != 0 ? context.capture.lastError() : EACCES;
    } else if (exists) {
        // Reading is tried only on a file that exists and can be written. A folder in which the
        // file has yet to be created is tested for writing alone.
        error = readDenial(context, opened);
        access = "read";
    }
    if (error != 0) {
        // One problem covers both cases: `exists` chooses between the file and its folder in the
        // wording, and `access` names the right that was refused first.
        context.report.problem(
            path, 0,
            std::string(exists ? "it" : "its folder") + " cannot be " + std::string(access) +
                " by " + context.user + ": " + std::string(cbk::platform::systemReason(error)) +
                ownership(context, opened) + ": a run ends with exit status 1 and answers nothing",
            std::string("make ") + (exists ? "it readable and" : "the folder") +
                " writable for the user the BBS runs the server as (chmod, "
                "chown)");
    }
}

}  // namespace cbkcheck
