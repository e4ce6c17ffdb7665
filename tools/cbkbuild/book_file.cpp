/*
 * Writes a callbook line by line through a buffer to a temporary file and gives it its final name
 * once complete. A successful open comes first, then the lines, then commit; a failed write or an
 * oversized book sets a flag that makes later calls fail. For the US book, commit also builds an
 * index from the written bytes. Until the book is committed, a signal that ends the build removes
 * the temporary file.
 */
#include "cbkbuild/book_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "cbkbuild/book_lines.h"
#include "cbkbuild/build_disk.h"
#include "cbkbuild/tool_support.h"
#include "cbkbuild/us_index_builder.h"

namespace cbkbuild {

namespace {

using cbk::CallbookKind;

constexpr std::size_t writeBufferSize = std::size_t(1) << 20;

// The temporary book being written, removed by a signal that ends the build: the runs need
// nothing (they have no name), but the book's temporary file has one until it is renamed.
int pendingFolder = -1;
char pendingName[256];

// Uses only calls that POSIX allows in a handler. With the default action restored, the raised
// signal ends the process, so the caller sees which signal stopped the build.
extern "C" void removePendingAndEnd(int signal) {
    if (pendingFolder >= 0) ::unlinkat(pendingFolder, pendingName, 0);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void removeOnSignals(const OutputFile& file) {
    const std::string& name = file.temporaryName();
    if (name.size() >= sizeof pendingName) return;
    // The name is copied before the descriptor is set, because a descriptor of 0 or more is what
    // makes the handler act.
    std::memcpy(pendingName, name.c_str(), name.size() + 1);
    pendingFolder = file.folderDescriptor();
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removePendingAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        // A signal the caller chose to ignore stays ignored.
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void forgetPending() {
    pendingFolder = -1;
}

}  // namespace

BookFile::BookFile(const Folder& root, CallbookKind kind, Reporter& reporter)
    : root_(root), reporter_(reporter), path_(bookPathUnder(root.path(), kind)), kind_(kind) {}

BookFile::~BookFile() {
    // This body runs before the members are destroyed, so the handler stops using the file's
    // folder descriptor first.
    forgetPending();
}

bool BookFile::open() {
    reporter_.clearLine();
    file_.emplace(reporter_, root_, bookPathUnder({}, kind_));
    if (!file_->ready()) return false;
    removeOnSignals(*file_);
    buffer_.reserve(writeBufferSize);
    return true;
}

bool BookFile::flush() {
    if (!file_->write(buffer_)) {
        failed_ = true;
        return false;
    }
    buffer_.clear();
    return true;
}

bool BookFile::put(std::string_view line) {
    if (failed_) return false;
    // The extra byte is the newline. The sum is also the file's final length, which commit relies
    // on.
    length_ += line.size() + 1;
    if (length_ > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
        reporter_.error(path_.string() +
                        ": the book would pass the 32-bit offsets the server uses");
        failed_ = true;
        return false;
    }
    // Flushes before a line that would not fit: with 1,048,570 bytes held, a 10-byte line needs
    // 1,048,581, over the 1,048,576 limit.
    if (buffer_.size() + line.size() + 1 > writeBufferSize && !flush()) return false;
    buffer_ += line;
    buffer_ += '\n';
    return true;
}

bool BookFile::commit(BookReport& report) {
    if (!file_ || failed_ || !flush()) return false;
    const int fd = file_->descriptor();
    std::string index;
    if (kind_ == CallbookKind::US) {
        // The block size depends on the whole length, known only now, which is why the book is
        // read back rather than indexed as it is written.
        UsIndexBuilder builder(length_, chooseBlockSize(std::size_t(length_)));
        std::string piece(writeBufferSize, '\0');
        for (std::uint64_t offset = 0; offset < length_;) {
            const ssize_t got = disk().readAt(fd, piece.data(), piece.size(), off_t(offset));
            // A short read only moves the offset on by what came; no bytes before the full length
            // counts as an I/O error.
            if (got <= 0) {
                reporter_.error("cannot read back the new " + path_.string() + ": " +
                                std::strerror(got < 0 ? errno : EIO));
                return false;
            }
            builder.take(std::string_view(piece.data(), std::size_t(got)));
            offset += std::uint64_t(got);
        }
        index = builder.finish();
        report.blockSize = builder.blockSize();
        report.indexEntries = builder.entryCount();
        // The server refuses an index whose blocks reach past its 32-bit offsets.
        if (std::int64_t(report.blockSize) * std::int64_t(report.indexEntries) >
            std::numeric_limits<std::int32_t>::max()) {
            reporter_.error(path_.string() +
                            ": the book is too large for the index the server can use");
            return false;
        }
    }
    if (kind_ != CallbookKind::US) {
        const bool committed = file_->commit();
        forgetPending();
        return committed;
    }
    // Both written before either is renamed, so that a full disk leaves the old pair.
    OutputFile indexFile(reporter_, root_, usIndexPathUnder({}));
    if (!indexFile.ready() || !indexFile.write(index)) return false;
    const bool committed = file_->commit();
    forgetPending();
    // The index is renamed only when the book's own commit succeeded.
    return committed && indexFile.commit();
}

}  // namespace cbkbuild
