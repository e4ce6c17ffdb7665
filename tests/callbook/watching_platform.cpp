/*
 * Passes opens, reads and closes on to the base platform while a map keeps the path of each open
 * descriptor. Opening fills the map, closing empties it, and a read looks its path up there to
 * decide whether it is one that has to fail.
 */
#include "callbook/watching_platform.h"

namespace cbk::testing::books {

std::string WatchingPlatform::openPaths() const {
    std::string paths;
    for (const auto& [descriptor, path] : open_) {
        if (!paths.empty()) paths += ' ';
        paths += path;
    }
    return paths;
}

int WatchingPlatform::openForReading(const char* path) {
    const int descriptor = base().openForReading(path);
    if (descriptor < 0) return descriptor;
    ++opens;
    open_[descriptor] = path;
    if (open_.size() > mostOpenAtOnce) mostOpenAtOnce = open_.size();
    return descriptor;
}

std::int64_t WatchingPlatform::readAt(int descriptor, platform::Offset offset, void* buffer,
                                      std::size_t count) {
    const auto file = open_.find(descriptor);
    // With readsLeft_ at 2, two matching reads are served and the third and later ones return -1.
    if (!failingPath_.empty() && file != open_.end() &&
        file->second.find(failingPath_) != std::string::npos) {
        if (readsLeft_ == 0) {
            failedARead_ = true;
            return -1;
        }
        --readsLeft_;
    }
    return base().readAt(descriptor, offset, buffer, count);
}

void WatchingPlatform::close(int descriptor) {
    // A descriptor that is not in the map is counted but not passed on to the base platform.
    if (open_.erase(descriptor) == 0) {
        ++closesOfUnopened;
        return;
    }
    ++closes;
    base().close(descriptor);
}

}  // namespace cbk::testing::books
