/*
 * Answers the server's system calls when a command-line tool drives its code. One platform keeps
 * what would be printed until it is taken; the other compares each descriptor with
 * importDescriptor, serves a match from the string `appended`, and passes everything else to
 * `inner_`. Written bytes go both to standard output and into `appended`, so the length and reads
 * the run asks for later agree with what it has already written.
 */
#include "cbkcheck/check_platforms.h"

#include "cbkcheck/report.h"

namespace cbkcheck {

std::string CapturingPlatform::take() {
    // The text is copied out before clearing, so each call returns only what was captured since
    // the last.
    std::string text = oneLine(captured);
    captured.clear();
    return text;
}

int ReplyPlatform::openForAppending(const char* path) {
    importPath = path;
    return importDescriptor;
}

cbk::platform::EntryKind ReplyPlatform::descriptorKind(int descriptor) {
    // The standing-in import file is a regular one, whatever the path names.
    return descriptor == importDescriptor ? cbk::platform::EntryKind::file
                                          : inner_.descriptorKind(descriptor);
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
