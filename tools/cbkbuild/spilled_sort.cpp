/*
 * Sorts records by the bytes of their key, which come first in each, within a limit on memory.
 * `add` gathers records in an arena with an index; when that is full, `spillRun` hands both to a
 * thread that sorts them and writes them to a nameless file, a run. `finish` ends the adding and
 * either sorts what is in memory or brings the runs down to a number that can be merged at once;
 * `next` then gives the records in order. Records with equal keys come out in the order they were
 * added, and each stage keeps to that.
 */
#include "cbkbuild/spilled_sort.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cbkbuild/build_disk.h"
#include "cbkbuild/output_file.h"

namespace cbkbuild {

namespace {

constexpr std::size_t defaultRunBytes = std::size_t(32) << 20;
constexpr std::size_t smallestRunBytes = 4096;
// Runs merged at once; more are first merged in groups of this many.
constexpr std::size_t mostRunsMerged = 32;
// The size of the `std::uint32_t` length that `Run::put` writes before each record.
constexpr std::size_t lengthBytes = 4;
constexpr std::size_t largestRunBuffer = std::size_t(1) << 20;
// A buffer must hold at least one whole record with its length: `put` does not check again after a
// flush, and `advance` could never complete a longer one.
constexpr std::size_t smallestRunBuffer = 2 * (longestSortRecord + lengthBytes);

std::size_t runBufferSize(std::size_t runBytes) {
    // The default of 32 MB gives 1 MB for each run, so the buffers of a full merge together take
    // about what one limit allows.
    return std::clamp(runBytes / mostRunsMerged, smallestRunBuffer, largestRunBuffer);
}

// A file with no name in the folder (`folder` is its path, or "." of its descriptor): made
// without one where the file system can, else named and unlinked at once with signals held,
// so that no end of the program leaves it behind.
int nameless(int descriptor, const std::filesystem::path& folder) {
    const char* at = descriptor == AT_FDCWD ? folder.c_str() : ".";
#ifdef O_TMPFILE
    const int fd = disk().openAt(descriptor, at, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Any failure here, such as a file system that knows no nameless files, leads on to the named
    // way below.
    if (fd >= 0) return fd;
#endif
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    int made = -1;
    // Only a name already in use is worth another try; any other error ends the loop.
    for (int tries = 0; tries < 100 && made < 0; ++tries) {
        const std::string name = descriptor == AT_FDCWD
                                     ? (folder / temporaryNameFor(".cbkbuild-run")).string()
                                     : temporaryNameFor(".cbkbuild-run");
        made = disk().openAt(descriptor, name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made >= 0) {
            // The open descriptor keeps the file usable without its name, and its space is given
            // back when that is closed.
            disk().removeAt(descriptor, name.c_str(), 0);
        } else if (errno != EEXIST) {
            break;
        }
    }
    // Kept over the call that restores the signals, since the callers put `errno` in their
    // reports.
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return made;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    // One write may take fewer bytes than asked, so the rest is offered again; an interrupted one
    // is simply repeated.
    while (size > 0) {
        const ssize_t wrote = disk().write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += wrote;
        size -= std::size_t(wrote);
    }
    return true;
}

}  // namespace

std::size_t runBytesLimit() {
    if (const char* text = std::getenv("CBKBUILD_RUN_BYTES")) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 10);
        // Only a text that is a number to its end counts: "8192" is taken, "100" is raised to
        // 4096, and "8k" leaves the default.
        if (end != text && *end == '\0')
            return std::max<std::size_t>(smallestRunBytes, std::size_t(value));
    }
    return defaultRunBytes;
}

void appendBigEndian(std::string& record, std::uint64_t value) {
    char bytes[8];
    // Filled from the last byte back, so that comparing bytes orders the numbers: 258 ends in 01
    // 02 and sorts after 255, which ends in 00 ff.
    for (int i = 7; i >= 0; --i) {
        bytes[i] = char(value & 0xff);
        value >>= 8;
    }
    record.append(bytes, sizeof bytes);
}

// Fewer than eight bytes give a smaller number, not one padded at the right: 01 02 gives 258.
std::uint64_t readBigEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8 && i < bytes.size(); ++i)
        value = (value << 8) | std::uint8_t(bytes[i]);
    return value;
}

