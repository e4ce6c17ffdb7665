/*
 * Turns a command name into an absolute, normalised path, and finds a file by name in the current
 * directory or along PATH. Both lookups ask for the current directory first and fail without it;
 * their PATH search runs through one shared loop, which hands each directory to a callback and
 * stops at the first one accepted. Paths are built in fixed-size buffers, whose `cut` flag tells
 * that the text did not fit.
 */
#include "platform/program_path.h"

#include "common/string_helpers.h"
#include "platform/path_resolution.h"

namespace cbk::platform {

namespace {

// `directory`, a "/" unless it ends with one, and `name`. (Configured paths are joined with no
// separator added: that is joinPath, in the settings.)
void joinInDirectory(SystemPath& joined, std::string_view directory, std::string_view name) {
    joined.assign(directory);
    // "/usr/bin" and "ls" give "/usr/bin/ls", while "/" gives "/ls", not "//ls".
    if (joined.empty() || joined.last() != '/') joined.append('/');
    joined.append(name);
}

// The kind is asked of the resolved path, so a folder of that name is no match.
bool holdsFile(Platform& platform, const SystemPath& candidate) {
    SystemPath resolved;
    return resolveExisting(platform, candidate.view(), resolved) &&
           platform.entryKind(resolved.c_str()) == EntryKind::file;
}

// Calls `visit` with each directory of PATH in order until it returns true. An empty entry is
// the current directory, and a relative one lies below it, so each directory is absolute.
template <typename Visit>
bool forEachPathDirectory(Platform& platform, const SystemPath& currentDirectory, Visit visit) {
    const std::string_view searchPath = platform.searchPath();
    // With PATH unset or empty nothing is visited, not even the current directory.
    if (searchPath.empty()) return false;
    std::size_t at = 0;
    // The `<=` keeps the empty entry after a trailing colon: in "/bin:" the second round starts at
    // 5, the size, and visits the current directory.
    while (at <= searchPath.size()) {
        std::size_t end = searchPath.find(':', at);
        if (end == std::string_view::npos) end = searchPath.size();
        const std::string_view entry = searchPath.substr(at, end - at);
        SystemPath directory;
        if (entry.empty()) {
            directory.assign(currentDirectory.view());
        } else if (entry.front() == '/') {
            directory.assign(entry);
        } else {
            joinInDirectory(directory, currentDirectory.view(), entry);
        }
        // A directory that did not fit is passed over, as its shortened path could name another
        // one.
        if (!directory.cut && visit(directory.view())) return true;
        if (end == searchPath.size()) break;
        at = end + 1;
    }
    return false;
}

}  // namespace

void normalisePath(std::string_view path, SystemPath& normalised) {
    normalised.assign("/");
    std::size_t at = 0;
    while (at < path.size()) {
        const std::string_view component = takePathPart(path, at).text;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // In "/a/b" the last slash is at 2, which leaves "/a"; in "/a" or "/" it is at 0, and
            // keeping one character leaves the root, so ".." cannot climb above it.
            std::size_t cut = normalised.view().rfind('/');
            normalised.keep(cut == 0 ? 1 : cut);
            continue;
        }
        if (normalised.last() != '/') normalised.append('/');
        normalised.append(component);
    }
}

bool programPath(Platform& platform, std::string_view commandName, SystemPath& path) {
    SystemPath currentDirectory;
    if (!platform.currentDirectory(currentDirectory)) return false;
    SystemPath absolute;
    if (!commandName.empty() && commandName.front() == '/') {
        absolute.assign(commandName);
    } else if (commandName.find('/') != std::string_view::npos) {
        joinInDirectory(absolute, currentDirectory.view(), commandName);
    } else {
        const bool found =
            forEachPathDirectory(platform, currentDirectory, [&](std::string_view directory) {
                SystemPath candidate;
                joinInDirectory(candidate, directory, commandName);
                if (!platform.isExecutableFile(candidate.c_str())) return false;
                absolute.assign(candidate.view());
                return true;
            });
        // A name found nowhere still gets a path, so success does not prove that the file exists.
        if (!found) joinInDirectory(absolute, currentDirectory.view(), commandName);
    }
    // Asked before normalising, because a ".." could shorten a truncated path into one that looks
    // whole.
    if (absolute.cut) return false;
    normalisePath(absolute.view(), path);
    return !path.cut;
}

bool findInCurrentDirectoryOrPath(Platform& platform, std::string_view name, SystemPath& found) {
    SystemPath currentDirectory;
    if (!platform.currentDirectory(currentDirectory)) return false;
    auto tryDirectory = [&](std::string_view directory) {
        SystemPath candidate;
        joinInDirectory(candidate, directory, name);
        if (candidate.cut || !holdsFile(platform, candidate)) return false;
        found.assign(candidate.view());
        return true;
    };
    return tryDirectory(currentDirectory.view()) ||
           forEachPathDirectory(platform, currentDirectory, tryDirectory);
}

}  // namespace cbk::platform
