#include "cbkbuild/sorted_book.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "callbook/us_index_layout.h"
#include "cbkbuild/build_disk.h"
#include "cbkbuild/tool_support.h"
#include "common/ascii.h"

namespace cbkbuild {

namespace {

using cbk::CallbookKind;

constexpr std::size_t writeBufferSize = std::size_t(1) << 20;
constexpr std::size_t usKeyLength = 6;
constexpr std::size_t numberBytes = 8;

// The temporary book being written, removed by a signal that ends the build: the runs need
// nothing (they have no name), but the book's temporary file has one until it is renamed.
int pendingFolder = -1;
char pendingName[256];

extern "C" void removePendingAndEnd(int signal) {
    if (pendingFolder >= 0) ::unlinkat(pendingFolder, pendingName, 0);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void removeOnSignals(const OutputFile& file) {
    const std::string& name = file.temporaryName();
    if (name.size() >= sizeof pendingName) return;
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

std::string megabytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

}  // namespace

std::string bookSortKey(CallbookKind kind, std::string_view line) {
    return std::string(cbk::sortKeyOf(kind, line).view());
}

bool enoughFreeSpace(const Folder& folder, std::uint64_t bytes, std::string_view what) {
    struct statvfs space {};
    // Only a question: a file system that cannot tell is no failure.
    if (::fstatvfs(folder.descriptor(), &space) != 0) return true;
    const std::uint64_t free = std::uint64_t(space.f_bavail) * space.f_frsize;
    if (free >= bytes) return true;
    reportError(folder.path().string() + " has " + megabytes(free) + " free; " + std::string(what) +
                " needs about " + megabytes(bytes) + ": nothing written");
    return false;
}

BookFile::BookFile(const Folder& root, CallbookKind kind)
    : root_(root), path_(bookPathUnder(root.path(), kind)), kind_(kind) {}

BookFile::~BookFile() {
    forgetPending();
}

bool BookFile::open() {
    file_.emplace(root_, bookPathUnder({}, kind_));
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
    length_ += line.size() + 1;
    if (length_ > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
        reportError(path_.string() + ": the book would pass the 32-bit offsets the server uses");
        failed_ = true;
        return false;
    }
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
        // The index from the book as written, read back a piece at a time: entry 0 the first
        // line's key, then for each block the key of the first line that begins strictly after
        // its start (as `usIndexBytes` makes it).
        report.blockSize = chooseBlockSize(std::size_t(length_));
        const std::uint64_t block = std::uint64_t(report.blockSize);
        std::string entries;
        const auto addEntries = [&entries](std::string key, std::size_t copies) {
            key.resize(std::size_t(cbk::largestEntrySize), ' ');
            for (std::size_t i = 0; i < copies; ++i)
                entries += key;
        };
        std::uint64_t nextBlock = block;
        std::string key;
        std::size_t copies = length_ > 0 ? 1 : 0;  // entry 0, the first line's key
        bool afterNewline = false;
        std::string piece(writeBufferSize, '\0');
        for (std::uint64_t offset = 0; offset < length_;) {
            const ssize_t got = disk().readAt(fd, piece.data(), piece.size(), off_t(offset));
            if (got <= 0) {
                reportError("cannot read back the new " + path_.string() + ": " +
                            std::strerror(got < 0 ? errno : EIO));
                return false;
            }
            const std::size_t size = std::size_t(got);
            for (std::size_t i = 0; i < size;) {
                if (afterNewline) {
                    // Each block whose start this line is the first to begin after.
                    const std::uint64_t at = offset + i;
                    std::size_t blocks = 0;
                    for (; nextBlock < at; nextBlock += block)
                        ++blocks;
                    if (blocks > 0) {
                        if (copies > 0) addEntries(key, copies);
                        key.clear();
                        copies = blocks;
                    }
                }
                if (copies > 0) {
                    const std::size_t taken = std::min(usKeyLength - key.size(), size - i);
                    key.append(piece.data() + i, taken);
                    if (key.size() == usKeyLength) {
                        addEntries(key, copies);
                        copies = 0;
                    }
                }
                const void* newline = std::memchr(piece.data() + i, '\n', size - i);
                if (newline == nullptr) {
                    afterNewline = false;
                    break;
                }
                i = std::size_t(static_cast<const char*>(newline) - piece.data()) + 1;
                afterNewline = true;
            }
            offset += std::uint64_t(got);
        }
        if (copies > 0) addEntries(key, copies);
        // An empty book still has entry 0, which the search always reads.
        if (length_ == 0) addEntries(std::string(), 1);
        std::string header(std::size_t(cbk::indexHeaderSize), ' ');
        const std::string_view label = "CALLBKC INDEX";
        header.replace(0, label.size(), label);
        const auto field = [&header](int at, std::int64_t value) {
            std::string digits = std::to_string(value);
            digits.insert(0, 8 - digits.size(), ' ');
            header.replace(std::size_t(at), 8, digits);
        };
        report.indexEntries = entries.size() / std::size_t(cbk::largestEntrySize);
        field(cbk::blockSizeField, report.blockSize);
        field(cbk::entryCountField, std::int64_t(report.indexEntries));
        field(cbk::entrySizeField, cbk::largestEntrySize);
        index = header + entries;
        if (std::int64_t(report.blockSize) * std::int64_t(report.indexEntries) >
            std::numeric_limits<std::int32_t>::max()) {
            reportError(path_.string() +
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
    OutputFile indexFile(root_, usIndexPathUnder({}));
    if (!indexFile.ready() || !indexFile.write(index)) return false;
    const bool committed = file_->commit();
    forgetPending();
    return committed && indexFile.commit();
}

SortedBook::SortedBook(const Folder& root, CallbookKind kind, std::filesystem::path file,
                       std::uint64_t inputBytes)
    : root_(root), kind_(kind), file_(std::move(file)), inputBytes_(inputBytes) {}

bool SortedBook::ready() {
    auto folder = makeFolders(root_, bookPathUnder({}, kind_).parent_path());
    if (!folder) return false;
    folder_ = std::move(*folder);
    // The runs hold the input once and the new book about as much again.
    if (!enoughFreeSpace(folder_, 2 * inputBytes_, "sorting and writing the book")) return false;
    sort_.emplace(folder_.path(), bookSortKeyLength, runBytesLimit(), folder_.descriptor());
    // Alias records are short and few in real books: smaller runs keep both sorts together
    // within the memory one would take.
    aliases_.emplace(folder_.path(), bookSortKeyLength,
                     std::max<std::size_t>(runBytesLimit() / 4, 4096), folder_.descriptor());
    return true;
}

void SortedBook::add(std::string_view line, std::size_t number) {
    ++given_;
    if (auto problem = lineProblem(kind_, line)) {
        if (errors_.tell()) reportLineError(file_, number, *problem);
        return;
    }
    // Once a line is refused nothing is written, so nothing more need be sorted.
    if (refused() || !sort_->failure().empty()) return;
    record_ = bookSortKey(kind_, line);
    appendBigEndian(record_, number);
    record_ += line;
    sort_->add(record_);
    noteAlias(line, number);
}

void SortedBook::noteAlias(std::string_view line, std::size_t number) {
    const std::size_t comma = line.find(',');
    if (line.find(',', comma + 1) != std::string_view::npos) return;  // a record, no alias
    const std::string_view target = line.substr(comma + 1);
    cbk::CallsignText upper;
    for (const char c : target)
        upper.append(cbk::toAsciiUpper(c));
    if (cbk::chooseCallbook(upper.view()) != kind_) return;
    cbk::CallsignText key;
    if (kind_ == CallbookKind::US && !cbk::makeUsKey(key, upper.view())) return;
    record_ = bookSortKey(kind_, kind_ == CallbookKind::US ? key.view() : upper.view());
    appendBigEndian(record_, number);
    record_ += target;
    aliases_->add(record_);
}

void SortedBook::tellLeadingNowhere(std::string_view aliasRecord) {
    if (!nowhere_.tell()) return;
    const auto number =
        std::size_t(readBigEndian(aliasRecord.substr(bookSortKeyLength, numberBytes)));
    reportLineError(
        file_, number,
        joined({"the alias line leads to ", aliasRecord.substr(bookSortKeyLength + numberBytes),
                ", which the book does not hold: its look-up finds no record"}));
}

bool SortedBook::sortsFailed() const {
    const std::string& failure = sort_->failure().empty() ? aliases_->failure() : sort_->failure();
    if (failure.empty()) return false;
    reportError(failure + ": nothing written");
    return true;
}

bool SortedBook::write(ProgressLine& progress) {
    errors_.printNotTold();
    if (refused()) return false;
    progress.phase("sorting");
    if (!sort_->finish() || !aliases_->finish()) {
        sortsFailed();
        return false;
    }
    BookFile book(root_, kind_);
    if (!book.open()) return false;
    BookReport report;
    report.linesGiven = given_;
    std::string keptKey;
    std::uint64_t keptNumber = 0;
    std::string_view record;
    std::string_view alias;
    bool moreAliases = aliases_->next(alias);
    bool first = true;
    progress.phase("writing");
    while (sort_->next(record)) {
        const std::string_view key = record.substr(0, bookSortKeyLength);
        // The aliases whose target sorts before this line's key lead to no line of the book.
        for (; moreAliases && alias.substr(0, bookSortKeyLength) <= key;
             moreAliases = aliases_->next(alias)) {
            if (alias.substr(0, bookSortKeyLength) < key) tellLeadingNowhere(alias);
        }
        const std::uint64_t number = readBigEndian(record.substr(bookSortKeyLength, numberBytes));
        if (!first && key == keptKey) {
            if (duplicates_.tell()) {
                reportLineError(file_, std::size_t(number),
                                "same key as line " + std::to_string(keptNumber) + ": left out");
            }
            continue;
        }
        first = false;
        keptKey.assign(key);
        keptNumber = number;
        if (!book.put(record.substr(bookSortKeyLength + numberBytes))) return false;
        ++report.linesWritten;
    }
    for (; moreAliases; moreAliases = aliases_->next(alias))
        tellLeadingNowhere(alias);
    if (sortsFailed()) return false;
    if (nowhere_.count() > aliasesLeadingNowhereShown) {
        reportError(joined({file_.string(), ": in all ", std::to_string(nowhere_.count()),
                            " alias lines lead nowhere (the first ",
                            std::to_string(aliasesLeadingNowhereShown), " are told above)"}));
    }
    if (!book.commit(report)) return false;
    progress.finish();
    duplicates_.printNotTold();
    std::printf("cbkbuild: %zu records read, %zu written to %s, %zu duplicates left out\n",
                report.linesGiven, report.linesWritten,
                bookPathUnder(root_.path(), kind_).string().c_str(), duplicates_.count());
    if (kind_ == CallbookKind::US) {
        std::printf("cbkbuild: index %s: %zu entries, block size %d\n",
                    usIndexPathUnder(root_.path()).string().c_str(), report.indexEntries,
                    int(report.blockSize));
    }
    return true;
}

}  // namespace cbkbuild
