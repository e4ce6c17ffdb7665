/*
 * Stands between a build and the real disk, recording calls and making a chosen one fail. Each
 * counted operation first goes through `proceed`, which records its name, runs a hook that is due
 * and decides on failure; only then does the call reach the real disk. The record and the clock
 * are shared between threads under one mutex. Set the failure and the hooks before the calls they
 * are meant for.
 */
#include "support/fault_disk.h"

#include <cerrno>
#include <utility>

namespace cbk::testing {

// The real disk is fetched before this object takes its place, so the forwarded calls have
// somewhere else to go. The object must outlive any build that uses it.
FaultDisk::FaultDisk() : system_(cbkbuild::systemDisk()) {
    cbkbuild::useDisk(this);
}

FaultDisk::~FaultDisk() {
    cbkbuild::useDisk(nullptr);
}

// Returns a copy made under the lock, so the caller can read it while another thread adds calls.
std::vector<std::string> FaultDisk::calls() const {
    const std::lock_guard<std::mutex> held(mutex_);
    return calls_;
}

int FaultDisk::callCount() const {
    const std::lock_guard<std::mutex> held(mutex_);
    return int(calls_.size());
}

std::string FaultDisk::failedCall() const {
    const std::lock_guard<std::mutex> held(mutex_);
    return failed_;
}

// Hook and failure are chosen under the lock but acted on after it is released. The mutex is not
// recursive, so a hook that asked this object for its calls would otherwise lock up.
bool FaultDisk::proceed(std::string call) {
    std::function<void()> hook;
    bool fails = false;
    {
        const std::lock_guard<std::mutex> held(mutex_);
        calls_.push_back(std::move(call));
        // The call is already in the list, so the first one is number 1 and a setting of 0 matches
        // none.
        const int n = int(calls_.size());
        if (n == hookAt_) hook = hook_;
        // A prefix hook is taken out as it is used, so it runs once, and it replaces a numbered
        // hook due at the same call. The prefix "read" also matches "readAt" and "readLinkAt".
        if (prefixHook_ && calls_.back().starts_with(hookPrefix_))
            hook = std::exchange(prefixHook_, {});
        if (n == failAt_) {
            fails = true;
            failed_ = calls_.back();
        }
    }
    // The hook works on the real disk, past this one.
    if (hook) hook();
    if (!fails) return true;
    // Set last, because the hook may have changed errno. The call it stands for never reaches the
    // real disk.
    errno = failError_;
    return false;
}

namespace {

// A null name is recorded as empty text, since appending a null pointer to a string is undefined.
std::string named(const char* call, const char* name) {
    return std::string(call) + " " + (name != nullptr ? name : "");
}

}  // namespace

int FaultDisk::openAt(int folder, const char* name, int flags, mode_t mode) {
    if (!proceed(named("openAt", name))) return -1;
    return system_.openAt(folder, name, flags, mode);
}

// Not recorded, so closes do not shift the numbers of the other calls.
int FaultDisk::close(int descriptor) {
    return system_.close(descriptor);
}

ssize_t FaultDisk::read(int descriptor, void* bytes, std::size_t size) {
    if (!proceed("read")) return -1;
    return system_.read(descriptor, bytes, size);
}

ssize_t FaultDisk::readAt(int descriptor, void* bytes, std::size_t size, off_t offset) {
    if (!proceed("readAt")) return -1;
    return system_.readAt(descriptor, bytes, size, offset);
}

ssize_t FaultDisk::write(int descriptor, const void* bytes, std::size_t size) {
    if (!proceed("write")) return -1;
    return system_.write(descriptor, bytes, size);
}

off_t FaultDisk::seek(int descriptor, off_t offset, int whence) {
    if (!proceed("seek")) return -1;
    return system_.seek(descriptor, offset, whence);
}

int FaultDisk::sync(int descriptor) {
    if (!proceed("sync")) return -1;
    return system_.sync(descriptor);
}

int FaultDisk::statOf(int descriptor, struct stat& status) {
    if (!proceed("statOf")) return -1;
    return system_.statOf(descriptor, status);
}

int FaultDisk::statAt(int folder, const char* name, struct stat& status, int flags) {
    if (!proceed(named("statAt", name))) return -1;
    return system_.statAt(folder, name, status, flags);
}

int FaultDisk::makeFolderAt(int folder, const char* name, mode_t mode) {
    if (!proceed(named("makeFolderAt", name))) return -1;
    return system_.makeFolderAt(folder, name, mode);
}

int FaultDisk::changeMode(int descriptor, mode_t mode) {
    if (!proceed("changeMode")) return -1;
    return system_.changeMode(descriptor, mode);
}

int FaultDisk::changeOwner(int descriptor, uid_t owner, gid_t group) {
    if (!proceed("changeOwner")) return -1;
    return system_.changeOwner(descriptor, owner, group);
}

// Recorded under the existing name, not the new link's.
int FaultDisk::linkAt(int fromFolder, const char* from, int toFolder, const char* to) {
    if (!proceed(named("linkAt", from))) return -1;
    return system_.linkAt(fromFolder, from, toFolder, to);
}

int FaultDisk::symlinkAt(const char* text, int folder, const char* name) {
    if (!proceed(named("symlinkAt", name))) return -1;
    return system_.symlinkAt(text, folder, name);
}

ssize_t FaultDisk::readLinkAt(int folder, const char* name, char* text, std::size_t size) {
    if (!proceed(named("readLinkAt", name))) return -1;
    return system_.readLinkAt(folder, name, text, size);
}

// Recorded under the new name, so a prefix hook for a rename has to give the target.
int FaultDisk::renameAt(int fromFolder, const char* from, int toFolder, const char* to) {
    if (!proceed(named("renameAt", to))) return -1;
    return system_.renameAt(fromFolder, from, toFolder, to);
}

int FaultDisk::removeAt(int folder, const char* name, int flags) {
    if (!proceed(named("removeAt", name))) return -1;
    return system_.removeAt(folder, name, flags);
}

int FaultDisk::lock(int descriptor, int operation) {
    if (!proceed("lock")) return -1;
    return system_.lock(descriptor, operation);
}

std::optional<std::vector<std::string>> FaultDisk::namesIn(int folder) {
    if (!proceed("namesIn")) return std::nullopt;
    return system_.namesIn(folder);
}

// Starts from the moment this object was made. After pauses of 200 ms and 300 ms it gives that
// moment plus 500 ms, however long the test really took.
std::chrono::steady_clock::time_point FaultDisk::now() {
    const std::lock_guard<std::mutex> held(mutex_);
    return start_ + paused_;
}

void FaultDisk::pause(std::chrono::milliseconds length) {
    const std::lock_guard<std::mutex> held(mutex_);
    paused_ += length;
}

}  // namespace cbk::testing
