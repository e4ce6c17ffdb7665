/*
 * Runs the whole check of an installation and holds the helpers its parts share: reading a text
 * file as numbered lines, telling why a file cannot be read, and wording paths, owners and totals.
 * checkInstallation goes first through the settings and the host configuration and calls the other
 * checks only if both succeed. The checks add their findings to one report; when they are all in,
 * nameLinkedFiles rewrites file names in them, and runCheck prints the result. The context carries
 * the platform, the settings and the folders already told from check to check.
 */
#include "cbkcheck/installation_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "cbkcheck/check_context.h"
#include "cbkcheck/user_access.h"
#include "platform/console.h"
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
    constexpr std::size_t mostLines = mostTextLines;
    char piece[4096];
    std::size_t count = 0;
    // Set while a line goes on beyond the piece read, as a line longer than the buffer does; the
    // next piece is then added to the same entry instead of starting a new one, which would shift
    // the line numbers.
    bool lineOpen = false;
    while (lines.texts.size() < mostLines && (count = readPiece(file, piece, sizeof piece)) > 0) {
        std::string_view text(piece, count);
        const bool ends = text.back() == '\n';
        if (ends) text.remove_suffix(1);
        if (!lineOpen) {
            lines.texts.emplace_back();
            lines.lengths.push_back(0);
        }
        std::string& kept = lines.texts.back();
        // The kept text is capped while the length counts everything. Were the cap 100, with 90
        // kept a piece of 50 would add 10, and the length would be 140. min keeps the unsigned
        // subtraction from wrapping round.
        kept.append(
            text.substr(0, TextLines::keptLength - std::min(kept.size(), TextLines::keptLength)));
        lines.lengths.back() += text.size();
        lineOpen = !ends;
        if (ends) lines.ends.push_back(file.position);
    }
    // A last line without a newline gets an end too, so that ends and texts stay the same size and
    // lineAt can place offsets in it.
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

std::string runLine(std::initializer_list<std::string_view> pieces, std::string_view reason) {
    cbk::RunEnd end;
    cbk::diagnosticEnd(end, pieces, reason);
    return "\"" + oneLine(end.text.view()) + "\"";
}

// The text starts with a blank so it can be set straight after a path, and is empty if the owner
// cannot be told. The mode is in octal with at least four digits, as in 0640.
std::string ownership(CheckContext& context, const char* path) {
    cbk::platform::Ownership owner;
    if (!context.capture.ownershipOf(path, owner)) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", owner.mode);
    return " (owner " + userName(owner.owner) + ":" + groupName(owner.group) + ", mode " + mode +
           ")";
}

// Tries a real opening, so the system itself decides. Zero does not mean readable: a failure other
// than a refused permission gives zero as well, and callers must not take it as proof.
int readDenial(CheckContext& context, const char* path) {
    const int descriptor = context.capture.openForReading(path);
    if (descriptor >= 0) {
        context.capture.close(descriptor);
        return 0;
    }
    const int error = context.capture.lastError();
    return error == EACCES || error == EPERM ? error : 0;
}

namespace {

// The folder on the way to `path` that the user the check runs as may not search, which hides
// the file from it; empty when none does. Each name on the way is matched as a run matches it,
// ignoring case where the exact name is not there.
std::string unsearchableFolder(CheckContext& context, std::string_view path) {
    std::string plain(path);
    std::replace(plain.begin(), plain.end(), '\\', '/');
    plain.erase(std::unique(plain.begin(), plain.end(),
                            [](char a, char b) { return a == '/' && b == '/'; }),
                plain.end());
    std::string reached = plain.starts_with('/') ? "/" : "";
    std::size_t at = reached.size();
    while (at < plain.size()) {
        const std::size_t slash = std::min(plain.find('/', at), plain.size());
        const std::string name = plain.substr(at, slash - at);
        at = slash + 1;
        // For /a/b/c the folders tested are /, /a and /a/b, each with the name inside it; the
        // trailing slash of reached is cut except for the root. A relative path starts from ".".
        const std::string folder = reached.empty()  ? "."
                                   : reached == "/" ? reached
                                                    : reached.substr(0, reached.size() - 1);
        std::string entry = reached + name;
        if (context.capture.entryKind(entry.c_str()) == cbk::platform::EntryKind::missing) {
            // The last error belongs to the call just made, so it has to be read before another
            // one. A refused permission means that the folder hides the name; otherwise the name
            // may be there in another case.
            if (context.capture.lastError() == EACCES) return folder;
            cbk::platform::SystemPath found;
            if (!context.capture.findEntryIgnoringCase(folder.c_str(), name, found)) {
                return context.capture.lastError() == EACCES ? folder : std::string();
            }
            entry = reached + std::string(found.view());
            if (context.capture.entryKind(entry.c_str()) == cbk::platform::EntryKind::missing)
                return context.capture.lastError() == EACCES ? folder : std::string();
        }
        if (slash >= plain.size()) return {};
        reached = entry == "/" ? entry : entry + "/";
    }
    return {};
}

}  // namespace