// One spilled run: written once, then read back from its start.
struct SpilledSort::Run {
    int fd = -1;
    std::string buffer;
    // While the run is written, the bytes before `end` wait to be flushed; while it is read, those
    // from `at` to `end` are still to be given out.
    std::size_t at = 0;
    std::size_t end = 0;
    bool ended = false;
    bool failed = false;
    // Points into `buffer`, so it holds only until the next `advance`.
    std::string_view current;

    ~Run() {
        if (fd >= 0) disk().close(fd);
    }

    bool put(std::string_view record) {
        if (end + lengthBytes + record.size() > buffer.size() && !flush()) return false;
        const auto length = std::uint32_t(record.size());
        std::memcpy(buffer.data() + end, &length, lengthBytes);
        std::memcpy(buffer.data() + end + lengthBytes, record.data(), record.size());
        end += lengthBytes + record.size();
        return true;
    }

    bool flush() {
        if (!writeAll(fd, buffer.data(), end)) return false;
        end = 0;
        return true;
    }

    bool rewind() {
        // A run that was flushed after its last record has `end` at 0, so this flush writes
        // nothing.
        if (!flush() || disk().seek(fd, 0, SEEK_SET) != 0) return false;
        at = end = 0;
        return true;
    }

    // The next record into `current`; false at the end or on a read error (`failed`).
    bool advance() {
        for (;;) {
            if (end - at >= lengthBytes) {
                std::uint32_t length;
                std::memcpy(&length, buffer.data() + at, lengthBytes);
                // The length may be complete while the record is not; then nothing is taken and
                // more is read.
                if (end - at >= lengthBytes + length) {
                    current = std::string_view(buffer.data() + at + lengthBytes, length);
                    at += lengthBytes + length;
                    return true;
                }
            }
            if (ended) return false;
            // The start of an incomplete record moves to the front, which leaves the rest of the
            // buffer free for reading.
            std::memmove(buffer.data(), buffer.data() + at, end - at);
            end -= at;
            at = 0;
            const ssize_t got = disk().read(fd, buffer.data() + end, buffer.size() - end);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ended = true;
                // Bytes left over at the end of the file are part of a record, so the run was cut
                // short: that is a failure and not an end.
                failed = got < 0 || end != 0;
                if (failed) return false;
                continue;
            }
            end += std::size_t(got);
        }
    }
};

SpilledSort::SpilledSort(std::filesystem::path folder, std::size_t keyLength, std::size_t runBytes,
                         int folderDescriptor)
    : folder_(std::move(folder)),
      folderDescriptor_(folderDescriptor),
      keyLength_(keyLength),
      runBytes_(runBytes) {}

SpilledSort::~SpilledSort() {
    // The thread works on this object's members, and destroying a `std::thread` that was not
    // joined ends the program.
    if (spiller_.joinable()) spiller_.join();
}

std::string SpilledSort::describe(const std::string& what, int error) const {
    std::string text = what + " in " + folder_.string() + ": " + std::strerror(error);
    if (error == ENOSPC) text += " (sorting needs free space near the input's size)";
    return text;
}

bool SpilledSort::fail(const std::string& what, int error) {
    return failure_.fail(describe(what, error));
}

bool SpilledSort::entryBefore(const std::string& arena, const Entry& a, const Entry& b) const {
    // The first eight key bytes, held as one number, often settle the order without touching the
    // arena. Only on a tie are the remaining key bytes compared.
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (keyLength_ > 8) {
        const int order =
            std::memcmp(arena.data() + a.offset + 8, arena.data() + b.offset + 8, keyLength_ - 8);
        if (order != 0) return order < 0;
    }
    // A lower offset was added earlier. `std::sort` does not keep the order of equal elements by
    // itself, so this tie-break does.
    return a.offset < b.offset;
}

