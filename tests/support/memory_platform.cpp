/*
 * Simulates files, folders, descriptors, time and console output in memory, so that tests can run
 * platform calls without a disk and inspect them afterwards. Files map a normalised path to
 * shared, immutable bytes; a descriptor holds its own reference to them plus the inode number it
 * was opened with. Comparing that number with the path's current one shows whether the file was
 * removed or replaced meanwhile. Calls are logged in calls_ and writes_, and use of a descriptor
 * that isn't open goes to misuses_. Call reset() first, since it creates the root and working
 * folders.
 */
#include "support/memory_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "common/ascii.h"

namespace cbk::testing {

namespace {

// Descriptors are never handed out twice, so that a stale one is caught rather than reaching
// another file; they start above the standard streams.
constexpr int firstDescriptor = 3;
// Console and diagnostics are kept only this far: enough to see a flood of lines.
constexpr std::size_t keptOutput = 65536;

// "/a/b" gives "/a", while "/a" and "/" both give "/", so repeated calls always arrive at the
// root.
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The test before the subtraction keeps it from wrapping. With 65530 characters kept, a text of 10
// adds its first 6 and later ones add nothing.
void keep(std::string& kept, std::string_view text) {
    if (kept.size() < keptOutput) kept.append(text.substr(0, keptOutput - kept.size()));
}

}  // namespace

// Clearing descriptors_ makes numbering start at 3 again, so a descriptor from before a reset must
// not be used after it. nextInode_ isn't touched here.
void MemoryPlatform::reset() {
    files_.clear();
    inodes_.clear();
    modified_.clear();
    steadyNow = 0;
    pauses = 0;
    onPause = nullptr;
    livingProcesses.clear();
    folders_.clear();
    folders_["/"] = true;
    // The trailing slash makes the working directory itself count as a parent; without it only the
    // folders above would be added.
    addFolders(std::string(workingDirectory) + "/");
    descriptors_.clear();
    calls_.clear();
    misuses_.clear();
    writes_.clear();
    opens_ = closes_ = closesOfUnopened_ = 0;
    openNow_ = mostOpen_ = 0;
    failingPath_.clear();
    readsLeft_ = 0;
    lastError_ = 0;
    consoleWrites = 0;
    console.clear();
    diagnostics.clear();
}

void MemoryPlatform::put(std::string_view path, std::string_view bytes) {
    put(path, std::make_shared<const std::string>(bytes));
}

// Stores the caller's bytes without copying them, so a large content can be shared between tests
// or resets.
void MemoryPlatform::put(std::string_view path, std::shared_ptr<const std::string> bytes) {
    const std::string name = normalised(path);
    addFolders(name);
    files_[name] = std::move(bytes);
    // Dropping the old number makes inodeOf() give a new one and a fresh modification time. The
    // file thus counts as replaced, and descriptors open on the old one keep the old bytes.
    inodes_.erase(name);
    inodeOf(name);
}

// Gives a path its number on first use and the same one until the entry is erased. The
// modification time is set only when a number is made.
std::uint64_t MemoryPlatform::inodeOf(const std::string& path) {
    const auto [found, made] = inodes_.try_emplace(path, nextInode_);
    if (made) {
        ++nextInode_;
        modified_[path] = currentTime();
    }
    return found->second;
}

// Call this after put(), which sets the time anew.
void MemoryPlatform::setModified(std::string_view path, std::int64_t modified) {
    modified_[normalised(path)] = modified;
}

// No other lock holder is modelled, so this succeeds for any open descriptor, just as the blocking
// form does.
bool MemoryPlatform::tryLockExclusive(int descriptor) {
    return lockExclusive(descriptor);
}

// Never overwrites: an existing file or folder gives EEXIST and a missing parent ENOENT. The open
// is logged before these checks, so refused attempts show up too, whereas the write is logged only
// on success.
bool MemoryPlatform::createWithContent(const char* path, std::string_view content) {
    const std::string name = normalised(path);
    calls_.push_back({CallKind::open, name});
    if (files_.count(name) != 0 || isFolder(name)) return failed(EEXIST, false);
    if (!isFolder(parentOf(name))) return failed(ENOENT, false);
    files_[name] = std::make_shared<const std::string>(content);
    inodeOf(name);
    calls_.push_back({CallKind::write, name, 0, content.size()});
    writes_.push_back({name, std::string(content)});
    return true;
}

bool MemoryPlatform::statusAt(const char* path, platform::FileStatus& status) {
    const std::string name = normalised(path);
    if (files_.count(name) == 0) return failed(isFolder(name) ? EISDIR : ENOENT, false);
    status = {1, inodeOf(name), 1, modified_[name]};
    return true;
}

bool MemoryPlatform::statusOf(int descriptor, platform::FileStatus& status) {
    const Descriptor* open = descriptorOf(descriptor, "statusOf");
    if (!open) return failed(EBADF, false);
    const auto named = inodes_.find(open->path);
    // After a put() or a remove and re-creation, the path has another number than the descriptor,
    // which then counts as unlinked: the third field and the time are reported as 0.
    const bool linked = named != inodes_.end() && named->second == open->inode;
    status = {1, open->inode, linked ? 1u : 0u, linked ? modified_[open->path] : 0};
    return true;
}

bool MemoryPlatform::namesEntry(const char* path) {
    const std::string name = normalised(path);
    return files_.count(name) != 0 || isFolder(name) || failed(ENOENT, false);
}

// Doesn't wait; it moves the steady clock on and then calls the hook. The hook therefore sees the
// new time and can change files as another process would during the pause.
void MemoryPlatform::pause(int milliseconds) {
    ++pauses;
    steadyNow += milliseconds;
    if (onPause) onPause();
}

// For the test's own use: unlike removeFile(), it logs no call and accepts a missing file
// silently.
void MemoryPlatform::remove(std::string_view path) {
    const auto found = files_.find(normalised(path));
    if (found != files_.end()) files_.erase(found);
    inodes_.erase(normalised(path));
}

// The pointer refers to the bytes currently stored, so don't keep it across a write, put or
// removal of that path.
const std::string* MemoryPlatform::file(std::string_view path) const {
    const auto found = files_.find(normalised(path));
    return found == files_.end() ? nullptr : found->second.get();
}

std::map<std::string, std::string> MemoryPlatform::files() const {
    std::map<std::string, std::string> all;
    for (const auto& [path, bytes] : files_)
        all.emplace(path, *bytes);
    return all;
}

std::string MemoryPlatform::openPaths() const {
    std::string paths;
    for (const Descriptor& d : descriptors_) {
        if (d.open) paths += d.path + "\n";
    }
    return paths;
}

// Makes every spelling of a path the same map key, using text alone: "/a/./b//../c" becomes
// "/a/c". A ".." at the root is dropped, and the result is never empty.
std::string MemoryPlatform::normalised(std::string_view path) const {
    std::string full;
    if (path.empty() || path.front() != '/') {
        full.assign(workingDirectory);
        full += '/';
    }
    full.append(path);
    std::vector<std::string_view> parts;
    // The parts are views into `full`, which must not change from here on.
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

// Registers the parents but not the path itself. The loop stops short of "/", which reset() has
// already entered.
void MemoryPlatform::addFolders(const std::string& path) {
    for (std::string folder = parentOf(path); folder != "/"; folder = parentOf(folder))
        folders_[folder] = true;
}

bool MemoryPlatform::isFolder(const std::string& path) const {
    return folders_.count(path) != 0;
}

// Records a misuse when the number was never handed out or is already closed. The pointer goes
// into a vector, so it is valid only until the next addDescriptor().
MemoryPlatform::Descriptor* MemoryPlatform::descriptorOf(int descriptor, std::string_view call) {
    const std::size_t index = std::size_t(descriptor - firstDescriptor);
    if (descriptor < firstDescriptor || index >= descriptors_.size() || !descriptors_[index].open) {
        misuses_.push_back(std::string(call) + " on descriptor " + std::to_string(descriptor) +
                           ", which is not open");
        return nullptr;
    }
    return &descriptors_[index];
}

// The number is the slot's index plus 3, so the first is 3. Callers fill in the inode or folder
// mark through descriptors_.back() right after this, before another descriptor can be added.
int MemoryPlatform::addDescriptor(const std::string& path, Bytes bytes, bool appending) {
    descriptors_.push_back({path, std::move(bytes), true, appending});
    ++opens_;
    mostOpen_ = std::max(mostOpen_, ++openNow_);
    return firstDescriptor + int(descriptors_.size()) - 1;
}

int MemoryPlatform::openForReading(const char* path) {
    const std::string name = normalised(path);
    calls_.push_back({CallKind::open, name});
    const auto found = files_.find(name);
    if (found == files_.end())
        return failed(isFolder(name) ? platform::notRegularFileError : ENOENT, -1);
    // The descriptor shares the bytes present now. Changes put new bytes into files_, so this
    // reader goes on seeing the content as it was when opened.
    const int descriptor = addDescriptor(name, found->second, false);
    descriptors_.back().inode = inodeOf(name);
    return descriptor;
}

int MemoryPlatform::openFolder(const char* path) {
    const std::string name = normalised(path);
    calls_.push_back({CallKind::open, name});
    if (!isFolder(name)) return failed(files_.count(name) != 0 ? ENOTDIR : ENOENT, -1);
    // A folder has no bytes, so a method that uses them must check the folder mark first, as
    // readAt() and fileLength() do.
    const int descriptor = addDescriptor(name, nullptr, false);
    descriptors_.back().folder = true;
    return descriptor;
}

// An empty result means failure, which is unambiguous because normalised() returns at least "/".
// An absolute path ignores the folder, though the descriptor must still be a valid folder's.
std::string MemoryPlatform::pathIn(int folder, std::string_view path, std::string_view call) {
    const Descriptor* open = descriptorOf(folder, call);
    if (!open) return {};
    if (!open->folder) {
        misuses_.push_back(std::string(call) + " in a descriptor that is no folder's");
        return {};
    }
    if (!path.empty() && path.front() == '/') return normalised(path);
    return normalised(open->path + "/" + std::string(path));
}

int MemoryPlatform::openForReadingIn(int folder, const char* path) {
    const std::string full = pathIn(folder, path, "openForReadingIn");
    if (full.empty()) return failed(EBADF, -1);
    return openForReading(full.c_str());
}

int MemoryPlatform::openForAppending(const char* path) {
    const std::string name = normalised(path);
    calls_.push_back({CallKind::open, name});
    if (isFolder(name)) return failed(EISDIR, -1);
    if (!isFolder(parentOf(name))) return failed(ENOENT, -1);
    // The lookup creates the entry if it is missing, and the null pointer then marks a new file.
    // An existing file keeps its bytes and inode.
    Bytes& bytes = files_[name];
    if (!bytes) bytes = std::make_shared<const std::string>();
    const int descriptor = addDescriptor(name, bytes, true);
    descriptors_.back().inode = inodeOf(name);
    return descriptor;
}

platform::EntryKind MemoryPlatform::descriptorKind(int descriptor) {
    const Descriptor* open = descriptorOf(descriptor, "descriptorKind");
    if (!open) return failed(EBADF, platform::EntryKind::missing);
    return open->folder ? platform::EntryKind::directory : platform::EntryKind::file;
}

std::int64_t MemoryPlatform::readAt(int descriptor, platform::Offset offset, void* buffer,
                                    std::size_t count) {
    const Descriptor* open = descriptorOf(descriptor, "readAt");
    if (!open) return failed(EBADF, -1);
    calls_.push_back({CallKind::read, open->path, offset, count});
    if (open->folder) return failed(EISDIR, -1);
    if (offset < 0) return failed(EINVAL, -1);
    // Injected failure: reads whose path contains failingPath_ use up readsLeft_, then fail with
    // EIO. With 2 left, the third such read is the first to fail.
    if (!failingPath_.empty() && open->path.find(failingPath_) != std::string::npos) {
        if (readsLeft_ == 0) return failed(EIO, -1);
        --readsLeft_;
    }
    const std::string& bytes = *open->bytes;
    // Reading at or past the end returns 0, and this also keeps the subtraction below from
    // wrapping. In a 10-byte file, asking for 5 bytes at offset 8 gives 2.
    if (std::uint64_t(offset) >= bytes.size()) return 0;
    const std::size_t taken = std::min(count, bytes.size() - std::size_t(offset));
    std::memcpy(buffer, bytes.data() + offset, taken);
    return std::int64_t(taken);
}

std::int64_t MemoryPlatform::write(int descriptor, const void* data, std::size_t count) {
    Descriptor* open = descriptorOf(descriptor, "write");
    if (!open) return failed(EBADF, -1);
    calls_.push_back({CallKind::write, open->path, 0, count});
    if (!open->appending) {
        misuses_.push_back("write on a descriptor opened for reading");
        return failed(EBADF, -1);
    }
    const std::string_view bytes(static_cast<const char*>(data), count);
    // Logged before the link check, so writes to a file that was removed while open are recorded
    // as well.
    writes_.push_back({open->path, std::string(bytes)});
    // A file removed (or replaced) while open takes the write, and no one sees it.
    const auto named = inodes_.find(open->path);
    if (named == inodes_.end() || named->second != open->inode) {
        auto grown = std::make_shared<std::string>(*open->bytes);
        grown->append(bytes);
        open->bytes = std::move(grown);
        return std::int64_t(count);
    }
    // Appends to the file's present content, not to what this descriptor last saw, so two
    // descriptors writing "x" and then "y" leave "xy".
    Bytes& file = files_[open->path];
    // Stored bytes may be shared with readers and callers of put(), so a grown copy replaces them
    // instead of a change in place.
    auto grown = std::make_shared<std::string>(file ? *file : std::string());
    grown->append(bytes);
    file = open->bytes = std::move(grown);
    modified_[open->path] = currentTime();
    return std::int64_t(count);
}

platform::Offset MemoryPlatform::fileLength(int descriptor) {
    const Descriptor* open = descriptorOf(descriptor, "fileLength");
    if (!open) return failed(EBADF, -1);
    calls_.push_back({CallKind::length, open->path});
    if (open->folder) return failed(EISDIR, -1);
    return platform::Offset(open->bytes->size());
}

bool MemoryPlatform::lockExclusive(int descriptor) {
    const Descriptor* open = descriptorOf(descriptor, "lockExclusive");
    if (!open) return failed(EBADF, false);
    calls_.push_back({CallKind::lock, open->path});
    return true;
}

// Neither logged nor matched against an earlier lock; only the descriptor has to be open.
bool MemoryPlatform::unlock(int descriptor) {
    return descriptorOf(descriptor, "unlock") != nullptr || failed(EBADF, false);
}

// Erasing the inode is what turns descriptors still open on this file into unlinked ones, so that
// their later writes stay out of files_.
bool MemoryPlatform::removeFile(const char* path) {
    calls_.push_back({CallKind::remove, normalised(path)});
    const auto found = files_.find(normalised(path));
    if (found == files_.end()) return failed(ENOENT, false);
    files_.erase(found);
    inodes_.erase(normalised(path));
    return true;
}

bool MemoryPlatform::truncate(int descriptor, platform::Offset length) {
    Descriptor* open = descriptorOf(descriptor, "truncate");
    if (!open || !open->appending) return failed(EBADF, false);
    if (length < 0) return failed(EINVAL, false);
    Bytes& file = files_[open->path];
    auto cut = std::make_shared<std::string>(file ? *file : std::string());
    // A length past the end extends the file with zero bytes.
    cut->resize(std::size_t(length));
    file = open->bytes = std::move(cut);
    return true;
}

// The slot stays in the vector, marked closed, so its number isn't given out again before a reset.
// A second close is counted apart and also recorded as a misuse.
void MemoryPlatform::close(int descriptor) {
    Descriptor* open = descriptorOf(descriptor, "close");
    if (!open) {
        ++closesOfUnopened_;
        return;
    }
    open->open = false;
    open->bytes.reset();
    ++closes_;
    --openNow_;
}

platform::EntryKind MemoryPlatform::entryKind(const char* path) {
    const std::string name = normalised(path);
    if (files_.count(name) != 0) return platform::EntryKind::file;
    if (isFolder(name)) return platform::EntryKind::directory;
    return failed(ENOENT, platform::EntryKind::missing);
}

bool MemoryPlatform::findEntryIgnoringCase(const char* directory, std::string_view name,
                                           platform::SystemPath& found) {
    // Here an exact spelling has no priority; the variant that takes a folder descriptor passes
    // true instead.
    return findEntry(normalised(directory), name, false, found);
}

bool MemoryPlatform::findEntryIgnoringCaseIn(int folder, const char* directory,
                                             std::string_view name, platform::SystemPath& found) {
    const std::string full = pathIn(folder, directory, "findEntryIgnoringCaseIn");
    if (full.empty()) return failed(EBADF, false);
    return findEntry(full, name, true, found);
}

// Several entries may differ only in case, and the smallest in byte order is chosen. For "file"
// among "FILE" and "file" that is "FILE", unless exactWins is set, which picks "file".
bool MemoryPlatform::findEntry(const std::string& folder, std::string_view name, bool exactWins,
                               platform::SystemPath& found) {
    if (!isFolder(folder)) return failed(ENOENT, false);
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    std::string best;
    bool any = false;
    const auto consider = [&](const std::string& path) {
        // The length test leaves out the folder itself, which matters for the root, whose key
        // equals the prefix.
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return;
        const std::string_view entry = std::string_view(path).substr(prefix.size());
        // A remaining slash means the path lies deeper than this folder.
        if (entry.find('/') != std::string_view::npos || !equalIgnoringAsciiCase(entry, name))
            return;
        const bool exact = exactWins && entry == name;
        // The last condition protects an exact match found earlier: the folders are walked after
        // the files, so a folder "FILE" could otherwise displace a file "file".
        if (exact || !any || (entry < std::string_view(best) && !(exactWins && best == name)))
            best.assign(entry);
        any = true;
    };
    // Keys are sorted, so paths with this prefix lie side by side and the walk can stop at the
    // first that lacks it.
    for (auto at = files_.lower_bound(prefix); at != files_.end(); ++at) {
        if (at->first.compare(0, prefix.size(), prefix) != 0) break;
        consider(at->first);
    }
    for (auto at = folders_.lower_bound(prefix); at != folders_.end(); ++at) {
        if (at->first.compare(0, prefix.size(), prefix) != 0) break;
        consider(at->first);
    }
    if (!any) return failed(ENOENT, false);
    found.assign(best);
    return true;
}

bool MemoryPlatform::currentDirectory(platform::SystemPath& directory) {
    directory.assign(workingDirectory);
    return true;
}

void MemoryPlatform::writeConsole(std::string_view text) {
    // Counts every call, including those whose text is no longer kept.
    ++consoleWrites;
    keep(console, text);
}

void MemoryPlatform::writeDiagnostic(std::string_view text) {
    keep(diagnostics, text);
}

}  // namespace cbk::testing
