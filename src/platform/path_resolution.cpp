#include "platform/path_resolution.h"

namespace cbk::platform {

namespace {

enum class LastComponent { mustExist, mayBeCreated };

bool resolveComponents(Platform& platform, std::string_view configured, SystemPath& resolved,
                       LastComponent last) {
    SystemPath converted;
    converted.assign(configured);
    if (converted.cut || converted.empty()) return false;
    for (std::size_t i = 0; i < converted.length; ++i) {
        if (converted.text[i] == '\\') converted.text[i] = '/';
    }
    const std::string_view path = converted.view();

    resolved.clear();
    if (path.front() == '/') resolved.append('/');
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(at, end - at);
        const bool isLast = end == path.size();
        at = end + 1;
        if (component.empty()) continue;

        const std::size_t directoryLength = resolved.length;
        if (directoryLength > 0 && resolved.last() != '/') resolved.append('/');
        const std::size_t componentStart = resolved.length;
        resolved.append(component);
        if (resolved.cut) return false;
        if (component == "." || component == "..") continue;
        if (platform.entryKind(resolved.c_str()) != EntryKind::missing) continue;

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

}  // namespace

bool resolveExisting(Platform& platform, std::string_view configured, SystemPath& resolved) {
    resolved.assign(configured);
    if (resolved.cut || resolved.empty()) return false;
    if (platform.entryKind(resolved.c_str()) != EntryKind::missing) return true;
    return resolveComponents(platform, configured, resolved, LastComponent::mustExist);
}

bool resolveForCreating(Platform& platform, std::string_view configured, SystemPath& resolved) {
    resolved.assign(configured);
    if (resolved.cut || resolved.empty()) return false;
    if (platform.entryKind(resolved.c_str()) != EntryKind::missing) return true;
    return resolveComponents(platform, configured, resolved, LastComponent::mayBeCreated);
}

int openConfiguredForReading(Platform& platform, std::string_view configured) {
    SystemPath resolved;
    if (!resolveExisting(platform, configured, resolved)) return -1;
    return platform.openForReading(resolved.c_str());
}

}  // namespace cbk::platform
