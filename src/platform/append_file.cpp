#include "platform/append_file.h"

#include <cstring>

#include "platform/path_resolution.h"

namespace cbk::platform {

bool openAppendFile(AppendFile& file, Platform& platform, std::string_view configuredPath) {
    file.platform = &platform;
    file.descriptor = -1;
    file.notRegularFile = false;
    SystemPath resolved;
    if (!resolveForCreating(platform, configuredPath, resolved)) return false;
    const int descriptor = platform.openForAppending(resolved.c_str());
    if (descriptor < 0) return false;
    const EntryKind kind = platform.descriptorKind(descriptor);
    if (kind != EntryKind::file) {
        file.notRegularFile = kind != EntryKind::missing;
        platform.close(descriptor);
        return false;
    }
    file.descriptor = descriptor;
    return true;
}

void closeAppendFile(AppendFile& file) {
    if (isOpen(file)) file.platform->close(file.descriptor);
    file.descriptor = -1;
}

bool appendWhole(AppendFile& file, std::string_view text) {
    file.error = 0;
    if (text.size() > AppendFile::maxText) return false;
    std::size_t size = 0;
    while (!text.empty()) {
        const auto* newline = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
        const std::size_t run = newline ? std::size_t(newline - text.data()) : text.size();
        std::memcpy(file.translated + size, text.data(), run);
        size += run;
        if (!newline) break;
        file.translated[size++] = '\r';
        file.translated[size++] = '\n';
        text.remove_prefix(run + 1);
    }
    Platform& platform = *file.platform;
    if (!platform.lockExclusive(file.descriptor)) {
        file.error = platform.lastError();
        return false;
    }
    const Offset lengthBefore = platform.fileLength(file.descriptor);
    const std::int64_t written = platform.write(file.descriptor, file.translated, size);
    const bool whole = written == std::int64_t(size);
    if (!whole) {
        file.error = platform.lastError();
        if (lengthBefore >= 0) platform.truncate(file.descriptor, lengthBefore);
    }
    platform.unlock(file.descriptor);
    return whole;
}

}  // namespace cbk::platform
