#include "callbook/record_scan.h"

#include "callbook/line_reader.h"
#include "common/string_helpers.h"

namespace cbk {

namespace {

constexpr std::size_t aliasTargetLength = 6;

// Reads the next line for the scan. False when there is none; the key then sorts after every
// line when the book's data ended there, and the answer is nothing when a read failed, a zero
// byte came before the LF or 512 characters held no LF.
bool readScanLine(BookLine& read, Book& book, bool& pastTheLastLine) {
    const LineStatus status = readLine(read, book.file).status;
    pastTheLastLine = status == LineStatus::dataEnded;
    return status == LineStatus::line;
}

ScanEnd answerNotFound(LookupContext& context, CallsignText& key, CallbookAnswer& answer) {
    if (context.trace) context.trace->scanEnds(ScanEnd::notFound, {});
    squeezeCallsign(key);
    answer.kind = AnswerKind::notFound;
    answer.shownKey.assign(key.view());
    return ScanEnd::notFound;
}

// The lines ran out before one settled the look-up: past the book's last line the key is not
// found; otherwise nothing is answered.
ScanEnd linesRanOut(LookupContext& context, CallsignText& key, bool pastTheLastLine,
                    CallbookAnswer& answer) {
    if (pastTheLastLine) return answerNotFound(context, key, answer);
    if (context.trace) context.trace->scanEnds(ScanEnd::linesRanOut, {});
    answer.kind = AnswerKind::nothing;
    return ScanEnd::linesRanOut;
}

}  // namespace

bool aliasTarget(std::string_view line, CallsignText& target) {
    const std::string_view beforeNewline = line.substr(0, line.find('\n'));
    const std::size_t comma = beforeNewline.find(',');
    if (comma == std::string_view::npos) return false;
    if (beforeNewline.find(',', comma + 1) != std::string_view::npos) return false;
    target.assign(beforeNewline.substr(comma + 1, aliasTargetLength));
    return true;
}

ScanEnd scanBook(LookupContext& context, CallbookKind kind, CallsignText& key,
                 const SearchWindow& window, Book& book, CallbookAnswer& answer,
                 CallsignText& target) {
    seekText(book.file, window.low);
    BookLine read;
    bool pastTheLastLine = false;
    if (!readScanLine(read, book, pastTheLastLine))
        return linesRanOut(context, key, pastTheLastLine, answer);
    std::string_view line = read.view();
    std::size_t consumed = read.length;  // characters of the read up to the end of `line`
    // Each line moves the position forward, so the walk ends at the end of the data.
    for (;;) {
        const int order = compareKey(kind, key.view(), line);
        if (context.trace) context.trace->scanLine(line, order);
        if (order < 0) return answerNotFound(context, key, answer);
        if (order == 0) break;
        // The next line comes from the same read when it delivered all of it at the book's own
        // offsets; otherwise from a read of its own.
        if (read.exactOffsets && wholeLineAt(read, consumed, line)) {
            consumed += line.size();
            continue;
        }
        seekText(book.file, read.start + platform::Offset(consumed));
        if (!readScanLine(read, book, pastTheLastLine))
            return linesRanOut(context, key, pastTheLastLine, answer);
        line = read.view();
        consumed = read.length;
    }
    if (aliasTarget(line, target)) return ScanEnd::alias;
    if (context.trace) context.trace->scanEnds(ScanEnd::record, {});
    answer.kind = AnswerKind::record;
    answer.record.assign(line);
    return ScanEnd::record;
}

}  // namespace cbk
