/*
 * Opens the installation's files under one rule: a path over the limit is refused before the
 * platform is called, and the outcome comes back as an `OpenResult` with a reason on failure. The
 * text and raw opens share two helpers, while the import file has its own checks because its open
 * can fail in more ways.
 */
#include "settings/installation_files.h"

#include "platform/console.h"
#include "settings/server_settings.h"

namespace cbk {

namespace {

constexpr std::string_view userFileName = "INF.SYS";

// The open runs as this call's argument, so it has finished before the system's reason is asked
// for.
OpenResult result(platform::Platform& platform, bool opened) {
    return {opened, opened ? std::string_view() : platform::systemReason(platform)};
}

}  // namespace

OpenResult openTextWithinLimit(platform::TextFile& file, platform::Platform& platform,
                               std::string_view path, bool fits) {
    if (!fits) return {false, pathTooLongReason};
    return result(platform, platform::openTextFile(file, platform, path));
}

OpenResult openRawWithinLimit(platform::RawFile& file, platform::Platform& platform,
                              std::string_view path, bool fits) {
    if (!fits) return {false, pathTooLongReason};
    return result(platform, platform::openRawFile(file, platform, path));
}

OpenResult openHostConfig(platform::TextFile& file, platform::Platform& platform,
                          const ServerSettings& settings) {
    return openText(file, platform, settings.hostConfigPath);
}

// No separator is added: "/bbs/" gives "/bbs/INF.SYS", but "/bbs" gives "/bbsINF.SYS". The limit
// applies to the joined path, which leaves `systemDir` at most 72 characters.
void formUserFilePath(const ServerSettings& settings, JoinedPath& path) {
    joinPath(path, settings.systemDir.view(), userFileName);
}

OpenResult openUserFile(platform::RawFile& file, platform::Platform& platform,
                        const ServerSettings& settings) {
    JoinedPath path;
    formUserFilePath(settings, path);
    return openRaw(file, platform, path);
}

OpenResult openHelpFile(platform::TextFile& file, platform::Platform& platform,
                        const ServerSettings& settings) {
    return openText(file, platform, settings.helpFilePath);
}

// The flags that the failed open left in `file` are tested first, as they name the cause more
// exactly; the system's reason serves for other failures.
OpenResult openImportFile(platform::AppendFile& file, platform::Platform& platform,
                          const ServerSettings& settings) {
    if (!fitsPathLimit(settings.mailInPath)) return {false, pathTooLongReason};
    if (platform::openAppendFile(file, platform, settings.mailInPath.view())) return {true, {}};
    if (file.notRegularFile) return {false, notRegularFileReason};
    if (file.danglingLink) return {false, danglingLinkReason};
    return result(platform, false);
}

}  // namespace cbk