// True means a problem has been reported and the caller need not tell it again. False covers both
// a file that opens and one that is merely missing, so callers must tell those two apart
// themselves.
bool toldUnreadable(CheckContext& context, std::string_view path, std::string_view consequence) {
    cbk::platform::SystemPath resolved;
    if (!cbk::platform::resolveExisting(context.capture, path, resolved)) {
        const std::string folder = unsearchableFolder(context, path);
        if (folder.empty()) return false;
        // One folder, one cause: the files after the first in it are told by it.
        auto& told = context.unsearchableFolders;
        if (std::find(told.begin(), told.end(), folder) != told.end()) {
            context.report.problem(
                path, 0,
                "it cannot be reached by " + context.user + " either: the folder " + folder +
                    " cannot be searched by it (above): " + std::string(consequence),
                "");
            return true;
        }
        told.push_back(folder);
        context.report.problem(path, 0,
                               "it cannot be reached by " + context.user + ": the folder " +
                                   folder + ownership(context, folder.c_str()) +
                                   " cannot be searched by it: " + std::string(consequence),
                               "let the user search the folder (chmod, chown)");
        return true;
    }
    // A run reads only a regular file: anything else is refused as a missing file is, but is
    // there, so it is told for what it is.
    if (context.capture.entryKind(resolved.c_str()) != cbk::platform::EntryKind::file) {
        context.report.problem(path, 0,
                               std::string(cbk::platform::notRegularFileText) +
                                   " (a FIFO, a device or a folder), which a run does not read: " +
                                   std::string(consequence),
                               "put the file itself there");
        return true;
    }
    const int error = readDenial(context, resolved.c_str());
    if (error == 0) return false;
    const std::string reason(cbk::platform::systemReason(error));
    context.report.problem(path, 0,
                           "it cannot be read by " + context.user + ": " + reason +
                               ownership(context, resolved.c_str()) + ": " +
                               std::string(consequence),
                           "make it readable (chmod, chown)");
    return true;
}

void tellTotal(Report& report, std::string_view file, const FaultCount& count,
               std::string_view what, Severity severity) {
    // A total is needed only if more faults were seen than are told one by one. Were faultsTold 5,
    // then 5 faults would add nothing and 8 would add a line beginning "in all 8".
    if (count.seen <= faultsTold) return;
    std::string total = "in all " + std::to_string(count.seen) + " " + std::string(what) +
                        " (the first " + std::to_string(faultsTold) + " are told above)";
    if (severity == Severity::problem) {
        report.problem(file, 0, std::move(total), "");
    } else {
        report.warning(file, 0, std::move(total), "");
    }
}

namespace {

// Findings name the file the sysop edits: where the path a run uses is a link to another file,
// that file, with the path a run uses beside it. Links among the folders on the way (a books
// tree swapped by cbkbuild, say) leave the name as it is.
void nameLinkedFiles(CheckContext& context) {
    for (Finding& finding : context.report.findings) {
        cbk::platform::SystemPath resolved;
        cbk::platform::SystemPath followed;
        cbk::platform::SystemPath folder;
        if (!cbk::platform::resolveExisting(context.capture, finding.file, resolved) ||
            !context.capture.followLinks(resolved.c_str(), followed)) {
            continue;
        }
        const std::string_view path = resolved.view();
        const std::size_t slash = path.rfind('/');
        const std::string parent = slash == std::string_view::npos ? "."
                                   : slash == 0                    ? "/"
                                                : std::string(path.substr(0, slash));
        const std::string_view name =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!context.capture.followLinks(parent.c_str(), folder)) continue;
        std::string unlinked(folder.view());
        if (unlinked != "/") unlinked += "/";
        unlinked += name;
        // Compares the full target with the real folder plus the path's own name. If /etc/a is a
        // link to /srv/a, the two differ and the finding is renamed. If only the folder /books is
        // a link to /b2, both sides are /b2/x and the name stays.
        if (followed.view() == unlinked) continue;
        // The old name has to be saved before the next line replaces it.
        finding.through = finding.file;
        finding.file = followed.view();
    }
}

}  // namespace

void checkInstallation(cbk::platform::Platform& system, std::string_view program, Report& report,
                       const CheckedUser& user, const BbsDeclaration& declaration) {
    CheckContext context(system, report);
    if (!user.name.empty()) context.user = user.name;
    if (checkSettings(context, program) && checkHostConfig(context)) {
        checkFbbConf(context, declaration);
        checkUserFile(context);
        checkTextsFiles(context);
        checkImportFile(context);
        checkBooks(context);
        checkWhitePages(context);
    }
    cbk::closeCallbookFiles(*context.callbook);
    // Added before nameLinkedFiles runs, which then treats this finding like the rest, and added
    // even when the settings or host configuration failed.
    if (user.ownerWarning) report.findings.push_back(*user.ownerWarning);
    nameLinkedFiles(context);
    if (!user.access.empty()) report.note(user.access);
}

int runCheck(cbk::platform::Platform& system, std::string_view program, bool quiet,
             const CheckedUser& user, const BbsDeclaration& declaration) {
    Report report;
    checkInstallation(system, program, report, user, declaration);
    return printReport(system, report, quiet);
}

}  // namespace cbkcheck
