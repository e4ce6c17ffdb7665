/*
 * Stands in for the operating system with files, folders and descriptors held in memory, so that a
 * fuzzed run touches no disk. Paths are brought to one absolute form before they are used as keys,
 * and a descriptor leads through its table entry to the path and from there to the bytes. Calls
 * fail with errno values as system calls do, and calls on descriptors that are not open are also
 * noted as misuses. Appended data and console text are recorded for later checks. reset() has to
 * come before the first use, as it creates the root and the working directory.
 */
#include "fuzz/bodies/memory_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/ascii.h"

namespace cbk::fuzz {

namespace {

// Descriptors are never handed out twice, so that a stale one is caught rather than reaching
// another file; they start above the standard streams.
constexpr int firstDescriptor = 3;
// Console and diagnostics are kept only this far: enough to see a flood of lines.
constexpr std::size_t keptOutput = 65536;

// "/a/b" gives "/a", and "/a" gives "/", so repeated calls always arrive at the root.
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

void keep(std::string& kept, std::string_view text) {
    // Text beyond the limit is cut: with 65530 bytes kept, a text of 10 adds only its first 6.
    if (kept.size() < keptOutput) kept.append(text.substr(0, keptOutput - kept.size()));
}

}  // namespace

void MemorySystem::reset() {
    files_.clear();
    folders_.clear();
    folders_["/"] = true;
    // The added slash makes the working directory itself count as a parent; without it only the
    // folders above would be created.
    addFolders(std::string(workingDirectory) + "/");
    descriptors_.clear();
    misuses_.clear();
    writes_.clear();
    consoleWrites_ = 0;
    console_.clear();
    diagnostics_.clear();
}

// Creates the folders above the file too and replaces any earlier contents. It is not recorded
// among the writes, which hold only what the program under test wrote.
void MemorySystem::put(std::string_view path, std::string_view bytes) {
    const std::string name = normalised(path);
    addFolders(name);
    files_[name] = std::string(bytes);
}

void MemorySystem::remove(std::string_view path) {
    files_.erase(normalised(path));
}

const std::string* MemorySystem::file(std::string_view path) const {
    const auto found = files_.find(normalised(path));
    return found == files_.end() ? nullptr : &found->second;
}

std::size_t MemorySystem::openDescriptors() const {
    return std::size_t(std::count_if(descriptors_.begin(), descriptors_.end(),
                                     [](const Descriptor& d) { return d.open; }));
}

// With the working directory /w, "./a//../b" becomes "/w/b": the dot and the empty part are
// skipped, and ".." takes "a" away again. At the root ".." has no effect. The parts are views into
// full, which must not change until the result is built.
std::string MemorySystem::normalised(std::string_view path) const {
    std::string full;
    if (path.empty() || path.front() != '/') {
        full.assign(workingDirectory);
        full += '/';
    }
    full.append(path);
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const std::string_view part : parts) {
        result += '/';
        result.append(part);
    }
    return result.empty() ? "/" : result;
}

// Records the folders above the path but not the path itself: "/a/b/c" adds "/a/b" and "/a". The
// root ends the loop and is entered by reset().
void MemorySystem::addFolders(const std::string& path) {
    for (std::string folder = parentOf(path); folder != "/"; folder = parentOf(folder))
        folders_[folder] = true;
}

bool MemorySystem::isFolder(const std::string& path) const {
    return folders_.count(path) != 0;
}

// Finds the entry of an open descriptor or notes the misuse under the name of the call. The
// pointer is good only until the next descriptor is added, as the table may move when it grows.
MemorySystem::Descriptor* MemorySystem::descriptorOf(int descriptor, std::string_view call) {
    const std::size_t index = std::size_t(descriptor - firstDescriptor);
    // The first test must come first: for a descriptor below 3 the subtraction wraps to a huge
    // index.
    if (descriptor < firstDescriptor || index >= descriptors_.size() || !descriptors_[index].open) {
        misuses_.push_back(std::string(call) + " on descriptor " + std::to_string(descriptor) +
                           ", which is not open");
        return nullptr;
    }
    return &descriptors_[index];
}

// Entries stay in the table after closing, so numbers keep rising: the third descriptor opened
// since the reset is 3 + 3 - 1 = 5.
int MemorySystem::addDescriptor(const std::string& path, bool appending) {
    descriptors_.push_back({path, true, appending});
    return firstDescriptor + int(descriptors_.size()) - 1;
}

int MemorySystem::openForReading(const char* path) {
    const std::string name = normalised(path);
    if (files_.count(name) == 0) return failed(isFolder(name) ? EISDIR : ENOENT, -1);
    return addDescriptor(name, false);
}