bool SpilledSort::add(std::string_view record) {
    if (failure_.failed()) return false;
    // A shorter record would have key bytes missing when compared, and a longer one might not fit
    // a run's buffer.
    if (record.size() < keyLength_ || record.size() > longestSortRecord)
        return failure_.fail("a record of " + std::to_string(record.size()) +
                             " bytes cannot be sorted");
    ++records_;
    // Two runs are held at once: the one filled and the one written.
    const std::size_t runLimit = runBytes_ / 2;
    // The index counts towards the limit too, as many short records can take more room there than
    // in the arena. The first record is taken whatever its size, so no empty run is spilled.
    const std::size_t taken = arena_.size() + (entries_.size() + 1) * sizeof(Entry);
    if (!entries_.empty() && taken + record.size() > runLimit && !spillRun()) return false;
    // Grown as needed, never past the run's size: a small input takes little memory.
    if (arena_.size() + record.size() > arena_.capacity()) {
        // Starts at 64 KB and doubles from there until it meets the run's limit.
        arena_.reserve(std::min(runLimit, std::max({std::size_t(1) << 16, 2 * arena_.capacity(),
                                                    arena_.size() + record.size()})));
    }
    Entry entry{readBigEndian(record.substr(0, std::min<std::size_t>(keyLength_, 8))),
                std::uint32_t(arena_.size()), std::uint32_t(record.size())};
    // Moves a short key to the top of the prefix: the two bytes 01 02 are shifted by 48 bits.
    if (keyLength_ < 8) entry.prefix <<= 8 * (8 - keyLength_);
    entries_.push_back(entry);
    arena_.append(record);
    return true;
}

void SpilledSort::sortEntries(const std::string& arena, std::vector<Entry>& entries) const {
    std::sort(entries.begin(), entries.end(),
              [&](const Entry& a, const Entry& b) { return entryBefore(arena, a, b); });
}

// Failures go to `failure` and not to `failure_`, because this may run on the thread while the
// caller is reading `failure_`.
bool SpilledSort::writeRun(const std::string& arena, std::vector<Entry>& entries,
                           BuildFailure& failure) {
    sortEntries(arena, entries);
    auto run = std::make_unique<Run>();
    run->fd = nameless(folderDescriptor_, folder_);
    if (run->fd < 0)
        return failure.fail(describe("cannot make a temporary file for sorting", errno));
    run->buffer.resize(runBufferSize(runBytes_));
    for (const Entry& entry : entries) {
        if (!run->put(std::string_view(arena).substr(entry.offset, entry.length)))
            return failure.fail(describe("cannot write a temporary file for sorting", errno));
    }
    if (!run->flush())
        return failure.fail(describe("cannot write a temporary file for sorting", errno));
    // A run waiting to be merged keeps only its open file; the buffer is made again when it is
    // read.
    run->buffer.clear();
    run->buffer.shrink_to_fit();
    // The place in `runs_` records which run is older, and the merges settle equal keys by it.
    runs_.push_back(std::move(run));
    ++runsSpilled_;
    return true;
}

bool SpilledSort::awaitSpill() {
    // After the join nothing else uses the spill buffers, `runs_` or `spillFailure_`, so the
    // caller may touch them again.
    if (spiller_.joinable()) spiller_.join();
    return !failure_.take(spillFailure_);
}

bool SpilledSort::spillRun() {
    if (!awaitSpill()) return false;
    // The buffers of the run before come back here and are emptied, so their memory serves the
    // next run.
    std::swap(arena_, spillArena_);
    std::swap(entries_, spillEntries_);
    arena_.clear();
    entries_.clear();
    // A failure in the thread is not seen at once, but at the next `awaitSpill`: on a later spill
    // or in `finish`.
    spiller_ = std::thread([this] { writeRun(spillArena_, spillEntries_, spillFailure_); });
    return true;
}

namespace {

// Whether run `a`'s record comes before run `b`'s: by key, then the earlier run.
struct RunOrder {
    const std::vector<std::unique_ptr<SpilledSort::Run>>* runs;
    std::size_t keyLength;
    // For the heap: true when `a` comes after `b`, so that the first is on top.
    bool operator()(std::size_t a, std::size_t b) const {
        const int order =
            std::memcmp((*runs)[a]->current.data(), (*runs)[b]->current.data(), keyLength);
        if (order != 0) return order > 0;
        // With equal keys in runs 0 and 2, run 2 counts as coming after, so run 0 is taken first.
        return a > b;
    }
};

}  // namespace

