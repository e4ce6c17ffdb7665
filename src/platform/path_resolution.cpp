#include "platform/path_resolution.h"

#include <cerrno>

#include "common/ascii.h"
#include "common/string_helpers.h"

namespace cbk::platform {

namespace {

enum class LastComponent { mustExist, mayBeCreated };

// The path with every "\" turned into "/"; false when it does not fit or is empty.
bool convertSeparators(std::string_view configured, SystemPath& converted) {
    converted.assign(configured);
    if (converted.cut || converted.empty()) return false;
    for (std::size_t i = 0; i < converted.length; ++i) {
        if (converted.text[i] == '\\') converted.text[i] = '/';
    }
    return true;
}

// Where the last component of `path` begins, after its last run of "/"; 0 when it has none
// before it.
std::size_t lastComponentStart(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    const std::size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Of the names that equal a component ignoring case, the one in capitals comes first in byte
// order, so where it exists it is the match and the folder need not be listed. `resolved`
// ends with `component` and keeps it when there is none in capitals.
bool existsInCapitals(Platform& platform, SystemPath& resolved, std::string_view component) {
    const std::size_t start = resolved.length - component.size();
    bool changed = false;
    for (std::size_t i = start; i < resolved.length; ++i) {
        const char upper = toAsciiUpper(resolved.text[i]);
        changed = changed || upper != resolved.text[i];
        resolved.text[i] = upper;
    }
    if (changed && platform.entryKind(resolved.c_str()) != EntryKind::missing) return true;
    resolved.keep(start);
    resolved.append(component);
    return false;
}

// Walks the components of `path` (separators converted), each matched against its directory
// ignoring case where it does not exist as written. The first `existing` characters are known
// to exist as written, so their components are joined without asking the system; the
// component that follows them is known to be missing when `nextMissing` says so.
bool resolveComponents(Platform& platform, std::string_view path, std::size_t existing,
                       bool nextMissing, SystemPath& resolved, LastComponent last) {
    resolved.clear();
    if (path.front() == '/') resolved.append('/');
    std::size_t at = 0;
    while (at < path.size()) {
        const bool missing = nextMissing && at == existing;
        const auto [component, end] = takePathPart(path, at);
        const bool isLast = end == path.size();
        const bool known = end <= existing;
        if (component.empty()) continue;

        const std::size_t directoryLength = resolved.length;
        if (directoryLength > 0 && resolved.last() != '/') resolved.append('/');
        const std::size_t componentStart = resolved.length;
        resolved.append(component);
        if (resolved.cut) return false;
        if (known || component == "." || component == "..") continue;
        if (!missing && platform.entryKind(resolved.c_str()) != EntryKind::missing) continue;
        if (existsInCapitals(platform, resolved, component)) continue;

        SystemPath directory;
        directory.assign(resolved.view().substr(0, directoryLength));
        if (directory.empty()) directory.assign(".");
        SystemPath match;
        if (platform.findEntryIgnoringCase(directory.c_str(), component, match)) {
            resolved.keep(componentStart);
            resolved.append(match.view());
            if (resolved.cut) return false;
            continue;
        }
        if (!(isLast && last == LastComponent::mayBeCreated)) return false;
    }
    return !resolved.empty();
}

// Resolves `path` (separators converted), which does not exist as written. Its folders are
// asked for from the deepest up: where one exists, every component before it does too, and
// the one after it does not, so the walk starts there. Most configured paths differ from the
// file system in their last component or in none.
bool resolveMissing(Platform& platform, std::string_view path, SystemPath& resolved,
                    LastComponent last) {
    SystemPath folder;
    std::size_t end = path.size();
    for (;;) {
        const std::size_t start = lastComponentStart(path.substr(0, end));
        if (start == 0 || start >= end) break;
        // Asked for without its last "/", as the walk asks: a file there counts as existing.
        std::size_t folderEnd = start;
        while (folderEnd > 1 && path[folderEnd - 1] == '/')
            --folderEnd;
        folder.assign(path.substr(0, folderEnd));
        if (platform.entryKind(folder.c_str()) != EntryKind::missing) {
            return resolveComponents(platform, path, start, true, resolved, last);
        }
        end = start;
    }
    return resolveComponents(platform, path, 0, false, resolved, last);
}

// After the path as written was found missing; `converted` is it with its separators turned.
bool resolveConverted(Platform& platform, std::string_view configured, const SystemPath& converted,
                      SystemPath& resolved, LastComponent last) {
    const std::string_view path = converted.view();
    if (path != configured && platform.entryKind(converted.c_str()) != EntryKind::missing) {
        return resolveComponents(platform, path, path.size(), false, resolved, last);
    }
    return resolveMissing(platform, path, resolved, last);
}

bool resolve(Platform& platform, std::string_view configured, SystemPath& resolved,
             LastComponent last) {
    resolved.assign(configured);
    if (resolved.cut || resolved.empty()) return false;
    if (platform.entryKind(resolved.c_str()) != EntryKind::missing) return true;
    SystemPath converted;
    return convertSeparators(configured, converted) &&
           resolveConverted(platform, configured, converted, resolved, last);
}

// An open that failed because nothing is there, as a missing entry does.
bool foundNothing(Platform& platform) {
    const int error = platform.lastError();
    return error == ENOENT || error == ENOTDIR;
}

// Matches each component of `path` (separators converted) within `folder`, ignoring case.
bool matchWithin(Platform& platform, int folder, std::string_view path, SystemPath& matched) {
    matched.clear();
    std::size_t at = 0;
    while (at < path.size()) {
        const std::string_view component = takePathPart(path, at).text;
        if (component.empty()) continue;
        const std::size_t directoryLength = matched.length;
        if (directoryLength > 0) matched.append('/');
        if (component == "." || component == "..") {
            matched.append(component);
        } else {
            SystemPath directory;
            directory.assign(matched.view().substr(0, directoryLength));
            SystemPath match;
            if (!platform.findEntryIgnoringCaseIn(folder, directory.c_str(), component, match))
                return false;
            matched.append(match.view());
        }
        if (matched.cut) return false;
    }
    return !matched.empty();
}

}  // namespace

bool resolveExisting(Platform& platform, std::string_view configured, SystemPath& resolved) {
    return resolve(platform, configured, resolved, LastComponent::mustExist);
}

bool resolveForCreating(Platform& platform, std::string_view configured, SystemPath& resolved) {
    return resolve(platform, configured, resolved, LastComponent::mayBeCreated);
}

// The path as written, then with its separators turned, is opened at once: where it is, the
// resolution would have given it (or a path to the same file), and where nothing is there
// the resolution would have found it missing. An open that fails for another reason is the
// failure the open after the resolution would have met.
int openConfiguredForReading(Platform& platform, std::string_view configured) {
    SystemPath path;
    path.assign(configured);
    if (path.cut || path.empty()) return -1;
    const auto openAt = [&platform](const SystemPath& tried) {
        return platform.openForReading(tried.c_str());
    };
    int descriptor = openAt(path);
    if (descriptor >= 0 || !foundNothing(platform)) return descriptor;
    if (!convertSeparators(configured, path)) return -1;
    if (path.view() != configured) {
        descriptor = openAt(path);
        if (descriptor >= 0 || !foundNothing(platform)) return descriptor;
    }
    SystemPath resolved;
    if (!resolveMissing(platform, path.view(), resolved, LastComponent::mustExist)) return -1;
    return openAt(resolved);
}

int openConfiguredForReadingIn(Platform& platform, int folder, std::string_view configured) {
    SystemPath path;
    path.assign(configured);
    if (path.cut || path.empty()) return -1;
    int descriptor = platform.openForReadingIn(folder, path.c_str());
    if (descriptor >= 0 || !foundNothing(platform)) return descriptor;
    if (!convertSeparators(configured, path)) return -1;
    if (path.view() != configured) {
        descriptor = platform.openForReadingIn(folder, path.c_str());
        if (descriptor >= 0 || !foundNothing(platform)) return descriptor;
    }
    SystemPath matched;
    if (!matchWithin(platform, folder, path.view(), matched)) return -1;
    return platform.openForReadingIn(folder, matched.c_str());
}

}  // namespace cbk::platform
