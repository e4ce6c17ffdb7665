#include "callbook/record_scan.h"

#include "callbook/line_reader.h"
#include "callbook/lookup.h"
#include "callbook/lookup_trace.h"
#include "callbook/record_format.h"
#include "common/string_helpers.h"
#include "settings/text_numbers.h"

namespace cbk {

namespace {

constexpr std::size_t aliasTargetLength = 6;

// True when `line` holds exactly one comma before its newline: `target` is then the text
// after the comma, at most six characters (a newline among them stays).
bool aliasTarget(std::string_view line, CallsignText& target) {
    const std::size_t end = line.find('\n');
    const std::string_view beforeNewline = line.substr(0, end);
    const std::size_t comma = beforeNewline.find(',');
    if (comma == std::string_view::npos) return false;
    if (beforeNewline.find(',', comma + 1) != std::string_view::npos) return false;
    target.assign(line.substr(comma + 1, aliasTargetLength));
    return true;
}

FoundRecord followAlias(LookupContext& context, ReplyText& resultText, CallsignText& target,
                        int aliasDepth) {
    // A chain that goes on past the limit, a cycle included, ends silently.
    if (aliasDepth >= maxAliasDepth) {
        if (context.trace) context.trace->scanEnds(ScanEnd::aliasLimit, target.view());
        return {};
    }
    appendTextBlock(context.texts, resultText, aliasBlock);
    target.assign(cutAtNewline(target.view()));
    if (context.trace) context.trace->scanEnds(ScanEnd::alias, target.view());
    return lookupCallsign(context, resultText, target, aliasDepth + 1);
}

// Reads the next line for the scan. False when there is none; the key then sorts after every
// line when the book's data ended there, and nothing is appended when a read failed, a zero
// byte came before the LF or 512 characters held no LF.
bool readScanLine(BookLine& read, Book& book, bool& pastTheLastLine) {
    const LineStatus status = readLine(read, book.file).status;
    pastTheLastLine = status == LineStatus::dataEnded;
    return status == LineStatus::line;
}

void answerNotFound(LookupContext& context, ReplyText& resultText, CallsignText& key) {
    if (context.trace) context.trace->scanEnds(ScanEnd::notFound, {});
    squeezeCallsign(key);
    appendNotFound(context, resultText, key.view());
}

// The lines ran out before one settled the look-up: past the book's last line the key is not
// found; otherwise nothing is appended.
void linesRanOut(LookupContext& context, ReplyText& resultText, CallsignText& key,
                 bool pastTheLastLine) {
    if (pastTheLastLine) {
        answerNotFound(context, resultText, key);
    } else if (context.trace) {
        context.trace->scanEnds(ScanEnd::linesRanOut, {});
    }
}

}  // namespace

FoundRecord scanBook(LookupContext& context, CallbookKind kind, ReplyText& resultText,
                     CallsignText& key, const SearchWindow& window, Book& book, int aliasDepth) {
    seekText(book.file, window.low);
    BookLine read;
    bool pastTheLastLine = false;
    if (!readScanLine(read, book, pastTheLastLine)) {
        linesRanOut(context, resultText, key, pastTheLastLine);
        return {};
    }
    std::string_view line = read.view();
    std::size_t consumed = read.length;  // characters of the read up to the end of `line`
    // Each line moves the position forward, so the walk ends at the end of the data.
    for (;;) {
        const int order = compareKey(kind, key.view(), line);
        if (context.trace) context.trace->scanLine(line, order);
        if (order < 0) {
            answerNotFound(context, resultText, key);
            return {};
        }
        if (order == 0) break;
        // The next line comes from the same read when it delivered all of it at the book's own
        // offsets; otherwise from a read of its own.
        if (read.exactOffsets && wholeLineAt(read, consumed, line)) {
            consumed += line.size();
            continue;
        }
        seekText(book.file, read.start + platform::Offset(consumed));
        if (!readScanLine(read, book, pastTheLastLine)) {
            linesRanOut(context, resultText, key, pastTheLastLine);
            return {};
        }
        line = read.view();
        consumed = read.length;
    }
    CallsignText target;
    if (aliasTarget(line, target)) return followAlias(context, resultText, target, aliasDepth);
    if (context.trace) context.trace->scanEnds(ScanEnd::record, {});
    return {true, formatRecord(context, resultText, line)};
}

void appendNotFound(LookupContext& context, ReplyText& resultText, std::string_view shown) {
    resultText.append(shown);
    resultText.append(' ');
    appendTextBlock(context.texts, resultText, notFoundBlock);
}

}  // namespace cbk