bool SpilledSort::mergeDown() {
    // Each round replaces 32 runs by one: 100 runs become 69, then 38, then 7.
    while (runs_.size() > mostRunsMerged) {
        std::vector<std::unique_ptr<Run>> group;
        // Always the oldest runs, next to each other, so that the merged one can stand in their
        // place without upsetting the order of equal keys. Their files are closed when `group`
        // goes at the end of the round.
        for (std::size_t i = 0; i < mostRunsMerged; ++i)
            group.push_back(std::move(runs_[i]));
        runs_.erase(runs_.begin(), runs_.begin() + std::ptrdiff_t(mostRunsMerged));
        auto merged = std::make_unique<Run>();
        merged->fd = nameless(folderDescriptor_, folder_);
        if (merged->fd < 0) return fail("cannot make a temporary file for sorting", errno);
        merged->buffer.resize(runBufferSize(runBytes_));
        std::vector<std::size_t> heap;
        const RunOrder order{&group, keyLength_};
        for (std::size_t i = 0; i < group.size(); ++i) {
            // Needed before `advance`, since the buffer was given up after writing, and a read
            // into an empty one would look like the end of the run.
            group[i]->buffer.resize(runBufferSize(runBytes_));
            if (!group[i]->rewind()) return fail("cannot read a temporary file for sorting", errno);
            if (group[i]->advance()) heap.push_back(i);
            if (group[i]->failed) return fail("cannot read a temporary file for sorting", errno);
        }
        std::make_heap(heap.begin(), heap.end(), order);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), order);
            Run& run = *group[heap.back()];
            // Copied before `advance`, which may overwrite the bytes `current` points to.
            if (!merged->put(run.current))
                return fail("cannot write a temporary file for sorting", errno);
            if (run.advance()) {
                // `pop_heap` left this run's index at the back, so with its new record in place it
                // only has to be pushed again.
                std::push_heap(heap.begin(), heap.end(), order);
            } else {
                if (run.failed) return fail("cannot read a temporary file for sorting", errno);
                heap.pop_back();
            }
        }
        if (!merged->flush()) return fail("cannot write a temporary file for sorting", errno);
        merged->buffer.clear();
        merged->buffer.shrink_to_fit();
        // The merged run holds the earliest records, so it goes first.
        runs_.insert(runs_.begin(), std::move(merged));
    }
    return true;
}

bool SpilledSort::finish() {
    if (finished_) return !failure_.failed();
    finished_ = true;
    if (!awaitSpill() || failure_.failed()) return false;
    std::string().swap(spillArena_);
    std::vector<Entry>().swap(spillEntries_);
    // Nothing was spilled, so the whole input is sorted in memory and no file is made.
    if (runs_.empty()) {
        sortEntries(arena_, entries_);
        return true;
    }
    // The last records are written on this thread, with none running beside it. A failure lands in
    // `spillFailure_`, and `awaitSpill` moves it to `failure_`.
    if (!entries_.empty() && !writeRun(arena_, entries_, spillFailure_)) return awaitSpill();
    std::string().swap(arena_);
    std::vector<Entry>().swap(entries_);
    merging_ = true;
    return mergeDown();
}

bool SpilledSort::next(std::string_view& record) {
    if (!finished_ && !finish()) return false;
    if (failure_.failed()) return false;
    if (!merging_) {
        if (at_ == entries_.size()) return false;
        const Entry& entry = entries_[at_++];
        record = std::string_view(arena_).substr(entry.offset, entry.length);
        return true;
    }
    const RunOrder order{&runs_, keyLength_};
    if (!started_) {
        started_ = true;
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            runs_[i]->buffer.resize(runBufferSize(runBytes_));
            if (!runs_[i]->rewind()) return fail("cannot read a temporary file for sorting", errno);
            if (runs_[i]->advance()) heap_.push_back(i);
            if (runs_[i]->failed) return fail("cannot read a temporary file for sorting", errno);
        }
        std::make_heap(heap_.begin(), heap_.end(), order);
    } else if (lastTaken_ != SIZE_MAX) {
        // The run that gave the last record moves on only now, because the caller's view pointed
        // into its buffer until this call.
        Run& run = *runs_[lastTaken_];
        if (run.advance()) {
            heap_.push_back(lastTaken_);
            std::push_heap(heap_.begin(), heap_.end(), order);
        } else if (run.failed) {
            return fail("cannot read a temporary file for sorting", errno);
        }
        // No run is waiting to move on, so calls made after the end find the heap empty and return
        // false again.
        lastTaken_ = SIZE_MAX;
    }
    if (heap_.empty()) return false;
    std::pop_heap(heap_.begin(), heap_.end(), order);
    lastTaken_ = heap_.back();
    heap_.pop_back();
    record = runs_[lastTaken_]->current;
    return true;
}

}  // namespace cbkbuild
