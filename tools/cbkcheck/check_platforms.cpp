#include "cbkcheck/check_platforms.h"

#include "cbkcheck/report.h"

#include <cerrno>

namespace cbkcheck {

std::string CapturingPlatform::take() {
    // The text is copied out before clearing, so each call returns only what was captured since
    // the last.
    std::string text = oneLine(captured);
    captured.clear();
    return text;
}

int ReplyPlatform::refuse(int error) {
    refusal_ = error != 0 ? error : EACCES;
    return -1;
}

int ReplyPlatform::openForAppending(const char* path) {
    importPath = path;
    // The run's open without its effect: a file there must be one the run may read and write,
    // and where there is none, its folder must let the run create it.
    importKind_ = inner_.entryKind(path);
    if (importKind_ == cbk::platform::EntryKind::directory) return refuse(EISDIR);
    // A link that leads nowhere: the run makes no file through it.
    if (importKind_ == cbk::platform::EntryKind::missing && inner_.namesEntry(path))
        return refuse(ENOENT);
    if (importKind_ == cbk::platform::EntryKind::missing) {
        const std::size_t slash = importPath.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : importPath.substr(0, slash);
        if (!inner_.isWritable(folder.c_str())) return refuse(inner_.lastError());
        importKind_ = cbk::platform::EntryKind::file;
        return importDescriptor;
    }
    if (!inner_.isWritable(path)) return refuse(inner_.lastError());
    if (importKind_ == cbk::platform::EntryKind::file) {
        const int descriptor = inner_.openForReading(path);
        if (descriptor < 0) return refuse(inner_.lastError());
        inner_.close(descriptor);
    }
    return importDescriptor;
}

cbk::platform::EntryKind ReplyPlatform::descriptorKind(int descriptor) {
    return descriptor == importDescriptor ? importKind_ : inner_.descriptorKind(descriptor);
}

int ReplyPlatform::lastError() {
    if (refusal_ != 0) return refusal_;
    return lockFileError_ != 0 ? lockFileError_ : inner_.lastError();
}

bool ReplyPlatform::removeFile(const char* path) {
    lockFileError_ = 0;
    removed_.insert(path);
    return true;
}

bool ReplyPlatform::tryLockExclusive(int descriptor) {
    lockFileError_ = 0;
    return descriptor == importDescriptor || inner_.tryLockExclusive(descriptor);
}

// Where the run would make the lock file, nothing is made; where one stands, the run meets it.
bool ReplyPlatform::createWithContent(const char* path, std::string_view) {
    lockFileError_ = 0;
    if (removed_.count(path) == 0 && inner_.namesEntry(path)) {
        lockFileError_ = EEXIST;
        return false;
    }
    return true;
}

// The import file, which the run may be about to make, is the file it opened.
bool ReplyPlatform::statusAt(const char* path, cbk::platform::FileStatus& status) {
    lockFileError_ = 0;
    if (removed_.count(path) != 0) {
        lockFileError_ = ENOENT;
        return false;
    }
    if (path == importPath) {
        status = {0, 0, 1, 0};
        return true;
    }
    return inner_.statusAt(path, status);
}

bool ReplyPlatform::statusOf(int descriptor, cbk::platform::FileStatus& status) {
    if (descriptor != importDescriptor) return inner_.statusOf(descriptor, status);
    status = {0, 0, 1, 0};
    return true;
}

bool ReplyPlatform::namesEntry(const char* path) {
    lockFileError_ = 0;
    return removed_.count(path) == 0 && inner_.namesEntry(path);
}

std::int64_t ReplyPlatform::readAt(int descriptor, cbk::platform::Offset offset, void* buffer,
                                   std::size_t count) {
    if (descriptor != importDescriptor) return inner_.readAt(descriptor, offset, buffer, count);
    if (offset < 0) return -1;
    // An offset at or past the end reads as end of file. The test also keeps string::copy from
    // throwing on a position beyond the size. With 10 bytes held, a read of 4 at offset 8 returns
    // 2.
    if (std::size_t(offset) >= appended.size()) return 0;
    return std::int64_t(appended.copy(static_cast<char*>(buffer), count, std::size_t(offset)));
}

std::int64_t ReplyPlatform::write(int descriptor, const void* data, std::size_t count) {
    if (descriptor != importDescriptor) return inner_.write(descriptor, data, count);
    const std::string_view bytes(static_cast<const char*>(data), count);
    // This calls the inner platform's writeConsole because the override in this class would send
    // the reply to standard error.
    inner_.writeConsole(bytes);
    appended.append(bytes);
    return std::int64_t(count);
}

cbk::platform::Offset ReplyPlatform::fileLength(int descriptor) {
    return descriptor == importDescriptor ? cbk::platform::Offset(appended.size())
                                          : inner_.fileLength(descriptor);
}

bool ReplyPlatform::lockExclusive(int descriptor) {
    return descriptor == importDescriptor || inner_.lockExclusive(descriptor);
}

bool ReplyPlatform::unlock(int descriptor) {
    return descriptor == importDescriptor || inner_.unlock(descriptor);
}

bool ReplyPlatform::truncate(int descriptor, cbk::platform::Offset length) {
    // A write to standard output cannot be taken back; the standing-in write never fails.
    return descriptor == importDescriptor || inner_.truncate(descriptor, length);
}

void ReplyPlatform::close(int descriptor) {
    if (descriptor != importDescriptor) inner_.close(descriptor);
}

}  // namespace cbkcheck