int MemorySystem::openForAppending(const char* path) {
    const std::string name = normalised(path);
    if (isFolder(name)) return failed(EISDIR, -1);
    if (!isFolder(parentOf(name))) return failed(ENOENT, -1);
    // Creates an empty file at once, even if nothing is written later, and leaves an existing one
    // as it is.
    files_.try_emplace(name);
    return addDescriptor(name, true);
}

std::int64_t MemorySystem::readAt(int descriptor, platform::Offset offset, void* buffer,
                                  std::size_t count) {
    const Descriptor* open = descriptorOf(descriptor, "readAt");
    if (!open || open->appending) return failed(EBADF, -1);
    if (offset < 0) return failed(EINVAL, -1);
    const std::string& bytes = files_[open->path];
    // At or past the end the read gives 0. Before it, the count is cut to what is left: 5 bytes
    // asked for at offset 8 of a 10-byte file give 2.
    if (std::uint64_t(offset) >= bytes.size()) return 0;
    const std::size_t taken = std::min(count, bytes.size() - std::size_t(offset));
    std::memcpy(buffer, bytes.data() + offset, taken);
    return std::int64_t(taken);
}

std::int64_t MemorySystem::write(int descriptor, const void* data, std::size_t count) {
    const Descriptor* open = descriptorOf(descriptor, "write");
    if (!open) return failed(EBADF, -1);
    if (!open->appending) {
        misuses_.push_back("write on a descriptor opened for reading");
        return failed(EBADF, -1);
    }
    const std::string_view bytes(static_cast<const char*>(data), count);
    // Data goes to the current end of the file, so after a truncation it continues from the new
    // length. Each call makes a record of its own, which keeps the number of writes countable.
    files_[open->path].append(bytes);
    writes_.push_back({open->path, std::string(bytes)});
    return std::int64_t(count);
}

platform::Offset MemorySystem::fileLength(int descriptor) {
    const Descriptor* open = descriptorOf(descriptor, "fileLength");
    return open ? platform::Offset(files_[open->path].size()) : failed(EBADF, -1);
}

// Nothing else competes for the files, so locking an open descriptor succeeds at once and no lock
// state is kept.
bool MemorySystem::lockExclusive(int descriptor) {
    return descriptorOf(descriptor, "lockExclusive") != nullptr || failed(EBADF, false);
}

bool MemorySystem::unlock(int descriptor) {
    return descriptorOf(descriptor, "unlock") != nullptr || failed(EBADF, false);
}

bool MemorySystem::truncate(int descriptor, platform::Offset length) {
    const Descriptor* open = descriptorOf(descriptor, "truncate");
    if (!open || !open->appending) return failed(EBADF, false);
    if (length < 0) return failed(EINVAL, false);
    // A length beyond the end fills the gap with zero bytes. The change does not appear among the
    // recorded writes.
    files_[open->path].resize(std::size_t(length));
    return true;
}

void MemorySystem::close(int descriptor) {
    // Closing a descriptor twice is caught here, because the second call finds the entry no longer
    // open.
    if (Descriptor* open = descriptorOf(descriptor, "close")) open->open = false;
}

platform::EntryKind MemorySystem::entryKind(const char* path) {
    const std::string name = normalised(path);
    if (files_.count(name) != 0) return platform::EntryKind::file;
    if (isFolder(name)) return platform::EntryKind::directory;
    return failed(ENOENT, platform::EntryKind::missing);
}

bool MemorySystem::findEntryIgnoringCase(const char* directory, std::string_view name,
                                         platform::SystemPath& found) {
    const std::string folder = normalised(directory);
    if (!isFolder(folder)) return failed(ENOENT, false);
    // The closing slash keeps "/wx/f" from passing as an entry of "/w"; the root already ends in
    // one.
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    std::string best;
    bool any = false;
    const auto consider = [&](const std::string& path) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return;
        const std::string_view entry = std::string_view(path).substr(prefix.size());
        // A further slash means the path lies deeper than this folder, so it is not a direct
        // entry.
        if (entry.find('/') != std::string_view::npos || !equalIgnoringAsciiCase(entry, name))
            return;
        // Among several matches the smallest in byte order wins, so the answer does not depend on
        // the order of the walk: README comes before Readme.
        if (!any || entry < std::string_view(best)) best.assign(entry);
        any = true;
    };
    for (const auto& [path, bytes] : files_)
        consider(path);
    for (const auto& [path, present] : folders_)
        consider(path);
    if (!any) return failed(ENOENT, false);
    // Hands back the entry's own name in its stored case, without the folder in front.
    found.assign(best);
    return true;
}

bool MemorySystem::currentDirectory(platform::SystemPath& directory) {
    directory.assign(workingDirectory);
    return true;
}

void MemorySystem::writeConsole(std::string_view text) {
    // Counts calls even after the kept text has reached its limit.
    ++consoleWrites_;
    keep(console_, text);
}

void MemorySystem::writeDiagnostic(std::string_view text) {
    keep(diagnostics_, text);
}

}  // namespace cbk::fuzz
