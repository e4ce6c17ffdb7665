#include "support/fault_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cbk::testing {

namespace {

int errorOf(FaultPlatform::CallKind kind) {
    switch (kind) {
        case FaultPlatform::CallKind::open:
            return EACCES;
        case FaultPlatform::CallKind::write:
            return ENOSPC;
        case FaultPlatform::CallKind::lock:
            return ENOLCK;
        case FaultPlatform::CallKind::read:
        case FaultPlatform::CallKind::length:
            break;
    }
    return EIO;
}

}  // namespace

bool FaultPlatform::counts(CallKind kind, std::string path) {
    // The made-up error holds until the next counted call: from then on the system's own.
    injectedError_ = 0;
    calls_.push_back({kind, path});
    if (failKind_ && *failKind_ != kind) return false;
    if (++counted_ != failAt_) return false;
    failed_ = Call{kind, std::move(path)};
    injectedError_ = errorOf(kind);
    return true;
}

std::string FaultPlatform::reasonOf(CallKind kind) {
    return std::strerror(errorOf(kind));
}

std::string FaultPlatform::pathOf(int descriptor) const {
    const auto found = open_.find(descriptor);
    return found == open_.end() ? std::string() : found->second;
}

int FaultPlatform::opened(int descriptor, const char* path) {
    if (descriptor >= 0) {
        open_[descriptor] = path;
        mostOpen_ = std::max(mostOpen_, open_.size());
    }
    return descriptor;
}

int FaultPlatform::openForReading(const char* path) {
    if (counts(CallKind::open, path)) return -1;
    return opened(base().openForReading(path), path);
}

int FaultPlatform::openForAppending(const char* path) {
    if (counts(CallKind::open, path)) return -1;
    return opened(base().openForAppending(path), path);
}

std::int64_t FaultPlatform::readAt(int descriptor, platform::Offset offset, void* buffer,
                                   std::size_t count) {
    if (counts(CallKind::read, pathOf(descriptor))) return -1;
    return base().readAt(descriptor, offset, buffer, count);
}

std::int64_t FaultPlatform::write(int descriptor, const void* data, std::size_t count) {
    if (!counts(CallKind::write, pathOf(descriptor))) return base().write(descriptor, data, count);
    if (writeFailure == WriteFailure::nothing) return -1;
    const std::int64_t half = base().write(descriptor, data, count / 2);
    return writeFailure == WriteFailure::shortWrite ? half : -1;
}

platform::Offset FaultPlatform::fileLength(int descriptor) {
    if (counts(CallKind::length, pathOf(descriptor))) return -1;
    return base().fileLength(descriptor);
}

bool FaultPlatform::lockExclusive(int descriptor) {
    if (counts(CallKind::lock, pathOf(descriptor))) return false;
    return base().lockExclusive(descriptor);
}

void FaultPlatform::close(int descriptor) {
    // A descriptor this run does not hold may be another one's: it is left alone.
    if (open_.erase(descriptor) == 0) {
        ++closesOfUnopened_;
        return;
    }
    base().close(descriptor);
}

bool FaultPlatform::currentDirectory(platform::SystemPath& directory) {
    directory.assign(workingDirectory_);
    return true;
}

void FaultPlatform::writeConsole(std::string_view text) {
    ++consoleWrites;
    console += text;
}

}  // namespace cbk::testing
