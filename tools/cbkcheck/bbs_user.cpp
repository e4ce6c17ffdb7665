/*
 * Works out, from who owns the import file and its folder, which user a check run as root stands
 * for, and the sentence that tells the reader so. findBbsUser loads the configuration as a run
 * does, forms the absolute import path and gathers the owners; chooseBbsUser then decides from
 * those owners alone. A step that fails returns at once with no identity and its reason, so the
 * caller gets an access text either way.
 */
#include "cbkcheck/bbs_user.h"

#include "cbkcheck/check_context.h"
#include "cbkcheck/check_platforms.h"
#include "common/run_end.h"
#include "platform/path_resolution.h"
#include "platform/text_file.h"
#include "settings/host_config.h"
#include "settings/server_settings.h"
#include "settings/settings_file.h"

namespace cbkcheck {

namespace {

namespace platform = cbk::platform;

constexpr std::string_view otherUserHint = "; --user NAME checks another user";

// `why` lands in the middle of a sentence, so callers pass a clause without a capital or full
// stop. The empty last member means no owner warning.
CheckedUser checkedAsRoot(const std::string& why) {
    return {"root",
            "access: checked as root, " + why +
                ": root may read and write every file, so what the BBS's user may not is not "
                "seen; --user NAME checks for the user the BBS runs the server as",
            {}};
}

// The folder part of an absolute path; "/" for a file in the root folder.
std::string folderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // "/bbs/in/calls.txt" gives "/bbs/in". For "/calls.txt" the slash is at 0 and substr would
    // give an empty text, hence the case of its own.
    return slash == 0 || slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash));
}

}  // namespace

BbsUser chooseBbsUser(const ImportOwners& owners) {
    // Owner 0 is root. A missing file counts like one owned by root: the folder alone decides
    // then.
    const bool fileOwned = owners.file && owners.file->owner != 0;
    const bool folderOwned = owners.folder.owner != 0;
    if (!fileOwned && !folderOwned) {
        return {std::nullopt,
                checkedAsRoot(owners.file ? "the owner of the import file " + owners.filePath +
                                                " and of its folder"
                                          : "the owner of the import folder " + owners.folderPath)};
    }
    // The file's owner, unless the folder, which the BBS writes the file into again, has
    // another.
    const bool byFile = fileOwned && (!folderOwned || owners.file->owner == owners.folder.owner);
    // byFile implies fileOwned, so the optional holds a value when it is dereferenced. File 1001
    // with folder 0 or 1001 takes the file; file 1001 with folder 1002, or file 0 with folder
    // 1002, takes the folder.
    const platform::Ownership& chosen = byFile ? *owners.file : owners.folder;
    BbsUser user;
    user.identity = identityOf(chosen.owner, chosen.group);
    const std::string name = shownName(*user.identity);
    const std::string shown =
        user.identity->name.empty()
            ? name + " (gid " + std::to_string(user.identity->gid) + ", no user name)"
            : name;
    user.checked.name = name;
    user.checked.access = "access: checked for " + shown + ", the owner of the import " +
                          (byFile ? "file " + owners.filePath : "folder " + owners.folderPath) +
                          std::string(otherUserHint);
    // True only when both owners are users other than root and differ, since fileOwned without
    // byFile leaves no other case.
    if (fileOwned && !byFile) {
        const std::string fileOwner = shownName(identityOf(owners.file->owner, owners.file->group));
        user.checked.ownerWarning = Finding{
            Severity::warning,
            owners.named,
            0,
            "it is owned by " + fileOwner + ", not by " + name +
                ", the owner of its folder, for whom access was checked: the BBS deletes it "
                "after reading it in, and its user writes it again",
            "if the BBS runs the server as " + fileOwner + ", check with --user " + fileOwner +
                " and give the folder to that user (chown)",
            {}};
    }
    return user;
}

BbsUser findBbsUser(platform::Platform& system, std::string_view program) {
    // Read as a run reads them; what the readers would print is dropped.
    CapturingPlatform quiet(system);
    cbk::ServerSettings settings;
    cbk::RunEnd end;
    // The order matters: the host configuration is loaded with the settings filled just before,
    // and mailInPath is looked at only once both loads succeeded.
    if (!cbk::loadSettings(quiet, settings, program, end) ||
        !cbk::loadHostConfig(quiet, settings, end) || settings.mailInPath.empty()) {
        return {std::nullopt, checkedAsRoot("as the import file the BBS's user writes was not "
                                            "found (see the problems above)")};
    }
    // A counted line 13 that holds what belongs to another names no import file of the BBS's.
    platform::TextFile hostConfig;
    std::string importLine;
    if (cbk::openHostConfig(hostConfig, quiet, settings)) {
        cbk::walkHostConfig(hostConfig, [&](int countedLine, std::string_view piece) {
            // The copy outlasts the callback and the closing of the file. Without a newline, find
            // gives npos and the whole piece is kept.
            if (countedLine == cbk::mailInPathLine) importLine = piece.substr(0, piece.find('\n'));
        });
        closeTextFile(hostConfig);
    }
    if (!misplacedContent(cbk::mailInPathLine, importLine).looksLike.empty()) {
        return {std::nullopt, checkedAsRoot("as counted line 13 of the host configuration names "
                                            "no import file (see the problems above)")};
    }
    platform::SystemPath resolved;
    // Resolved as for creating, because the import file may rightly be absent: the BBS deletes it
    // after reading it in.
    if (!platform::resolveForCreating(quiet, settings.mailInPath.view(), resolved)) {
        return {std::nullopt, checkedAsRoot("as the import file's folder is not there")};
    }
    ImportOwners owners;
    owners.named = settings.mailInPath.view();
    owners.filePath = resolved.view();
    // A relative "calls.txt" run from /bbs becomes "/bbs/calls.txt", so that folderOf yields
    // "/bbs".
    if (owners.filePath.front() != '/') {
        platform::SystemPath current;
        if (quiet.currentDirectory(current))
            owners.filePath = std::string(current.view()) + "/" + owners.filePath;
    }
    owners.folderPath = folderOf(owners.filePath);
    platform::Ownership file;
    // Failure here is no error: owners.file stays empty and the folder's owner decides.
    if (quiet.entryKind(owners.filePath.c_str()) != platform::EntryKind::missing &&
        quiet.ownershipOf(owners.filePath.c_str(), file)) {
        owners.file = file;
    }
    // The folder's owner is required, unlike the file's: without it the choice falls to root.
    if (!quiet.ownershipOf(owners.folderPath.c_str(), owners.folder)) {
        return {std::nullopt, checkedAsRoot("as the import file's folder is not there")};
    }
    return chooseBbsUser(owners);
}

}  // namespace cbkcheck
