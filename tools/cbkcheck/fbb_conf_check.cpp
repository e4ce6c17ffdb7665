/*
 * Checks that the BBS's configuration declares the server, that the program it names is there, and
 * that a run started by that path finds the settings file checked here. checkFbbConf reads the
 * file and takes the first server line with the right name; declaredProgram turns its program word
 * into a path, or reports why it cannot and returns an empty string, in which case
 * checkSettingsBeside is skipped. Findings go to the shared context's report, and the link
 * commands in them are advice, put together as text and never run.
 */
#include "cbkcheck/fbb_conf_check.h"

#include <optional>

#include "cbkcheck/check_context.h"
#include "common/ascii.h"
#include "platform/path_resolution.h"
#include "settings/host_config.h"
#include "settings/settings_file.h"

#ifndef CBKCHECK_MULTIARCH
// Must be a string literal, as defaultServerFolders pastes it between two others. Left empty, it
// adds no folder.
#define CBKCHECK_MULTIARCH ""
#endif

namespace cbkcheck {

namespace {

namespace platform = cbk::platform;

// The key of the lines that declare a server, and an example of one for this server.
constexpr std::string_view serverKey = "server";
constexpr std::string_view declarationExample = "server = CBKSRV cbksrv Callbook look-up";

// Trims both ends and returns a view into the same characters, so nothing is copied. Text of white
// space alone ends up empty, and the test for that has to come before front() and back().
std::string_view withoutWhiteSpace(std::string_view text) {
    while (!text.empty() && cbk::isWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && cbk::isWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The next word of `text`, taken off its front.
std::string_view nextWord(std::string_view& text) {
    // Repeated calls walk through the words: from "CBKSRV cbksrv Callbook" the first takes
    // "CBKSRV" and the next "cbksrv". Once nothing is left the result is empty, which is how a
    // missing program shows.
    text = withoutWhiteSpace(text);
    std::size_t end = 0;
    while (end < text.size() && !cbk::isWhiteSpace(text[end]))
        ++end;
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// Both views point into the line they were read from, so that line must outlive them; checkFbbConf
// keeps its lines until it returns.
struct ServerLine {
    std::string_view name;
    std::string_view program;
};

// "server = NAME program description", with any white space around "=" and between the
// words; comment lines begin with "#".
std::optional<ServerLine> serverLine(std::string_view line) {
    line = withoutWhiteSpace(line);
    const std::size_t equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos) return {};
    if (!cbk::equalIgnoringAsciiCase(withoutWhiteSpace(line.substr(0, equals)), serverKey))
        return {};
    std::string_view rest = line.substr(equals + 1);
    ServerLine server;
    server.name = nextWord(rest);
    server.program = nextWord(rest);
    return server;
}

// The file a path leads to with every link followed, or the path itself where the system
// cannot tell.
std::string realPath(CheckContext& context, std::string_view path) {
    const std::string text(path);
    platform::SystemPath real;
    return context.capture.followLinks(text.c_str(), real) ? std::string(real.view()) : text;
}

// The links in the server folder lead to the checked server and its settings file.
std::string programLink(CheckContext& context, const std::string& program) {
    return "ln -s " + realPath(context, context.programPath.view()) + " " + program;
}

std::string settingsLink(CheckContext& context, const std::string& program) {
    platform::SystemPath settings;
    // Targets the settings file as it is found on disk, with links followed, and falls back to the
    // configured path when it is not found. The link's own name comes from formSettingsPath, which
    // checkSettingsBeside uses too, so the advised link is where a run will look.
    const std::string target =
        platform::resolveExisting(context.capture, context.settings.settingsPath.view(), settings)
            ? realPath(context, settings.view())
            : std::string(context.settings.settingsPath.view());
    platform::SystemPath beside;
    cbk::formSettingsPath(program, beside);
    return "ln -s " + target + " " + std::string(beside.view());
}

std::string linkCommands(CheckContext& context, const std::string& program) {
    return programLink(context, program) + "; " + settingsLink(context, program);
}

// The program fbb.conf declares, found as the BBS finds it: a full path as it is, a bare name
// in the first server folder that holds it. Empty, with the problem told, when there is none.
std::string declaredProgram(CheckContext& context, const BbsDeclaration& declaration,
                            std::size_t line, std::string_view program) {
    const std::string& file = declaration.fbbConf;
    const std::string started =
        "the BBS starts " + std::string(cbk::cbksrvServerName) + " as " + quoted(program);
    // Must precede the look at the first character, which an empty program does not have.
    if (program.empty()) {
        context.report.problem(
            file, line,
            "the server line of " + std::string(cbk::cbksrvServerName) + " names no program",
            "give the program's name after the server's, as in " + std::string(declarationExample));
        return {};
    }
    if (program.front() == '/') {
        const std::string path(program);
        if (context.capture.entryKind(path.c_str()) == platform::EntryKind::file) return path;
        context.report.problem(file, line, started + ", and there is no program there",
                               "link the server there: " + linkCommands(context, path));
        return {};
    }
    const std::string folders = [&] {
        std::string list;
        for (const std::string& folder : declaration.serverFolders)
            list += (list.empty() ? "" : ", ") + folder;
        return list;
    }();
    // A slash further in, as in bin/cbksrv, makes the path relative, and it would name different
    // files from different working folders. It is therefore refused without looking for it on
    // disk.
    if (program.find('/') != std::string_view::npos) {
        context.report.problem(
            file, line, started + ", a path that depends on the folder the BBS is started in",
            "give a bare name, kept in the BBS's server folder (" + folders +
                "), or the program's full path");
        return {};
    }
    for (const std::string& folder : declaration.serverFolders) {
        const std::string path = folder + "/" + std::string(program);
        if (context.capture.entryKind(path.c_str()) == platform::EntryKind::file) return path;
    }
    // Chooses where to advise the link: the first listed folder that exists, else the first
    // listed, else a fixed one. With two folders of which only the second is there, the advice
    // names the second, since a link cannot be made in a folder that is absent.
    std::string folder = declaration.serverFolders.empty() ? "/usr/lib/fbb/server"
                                                           : declaration.serverFolders.front();
    for (const std::string& candidate : declaration.serverFolders) {
        if (context.capture.entryKind(candidate.c_str()) == platform::EntryKind::directory) {
            folder = candidate;
            break;
        }
    }
    context.report.problem(
        file, line,
        started +
            ", and the BBS's server folder holds no program of that "
            "name (looked for in " +
            folders + "): the BBS cannot start it",
        "link the server there: " + linkCommands(context, folder + "/" + std::string(program)));
    return {};
}

// The settings file a run started by `program` finds beside it, which must be the one checked.
void checkSettingsBeside(CheckContext& context, const BbsDeclaration& declaration, std::size_t line,
                         const std::string& program) {
    const std::string& file = declaration.fbbConf;
    const std::string started =
        "the BBS starts " + std::string(cbk::cbksrvServerName) + " as " + program;
    platform::SystemPath settingsPath;
    // Formed from the path as the BBS starts it, with its links not followed: for a linked program
    // the settings file that counts lies beside the link, not beside its target.
    cbk::formSettingsPath(program, settingsPath);
    platform::SystemPath beside;
    if (!platform::resolveExisting(context.capture, settingsPath.view(), beside)) {
        context.report.problem(file, line,
                               started + ": a run looks for its settings file at " +
                                   std::string(settingsPath.view()) +
                                   ", where there is none, and answers nothing",
                               "link the settings file there: " + settingsLink(context, program));
        return;
    }
    platform::SystemPath checked;
    if (!platform::resolveExisting(context.capture, context.settings.settingsPath.view(),
                                   checked)) {
        return;
    }
    // Links are followed on both sides, so a link beside the program and the file it leads to
    // count as one. Comparing the plain paths would warn about a correctly linked settings file.
    const std::string found = realPath(context, beside.view());
    const std::string used = realPath(context, checked.view());
    if (found != used) {
        context.report.warning(file, line,
                               started + ", whose settings file is " + found +
                                   ", not the one checked here (" + used + ")",
                               "check that server with --program " + program);
    }
}

}  // namespace

std::vector<std::string> defaultServerFolders() {
    std::vector<std::string> folders;
    if (!std::string_view(CBKCHECK_MULTIARCH).empty())
        folders.push_back("/usr/lib/" CBKCHECK_MULTIARCH "/fbb/server");
    folders.emplace_back("/usr/lib/fbb/server");
    return folders;
}

void checkFbbConf(CheckContext& context, const BbsDeclaration& declaration) {
    const std::string& file = declaration.fbbConf;
    if (context.hostConfigDeclaresServer && !declaration.fbbConfNamed) return;
    // A missing file is a problem only if it was named; the default path may be absent, and then
    // nothing is told.
    if (context.capture.entryKind(file.c_str()) == platform::EntryKind::missing) {
        if (declaration.fbbConfNamed) {
            context.report.problem(file, 0,
                                   "it is not there, so the BBS's declaration of " +
                                       std::string(cbk::cbksrvServerName) + " is not checked",
                                   "name the BBS's fbb.conf");
        }
        return;
    }
    TextLines lines;
    if (!readTextLines(context.capture, file, cbk::hostConfigReadLimit, lines)) {
        context.report.warning(file, 0,
                               "it cannot be read by " + context.user +
                                   ", so the BBS's declaration of " +
                                   std::string(cbk::cbksrvServerName) + " in it is not checked",
                               "check as a user who may read it");
        return;
    }
    for (std::size_t i = 0; i < lines.texts.size(); ++i) {
        const std::optional<ServerLine> server = serverLine(lines.texts[i]);
        if (!server || !cbk::equalIgnoringAsciiCase(server->name, cbk::cbksrvServerName)) continue;
        const std::size_t line = i + 1;
        const std::string program = declaredProgram(context, declaration, line, server->program);
        context.report.note("fbb.conf: " + std::string(cbk::cbksrvServerName) + " " +
                            (program.empty() ? quoted(server->program) : program) + " (" + file +
                            ", line " + std::to_string(line) + ")");
        if (!program.empty()) checkSettingsBeside(context, declaration, line, program);
        // Only the first matching line is judged; later ones of the same name are not looked at.
        // Leaving here also keeps the warning below for the case where no line matched.
        return;
    }
    context.report.warning(file, 0,
                           "no server line declares " + std::string(cbk::cbksrvServerName) +
                               ": the BBS hands the server no message",
                           "add " + std::string(declarationExample) +
                               " to its servers section, with the program and its settings "
                               "file linked in the BBS's server folder (cbksrv(8))");
    context.report.note("fbb.conf: no server line declares " + std::string(cbk::cbksrvServerName) +
                        " (" + file + ")");
}

}  // namespace cbkcheck
