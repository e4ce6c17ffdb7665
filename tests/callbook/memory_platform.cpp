/*
 * Serves file reads and folder look-ups from memory, for code that works through the platform
 * interface. Adding a file stores its bytes under the path and notes the parent folders in a
 * second set. Opening puts a shared owner of the bytes into a table, and the index there is the
 * descriptor that reading, measuring and closing go through. A look-up, open, read or length call
 * that fails leaves its reason in one error value, which later successes do not clear.
 */
#include "callbook/memory_platform.h"

#include <cerrno>

#include <cstring>

#include "common/ascii.h"

namespace cbk::testing::books {

namespace {

// The closing slash keeps a prefix search inside the folder: "/cb/" does not match "/cbold/x", as
// "/cb" would.
std::string asFolder(std::string_view path) {
    std::string folder(path);
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

void MemoryPlatform::addFile(const std::string& path, std::string bytes) {
    addSharedFile(path, std::make_shared<const std::string>(std::move(bytes)));
}

void MemoryPlatform::addSharedFile(const std::string& path,
                                   std::shared_ptr<const std::string> bytes) {
    files_[path] = std::move(bytes);
    // Starts at 1 to pass over the root's slash: "/cb/us/a.dat" adds "/cb" and "/cb/us".
    for (std::size_t end = path.find('/', 1); end != std::string::npos;
         end = path.find('/', end + 1))
        folders_.insert(path.substr(0, end));
}

int MemoryPlatform::openForReading(const char* path) {
    const auto file = files_.find(std::string_view(path));
    if (file == files_.end()) {
        lastError_ = ENOENT;
        return -1;
    }
    // The lowest closed slot is used first, so a descriptor's number can come back for another
    // file once it is closed.
    for (std::size_t i = 0; i < open_.size(); ++i) {
        if (open_[i] == nullptr) {
            open_[i] = file->second;
            return int(i);
        }
    }
    open_.push_back(file->second);
    return int(open_.size() - 1);
}

const std::string* MemoryPlatform::fileOf(int descriptor) const {
    if (descriptor < 0 || std::size_t(descriptor) >= open_.size()) return nullptr;
    return open_[std::size_t(descriptor)].get();
}

std::int64_t MemoryPlatform::readAt(int descriptor, platform::Offset offset, void* buffer,
                                    std::size_t count) {
    const std::string* file = fileOf(descriptor);
    if (file == nullptr || offset < 0) {
        lastError_ = EBADF;
        return -1;
    }
    // This also guards the subtraction below, which would wrap round for an offset past the end.
    if (std::size_t(offset) >= file->size()) return 0;
    const std::size_t available = file->size() - std::size_t(offset);
    const std::size_t taken = count < available ? count : available;
    std::memcpy(buffer, file->data() + offset, taken);
    return std::int64_t(taken);
}

platform::Offset MemoryPlatform::fileLength(int descriptor) {
    const std::string* file = fileOf(descriptor);
    if (file == nullptr) {
        lastError_ = EBADF;
        return -1;
    }
    return platform::Offset(file->size());
}

void MemoryPlatform::close(int descriptor) {
    if (fileOf(descriptor) != nullptr) open_[std::size_t(descriptor)].reset();
}

platform::EntryKind MemoryPlatform::entryKind(const char* path) {
    std::string_view name(path);
    if (files_.find(name) != files_.end()) return platform::EntryKind::file;
    // Folders are stored without a closing slash; the root, a single character, must not be
    // emptied.
    if (name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
    if (name == "/" || folders_.find(name) != folders_.end()) return platform::EntryKind::directory;
    lastError_ = ENOENT;
    return platform::EntryKind::missing;
}

bool MemoryPlatform::findEntryIgnoringCase(const char* directory, std::string_view name,
                                           platform::SystemPath& found) {
    const std::string folder = asFolder(directory);
    bool any = false;
    // The map is sorted, so the paths under the folder form one run and the first other path ends
    // it.
    for (auto at = files_.lower_bound(folder); at != files_.end(); ++at) {
        if (!at->first.starts_with(folder)) break;
        const std::string_view rest = std::string_view(at->first).substr(folder.size());
        const std::string_view entry = rest.substr(0, rest.find('/'));
        // Of several spellings the smallest in byte order wins, "README" before "Readme".
        if (equalIgnoringAsciiCase(entry, name) && (!any || entry < found.view())) {
            found.assign(entry);
            any = true;
        }
    }
    if (!any) lastError_ = ENOENT;
    return any;
}

bool MemoryPlatform::currentDirectory(platform::SystemPath& directory) {
    directory.assign("/");
    return true;
}

}  // namespace cbk::testing::books
