#include "callbook/bisection.h"

#include <limits>

#include "callbook/line_reader.h"
#include "callbook/us_index.h"
#include "platform/console.h"

namespace cbk {

namespace {

// One window's set-up or narrowing: the window, its book, and whether a read failed (the
// run's end then says how).
struct Bisection {
    SearchWindow& window;
    Book& book;
    RunEnd& runEnd;
    bool failed = false;
};

// A read that found no line end: the read of the system failed, or a zero byte came first.
void failBookRead(Bisection& bisection) {
    Book& book = bisection.book;
    platform::Platform& platform = *book.file.platform;
    bisection.failed = true;
    diagnosticEnd(bisection.runEnd, {"cannot read callbook ", book.path.view()},
                  book.file.failed ? platform::systemReason(platform)
                                   : "a zero byte comes before the end of a line");
}

// The book's length, held within the 32-bit offsets; -1 when it cannot be had.
std::int32_t bookLength(Bisection& bisection) {
    Book& book = bisection.book;
    if (book.length < 0) book.length = textFileLength(book.file);
    const platform::Offset length = book.length;
    if (length < 0) {
        bisection.failed = true;
        diagnosticEnd(bisection.runEnd, {"cannot read the length of callbook ", book.path.view()},
                      platform::systemReason(*book.file.platform));
        return -1;
    }
    constexpr platform::Offset largest = furthestBookOffset;
    return std::int32_t(length < largest ? length : largest);
}

// Where the search for `offset` begins in the probe reads' hash table; it goes on through the
// places after it.
std::size_t probeHome(std::int32_t offset) {
    return (std::uint32_t(offset) * 2654435761u) % probeTableSize;
}

// The run's kept read at `offset`, or null.
const ProbeSlot* keptProbe(const Book& book, std::int32_t offset) {
    const ProbeReads& probes = book.probes;
    for (std::size_t at = probeHome(offset); probes.table[at] != 0;
         at = (at + 1) % probeTableSize) {
        const ProbeSlot& slot = probes.slot(probes.table[at] - 1u);
        if (slot.offset == offset) return &slot;
    }
    return nullptr;
}

void keepProbe(Book& book, std::int32_t offset, const LineRead& read, const BookLine& line) {
    ProbeReads& probes = book.probes;
    if (probes.used == probeSlots) return;
    std::size_t at = probeHome(offset);
    while (probes.table[at] != 0)
        at = (at + 1) % probeTableSize;
    ProbeSlot& slot = probes.take();
    probes.table[at] = std::uint16_t(probes.used);
    slot.offset = offset;
    slot.read = read;
    copyBookLine(slot.line, line);
}

// Reads from `offset` to the next line end. Returns its offset, or -1 when there is none or
// the read failed (the window then failed). The book is left as after the read: just after the
// line end when there is one. A read that the run has kept from an earlier look-up is taken as
// it came then, since the book does not change; the reads of the first halvings are kept.
std::int32_t nextLineStart(Bisection& bisection, std::int32_t offset, BookLine& line,
                           int depth = 0) {
    Book& book = bisection.book;
    if (const ProbeSlot* kept = keptProbe(book, offset)) {
        copyBookLine(line, kept->line);
        seekText(book.file, kept->read.isLine() ? kept->read.next : offset);
        return kept->read.isLine() ? kept->read.next : -1;
    }
    seekText(book.file, offset);
    const LineRead read = readLine(line, book.file);
    if (read.status == LineStatus::failed) {
        failBookRead(bisection);
        return -1;
    }
    if (depth < keptProbeDepth) keepProbe(book, offset, read, line);
    return read.isLine() ? read.next : -1;
}

void findProbe(Bisection& bisection) {
    SearchWindow& window = bisection.window;
    const std::int32_t found =
        nextLineStart(bisection, window.low + window.span / 2, window.probeRead, window.depth++);
    if (found < 0 || found >= window.high) {
        window.stopped = true;
        return;
    }
    window.probe = found;
}

// Once the window and a read past its end fit what a text file reads ahead, one read takes
// them all: the rest of the bisection and the scan read nothing more.
constexpr std::int32_t readAheadWidth =
    std::int32_t(platform::TextFile::readAheadSize) - std::int32_t(bookLineLimit);

void readWindowAhead(SearchWindow& window, Book& book) {
    if (window.readAhead || window.span >= readAheadWidth) return;
    prefetchText(book.file, window.low);
    window.readAhead = true;
}

void afterMove(Bisection& bisection) {
    SearchWindow& window = bisection.window;
    window.span = window.high - window.low;
    readWindowAhead(window, bisection.book);
    if (window.span < narrowWindowWidth) {
        seekText(bisection.book.file, window.low);
        return;
    }
    findProbe(bisection);
}

// The offset after a line does not count the CR dropped before its LF, so in a CR LF book a
// probe lands on that LF and its line is the LF alone, which sorts below every key. The line
// that follows it, already delivered by the same read, is compared instead; when none does,
// nothing at or after the probe sorts below the key.
bool keyIsAtOrBeforeProbe(CallbookKind kind, std::string_view key, const BookLine& line) {
    std::string_view compared = line.view();
    if (compared == "\n") {
        compared = line.following();
        if (compared.empty()) return true;
    }
    return compareKey(kind, key, compared) <= 0;
}

void moveHighToProbe(Bisection& bisection) {
    bisection.window.high = bisection.window.probe;
    afterMove(bisection);
}

void moveLowToProbe(Bisection& bisection) {
    bisection.window.low = bisection.window.probe;
    afterMove(bisection);
}

WindowResult resultOf(const Bisection& bisection) {
    return bisection.failed ? WindowResult::failed : WindowResult::ready;
}

}  // namespace

WindowResult setUpWindow(LookupContext& context, CallbookKind kind, std::string_view key,
                         SearchWindow& window, Book& book) {
    window = SearchWindow{};
    Bisection bisection{window, book, context.runEnd};
    std::int32_t blockSize = 0;
    if (kind == CallbookKind::US) {
        UsIndexHeader header;
        window.low = searchUsIndex(context, key, header);
        if (window.low < 0) return WindowResult::failed;
        blockSize = header.blockSize;
    }
    const std::int32_t length = bookLength(bisection);
    if (length < 0) return WindowResult::failed;
    if (window.low != 0) {
        // The line in which the block begins is passed over, even one that begins right there.
        if (window.low >= length) return WindowResult::nothing;
        BookLine line;
        window.low = nextLineStart(bisection, window.low, line);
        if (bisection.failed) return WindowResult::failed;
        if (window.low < 0) return WindowResult::nothing;
    }
    window.high = length;
    if (kind == CallbookKind::US) {
        const std::int64_t blockEnd = std::int64_t(window.low) + blockSize;
        if (blockEnd < length) window.high = std::int32_t(blockEnd);
    }
    window.span = window.high - window.low;
    readWindowAhead(window, book);
    if (window.span < narrowWindowWidth) {
        // This probe is never compared; the read only has to succeed.
        BookLine line;
        nextLineStart(bisection, window.high, line);
        return resultOf(bisection);
    }
    findProbe(bisection);
    return resultOf(bisection);
}

WindowResult narrowWindow(LookupContext& context, CallbookKind kind, std::string_view key,
                          SearchWindow& window, Book& book) {
    Bisection bisection{window, book, context.runEnd};
    // A failed read of a probe stops the window too.
    while (window.span >= narrowWindowWidth && !window.stopped && !bisection.failed) {
        std::string_view held;
        bool atOrBefore = false;
        BookLine line;
        if (wholeLineAfter(window.probeRead, held) && held != "\n") {
            atOrBefore = compareKey(kind, key, held) <= 0;
        } else {
            if (!readLine(line, book.file).isLine()) return WindowResult::nothing;
            atOrBefore = keyIsAtOrBeforeProbe(kind, key, line);
            held = line.view();
        }
        if (context.trace) context.trace->bisectionStep(window, held, atOrBefore);
        if (atOrBefore) {
            moveHighToProbe(bisection);
        } else {
            moveLowToProbe(bisection);
        }
    }
    return resultOf(bisection);
}

}  // namespace cbk
