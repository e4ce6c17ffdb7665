#include <algorithm>
#include <array>
#include <cstring>

#include "callbook/book_order.h"
#include "callbook/callbook_files.h"
#include "callbook/line_reader.h"
#include "callbook/lookup.h"
#include "callbook/lookup_trace.h"
#include "callbook/record_fields.h"
#include "callbook/record_scan.h"
#include "callbook/us_index.h"
#include "cbkcheck/check_context.h"
#include "common/ascii.h"
#include "common/string_helpers.h"
#include "platform/path_resolution.h"
#include "platform/raw_file.h"
#include "platform/text_file.h"

namespace cbkcheck {

namespace {

namespace platform = cbk::platform;
using cbk::CallbookKind;

// Two places for the prefix, one for the digit and three for the suffix. Index entries begin with
// a key of this length, and DX keys are cut to it.
constexpr std::size_t usKeyLength = 6;

constexpr std::size_t bookKinds = std::size(cbk::bookNames);

// A book as findings name it: "the US book".
constexpr std::string_view bookTitles[] = {"the US book", "the UK book", "the Italian book",
                                           "the Canadian book"};
static_assert(std::size(bookTitles) == bookKinds);

// The books whose look-ups end the run at once: a book, or the US book's index, that cannot be
// opened or reached (told above). What follows from them is told with them.
using Unsearchable = std::array<bool, bookKinds>;

// Kept from the streaming pass until checkAliases runs. The key is as the book has it, blanks
// included; writtenCallsign turns it into a callsign.
struct AliasLine {
    std::size_t line = 0;
    std::string key;
    std::string target;
};

// The US index as the check read it.
struct IndexEntries {
    bool searchable = false;  // it opens and a run can use its header
    // True once every entry the header names has been read. While it is false, no block keys are
    // gathered and the index is not compared with the book.
    bool usable = false;
    std::string path;
    cbk::UsIndexHeader header;
    std::vector<std::string> keys;  // the six key bytes of each entry read
};

// What streaming one book found.
struct BookStream {
    CallbookKind kind = CallbookKind::US;
    std::string path;
    platform::Offset length = 0;
    std::size_t lines = 0;
    std::size_t records = 0;
    std::vector<AliasLine> aliases;
    std::size_t aliasCount = 0;
    // The alias lines whose targets lie in a book that cannot be searched, by that book: not
    // followed, told in one line each.
    Unsearchable unsearchable{};
    std::array<std::size_t, bookKinds> aliasesInto{};
    std::string previousKey;
    // False until the first line that is not empty, which has nothing above it to be compared
    // with.
    bool havePrevious = false;
    // Set at the first dropped CR and kept for the rest of the book: the warning comes once, and
    // takeLine then knows where a lone LF comes from.
    bool sawCarriageReturn = false;
    FaultCount orderFaults, duplicateFaults, keyFaults, caseFaults, emptyLines;
    FaultCount controlLines, endOfMessageFields;
    // For the US index: the key of the first line that begins strictly after each block's
    // offset (block 0: the first line), as far as the index has entries.
    std::vector<std::string> blockKeys;
    // The block still waiting for its first line. It rises with each key stored, so it equals the
    // size of blockKeys.
    std::size_t nextBlock = 0;
};

// A line without a newline comes back whole, because find() then gives npos and substr() takes
// that as all the rest.
std::string_view withoutNewline(std::string_view line) {
    return line.substr(0, line.find('\n'));
}

// The key a book line sorts by, as a look-up key: the US key's six characters, or the DX
// callsign up to its comma (the comparison takes at most six of it).
std::string lineKey(CallbookKind kind, std::string_view line) {
    // For a DX book "G4ABC,..." has its comma at 5 and gives "G4ABC". When there is no comma, the
    // minimum falls back to six characters, so "G4ABCDEF" gives "G4ABCD".
    line = withoutNewline(line);
    if (kind == CallbookKind::US) return std::string(line.substr(0, usKeyLength));
    return std::string(line.substr(0, std::min(line.find(','), usKeyLength)));
}

// Whether the line begins with a key in the US key form, as makeUsKey forms it.
bool beginsWithUsKey(std::string_view line) {
    // Tests the form by a round trip: the six characters are squeezed to the written callsign, a
    // key is formed from that, and the two must be equal. Lower case or a misplaced blank thus
    // shows without a rule of its own here.
    if (line.size() < usKeyLength) return false;
    cbk::CallsignText written;
    written.assign(line.substr(0, usKeyLength));
    // The round trip proves something just when all six characters were taken over.
    if (written.length != usKeyLength) return false;
    cbk::squeezeCallsign(written);
    cbk::CallsignText key;
    return cbk::makeUsKey(key, cbk::trimTrailingBlanks(written.view())) &&
           key.view() == line.substr(0, usKeyLength);
}

// Both kinds give at most one fault for a line, but they test different things: a US line must
// have the whole key form, a DX line just upper case in its key.
void checkKeyForm(CheckContext& context, BookStream& book, std::string_view line) {
    const std::size_t number = book.lines;
    if (book.kind == CallbookKind::US) {
        if (!beginsWithUsKey(line) && book.keyFaults.tell()) {
            context.report.problem(book.path, number,
                                   "the line begins with " +
                                       quoted(withoutNewline(line).substr(0, usKeyLength)) +
                                       ", not a US key (prefix in 2 places, digit, suffix in "
                                       "3, upper case, padded with blanks): no look-up finds it",
                                   "write the key as cbkbuild does");
        }
        return;
    }
    // Just the key is looked at, so small letters after the comma do no harm.
    const std::string key = lineKey(book.kind, line);
    for (const char c : key) {
        if (c >= 'a' && c <= 'z') {
            if (book.caseFaults.tell()) {
                context.report.problem(
                    book.path, number,
                    "the callsign " + quoted(key) + " is not in upper case: no look-up finds it",
                    "write it in upper case");
            }
            // One fault for a line is enough; without this, "g4abc" would be counted four times.
            break;
        }
    }
}

// Compares a line with the one above it, which is enough to show whether the whole book is sorted.
// Empty lines do not get here, so the comparison reaches across them.
void checkOrder(CheckContext& context, BookStream& book, std::string_view line) {
    const std::string key = lineKey(book.kind, line);
    if (book.havePrevious) {
        const int order = cbk::compareKey(book.kind, book.previousKey, line);
        // A positive result means that the line above sorts after this one. When tell() declines,
        // the second branch is tried as well, but its test for 0 then fails and nothing is told.
        if (order > 0 && book.orderFaults.tell()) {
            context.report.problem(
                book.path, book.lines,
                "the line (" + quoted(key) + ") sorts before the line above it (" +
                    quoted(book.previousKey) + "): the bisection can miss lines of this part",
                "sort the book in its order (cbkbuild writes it sorted)");
        } else if (order == 0 && book.duplicateFaults.tell()) {
            context.report.problem(book.path, book.lines,
                                   "the line has the same key (" + quoted(key) +
                                       ") as the line above it: a look-up only finds one of them",
                                   "keep one line per callsign");
        }
    }
    // Taken over even from a line out of order. With the keys A, Z, B, C this gives one fault, at
    // B; holding on to Z would blame C and all that follow too.
    book.previousKey = key;
    book.havePrevious = true;
}

// "field 8 (\"...\")", or "fields 3 (\"...\") and 8 (\"...\")" for several.
std::string fieldList(const std::vector<std::pair<int, std::string>>& fields) {
    // Called with at least one field. Three fields are joined as in "fields 1 (...), 3 (...) and 8
    // (...)".
    std::string text = fields.size() == 1 ? "field " : "fields ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text += i + 1 == fields.size() ? " and " : ", ";
        text += std::to_string(fields[i].first) + " (" + quoted(fields[i].second) + ")";
    }
    return text;
}

// The texts a reply takes from a record: control characters become blanks there, and a text
// that begins a reply line with "/EX" gets a blank in front.
void checkFieldTexts(CheckContext& context, BookStream& book, std::string_view line) {
    line = withoutNewline(line);
    // Most lines hold neither a control character nor a "/": one pass without branches (which
    // the compiler can vectorise) lets them by.
    unsigned char suspect = 0;
    // The loop has no early exit and gathers its answer in one byte, which stays 0 just when
    // neither kind of character occurs.
    for (const char c : line)
        suspect |= static_cast<unsigned char>(cbk::isControlCharacter(c)) |
                   static_cast<unsigned char>(c == '/');
    // A "/" has to be there for "/EX", so a line that gets out here can have neither finding and
    // is not split into fields.
    if (suspect == 0) return;
    const cbk::RecordLine record = cbk::splitRecordLine(line);
    // Gathered over the whole record, so that one finding can name all the fields concerned.
    std::vector<std::pair<int, std::string>> withControls;
    for (int n = 0; n < record.reached; ++n) {
        if (cbk::isDateField(n)) continue;
        cbk::FieldText text;
        cbk::recordField(text, record, n, cbk::longestFieldText);
        const std::string_view value = text.view();
        if (std::any_of(value.begin(), value.end(), cbk::isControlCharacter))
            withControls.emplace_back(n, value);
        // Told field by field, unlike the control characters; the same field can appear in both
        // findings.
        if (cbk::beginsWithEndOfMessage(value) && book.endOfMessageFields.tell()) {
            context.report.warning(book.path, book.lines,
                                   "field " + std::to_string(n) + " (" + quoted(value) +
                                       ") begins with \"/EX\", which ends a message for the "
                                       "BBS where it begins a line: a reply shows it there "
                                       "with a blank in front",
                                   "correct the record if the text is not meant so");
        }
    }
    // tell() is called once for a record, after its fields, because the total counts records and
    // not fields. Records without a fault must not reach it.
    if (withControls.empty() || !book.controlLines.tell()) return;
    context.report.warning(book.path, book.lines,
                           fieldList(withControls) +
                               (withControls.size() == 1 ? " holds" : " hold") +
                               " control characters: a reply shows each as a blank",
                           "write the book again with cbkbuild, which writes them as blanks");
}

void noteBlockStarts(BookStream& book, const IndexEntries& index, std::int64_t lineStart,
                     std::string_view line) {
    // The US book alone has an index, and without a usable one the block offsets are not known.
    if (!index.usable || book.kind != CallbookKind::US) return;
    const std::int64_t blockSize = index.header.blockSize;
    // A loop, because one line can be the first after several offsets. With blocks of 100 and
    // lines at 0, 100 and 310, the line at 0 serves block 0, the line at 100 does not begin after
    // offset 100, and the line at 310 serves blocks 1, 2 and 3. The product is formed in 64 bits,
    // so that large books do not overflow it.
    while (book.nextBlock < index.keys.size() &&
           (book.nextBlock == 0 ? lineStart >= 0
                                : lineStart > std::int64_t(book.nextBlock) * blockSize)) {
        book.blockKeys.push_back(std::string(line.substr(0, usKeyLength)));
        ++book.nextBlock;
    }
}

void takeLine(CheckContext& context, BookStream& book, const IndexEntries& index,
              std::int64_t start, std::string_view line) {
    if (line == "\n" && book.sawCarriageReturn) return;  // the LF after a dropped CR
    ++book.lines;
    if (line == "\n") {
        if (book.emptyLines.tell()) {
            context.report.problem(book.path, book.lines,
                                   "the line is empty: it sorts before every key and breaks "
                                   "the bisection",
                                   "remove it");
        }
        return;
    }
    noteBlockStarts(book, index, start, line);
    checkKeyForm(context, book, line);
    checkOrder(context, book, line);
    cbk::CallsignText target;
    if (cbk::aliasTarget(line, target)) {
        ++book.aliasCount;
        // The book a look-up of the target goes to: by its first character, upper-cased.
        const char first = target.empty() ? '\0' : cbk::toAsciiUpper(target.view().front());
        const auto into = static_cast<std::size_t>(
            cbk::chooseCallbook(std::string_view(&first, target.empty() ? 0 : 1)));
        if (book.unsearchable[into]) {
            ++book.aliasesInto[into];
        } else if (book.aliases.size() < aliasesFollowed)
            book.aliases.push_back(
                {book.lines, lineKey(book.kind, line), std::string(target.view())});
    } else {
        ++book.records;
        checkFieldTexts(context, book, line);
    }
}

// Reads past a line longer than a read takes, up to its LF. The offset after it, or -1 at the
// end of the data.
std::int64_t skipLongLine(cbk::BookLine& read, platform::TextFile& file, std::int64_t at) {
    // `read` must still hold the read that found no line end, since its length is the first step
    // forward. With 512 characters to a read, a line of 1200 bytes at offset 0 is read again at
    // 512 and at 1024, where its LF is found, and 1200 is returned.
    for (;;) {
        at += std::int64_t(read.delivered);
        seekText(file, at);
        const cbk::LineRead next = cbk::readLine(read, file);
        if (next.status == cbk::LineStatus::line) return read.start + std::int64_t(read.length);
        // The end of the data and a failed read both give -1, on which streamBook stops.
        if (next.status != cbk::LineStatus::noLineEnd) return -1;
    }
}

// The raw offset of the file's first byte 26 as far as a look-up reaches, and the line it lies
// in; -1 when it has none there.
platform::Offset firstEndMark(CheckContext& context, const std::string& path, std::size_t& line) {
    platform::RawFile file;
    cbk::JoinedPath joined;
    joined.assign(path);
    if (!cbk::openInBookTree(file, context.capture, context.settings, context.callbook->tree,
                             joined))
        return -1;
    std::vector<char> bytes(65536);
    line = 1;
    platform::Offset at = 0;
    platform::Offset found = -1;
    while (at < cbk::furthestBookOffset) {
        const std::size_t wanted =
            std::size_t(std::min<platform::Offset>(cbk::furthestBookOffset - at, 65536));
        const std::int64_t got = readRawAt(file, at, bytes.data(), wanted);
        if (got <= 0) break;
        const char* const begin = bytes.data();
        const char* const end = begin + got;
        const char* const mark = std::find(begin, end, char(26));
        line += std::size_t(std::count(begin, mark, '\n'));
        if (mark != end) {
            found = at + (mark - begin);
            break;
        }
        at += got;
    }
    closeRawFile(file);
    return found;
}

// Where the data ended: a byte 26 before the file's end hides the rest from every look-up.
// `endedAt` is the offset the reader reached: only when it falls short of the length was a byte
// dropped (a carriage return) or the data cut (a byte 26), and the raw bytes are searched.
void tellDataEnd(CheckContext& context, BookStream& book, bool lastLineWithoutNewline,
                 std::int64_t endedAt) {
    std::size_t line = 0;
    const platform::Offset mark = endedAt < std::min(book.length, cbk::furthestBookOffset)
                                      ? firstEndMark(context, book.path, line)
                                      : -1;
    if (mark >= 0) {
        context.report.problem(book.path, line,
                               "a byte 26 (Ctrl-Z) ends the data here, " +
                                   std::to_string(book.length - mark) +
                                   " bytes before the file's end: no look-up reaches the lines "
                                   "after it",
                               "remove the byte 26");
    } else if (lastLineWithoutNewline) {
        context.report.warning(book.path, book.lines, "the last line has no newline",
                               "end it with a newline");
    }
}

// Where the run of zero bytes at `at` ends: the first byte after it that is not zero, read in
// large reads (a hole of a sparse file reads as zero bytes), at most where the data ends or a
// look-up's reach does.
platform::Offset passZeroBytes(platform::TextFile& file, platform::Offset at) {
    const platform::Offset start = at;
    std::vector<char> bytes(std::size_t(1) << 20);
    while (at < cbk::furthestBookOffset) {
        const std::size_t wanted =
            std::size_t(std::min<platform::Offset>(cbk::furthestBookOffset - at, bytes.size()));
        const std::int64_t got = file.platform->readAt(file.descriptor, at, bytes.data(), wanted);
        if (got <= 0) break;
        // Whole pages compared with zero bytes first, as the C library compares fastest.
        static const char zeroPage[4096] = {};
        const char* const end = bytes.data() + got;
        const char* page = bytes.data();
        while (end - page >= std::ptrdiff_t(sizeof zeroPage) &&
               std::memcmp(page, zeroPage, sizeof zeroPage) == 0)
            page += sizeof zeroPage;
        const char* const other = std::find_if(page, end, [](char c) { return c != '\0'; });
        at += other - bytes.data();
        if (other != end) break;
    }
    // Past the zero byte the line reader found, even when the reads here failed.
    return std::max(at, start + 1);
}

// Reads the book through with the server's line reader, a read of 512 characters at a time,
// taking every line a read delivers whole, as far as a look-up reaches. Memory stays bounded:
// only the previous key, the block keys and the first alias lines are kept.
void streamBook(CheckContext& context, BookStream& book, platform::TextFile& file,
                const IndexEntries& index) {
    cbk::BookLine read;
    std::int64_t at = 0;
    limitReading(file, cbk::furthestBookOffset);
    FaultCount longLines, zeroBytes;
    bool restOfBrokenLine = false;  // the next read begins inside a line already told
    for (;;) {
        seekText(file, at);
        const cbk::LineRead result = cbk::readLine(read, file);
        if (!read.exactOffsets && result.status == cbk::LineStatus::line &&
            !book.sawCarriageReturn) {
            book.sawCarriageReturn = true;
            context.report.warning(book.path, book.lines + 1,
                                   "the lines end in CR LF: every look-up reads twice as "
                                   "many lines",
                                   "write the book with LF line ends");
        }
        if (result.status == cbk::LineStatus::dataEnded) {
            tellDataEnd(context, book, false, at);
            return;
        }
        if (result.status == cbk::LineStatus::failed) {
            if (file.failed) {
                context.report.problem(book.path, 0, "it cannot be read: " + context.capture.take(),
                                       "check the disk");
                return;
            }
            if (zeroBytes.tell()) {
                context.report.problem(book.path, book.lines + 1,
                                       "a zero byte comes before the end of the line: a "
                                       "look-up that reads this line ends the run",
                                       "remove the zero byte");
            }
            // The line is passed over from the byte after the zero bytes.
            at = passZeroBytes(file, file.position);
            restOfBrokenLine = true;
            continue;
        }
        if (result.status == cbk::LineStatus::noLineEnd) {
            if (longLines.tell()) {
                context.report.problem(book.path, book.lines + 1,
                                       "the line is longer than 512 characters with its "
                                       "newline: a look-up that reads it answers nothing",
                                       "shorten it");
            }
            ++book.lines;
            at = skipLongLine(read, file, at);
            if (at < 0) return;
            continue;
        }
        std::size_t consumed = read.length;
        if (restOfBrokenLine) {
            ++book.lines;
        } else {
            takeLine(context, book, index, read.start, read.view());
        }
        restOfBrokenLine = false;
        std::string_view line;
        while (read.exactOffsets && cbk::wholeLineAt(read, consumed, line)) {
            takeLine(context, book, index, read.start + std::int64_t(consumed), line);
            consumed += line.size();
        }
        at = read.start + std::int64_t(consumed);
        if (read.view().back() != '\n') {  // the last line, without its newline
            tellDataEnd(context, book, true, read.start + std::int64_t(read.delivered));
            return;
        }
    }
}

// Gives the sum for each kind of fault, in the order of the table, with the severity its single
// findings had. A new FaultCount in BookStream needs a row here to have its total told.
void tellCounts(CheckContext& context, const BookStream& book) {
    const struct {
        const FaultCount* count;
        std::string_view what;
        Severity severity;
    } kinds[] = {
        {&book.orderFaults, "lines out of order", Severity::problem},
        {&book.duplicateFaults, "lines with the key of the line above", Severity::problem},
        {&book.keyFaults, "lines without a US key", Severity::problem},
        {&book.caseFaults, "callsigns not in upper case", Severity::problem},
        {&book.emptyLines, "empty lines", Severity::problem},
        {&book.controlLines, "records with control characters", Severity::warning},
        {&book.endOfMessageFields, "fields that begin with \"/EX\"", Severity::warning},
    };
    for (const auto& kind : kinds)
        tellTotal(context.report, book.path, *kind.count, kind.what, kind.severity);
}

// Follows the look-ups of alias targets and tells where they end.
struct AliasTrace final : cbk::LookupTrace {
    std::vector<std::string> chain;
    CallbookKind lastBook = CallbookKind::US;
    // Each scan that ends overwrites this, so after the look-up it tells how the last one ended.
    // The first value stands if none did.
    cbk::ScanEnd end = cbk::ScanEnd::linesRanOut;
    bool ended = false;

    void lookupBegins(std::string_view callsign, CallbookKind kind, std::string_view,
                      bool keyFormed, int) override {
        chain.emplace_back(callsign);
        lastBook = kind;
        if (!keyFormed) {
            end = cbk::ScanEnd::notFound;
            ended = true;
        }
    }
    void scanEnds(cbk::ScanEnd how, std::string_view) override {
        end = how;
        ended = true;
    }
};

// The callsign a line's key stands for: a US key squeezed to the written callsign.
std::string writtenCallsign(CallbookKind kind, std::string_view key) {
    // A DX key is already in written form. The US form is changed so that checkAliases can compare
    // it with the callsigns in the trace.
    if (kind != CallbookKind::US) return std::string(key);
    cbk::CallsignText written;
    written.assign(key);
    cbk::squeezeCallsign(written);
    return std::string(cbk::trimTrailingBlanks(written.view()));
}

// The kinds of fault an alias line's look-up meets, each told at most faultsTold times a book.
enum class AliasFault { runEnds, circle, longChain, notFound, nothing };
constexpr std::string_view aliasFaultTotals[] = {
    "alias lines whose look-up ends the run",
    "alias lines that go round in a circle",
    "chains of alias lines longer than a run follows",
    "alias lines that lead to a callsign their book does not hold",
    "alias lines whose look-up answers nothing",
};

void checkAliases(CheckContext& context, BookStream& book) {
    cbk::LookupContext lookup{context.capture, context.settings, *context.callbook, context.runEnd};
    std::array<FaultCount, std::size(aliasFaultTotals)> faults;
    for (const AliasLine& alias : book.aliases) {
        AliasTrace trace;
        lookup.trace = &trace;
        const cbk::CallbookAnswer answer = cbk::lookupCallsign(lookup, alias.target, 1);
        if (answer.kind == cbk::AnswerKind::record) continue;
        if (answer.kind == cbk::AnswerKind::runEnds) {
            // A chain that leads into a book that cannot be searched is told with that book.
            if (book.unsearchable[static_cast<std::size_t>(trace.lastBook)]) {
                ++book.aliasesInto[static_cast<std::size_t>(trace.lastBook)];
                continue;
            }
            if (!faults[std::size_t(AliasFault::runEnds)].tell()) continue;
            context.report.problem(book.path, alias.line,
                                   "the look-up of the alias target " + quoted(alias.target) +
                                       " ends the run: " + oneLine(context.runEnd.text.view()),
                                   "mend the file it names");
            continue;
        }
        // The chain from the alias line's own callsign, up to the first callsign met again.
        std::vector<std::string> hops = {writtenCallsign(book.kind, alias.key)};
        bool circle = false;
        for (const std::string& hop : trace.chain) {
            circle = std::find(hops.begin(), hops.end(), hop) != hops.end();
            hops.push_back(hop);
            if (circle) break;
        }
        std::string chain;
        for (const std::string& hop : hops)
            chain += (chain.empty() ? "" : " -> ") + hop;
        std::string what;
        AliasFault fault = AliasFault::nothing;
        if (trace.end == cbk::ScanEnd::aliasLimit) {
            fault = circle ? AliasFault::circle : AliasFault::longChain;
            what = circle ? "the alias lines go round in a circle (" + chain + "): a run follows " +
                                std::to_string(cbk::maxAliasDepth) +
                                " of them and answers nothing more"
                          : "the chain of alias lines (" + chain + ") is longer than the " +
                                std::to_string(cbk::maxAliasDepth) +
                                " a run follows: it answers nothing more";
        } else if (trace.end == cbk::ScanEnd::notFound) {
            fault = AliasFault::notFound;
            what = "the alias line leads to " + quoted(trace.chain.back()) +
                   ", which its book does not hold (" + chain +
                   "): the answer is the "
                   "not-found text";
        } else {
            what = "the alias line leads to " +
                   quoted(trace.chain.empty() ? alias.target : trace.chain.back()) +
                   ", whose look-up answers nothing (" + chain + ")";
        }
        if (!faults[std::size_t(fault)].tell()) continue;
        context.report.problem(book.path, alias.line, what,
                               "point the alias line at a callsign the books hold");
    }
    for (std::size_t n = 0; n < faults.size(); ++n)
        tellTotal(context.report, book.path, faults[n], aliasFaultTotals[n]);
    for (std::size_t kind = 0; kind < bookKinds; ++kind) {
        const std::size_t count = book.aliasesInto[kind];
        if (count == 0) continue;
        context.report.problem(book.path, 0,
                               cbk::counted(count, "alias line leads", "alias lines lead") +
                                   " into " + std::string(bookTitles[kind]) +
                                   ", which cannot be searched (above): a run ends at " +
                                   (count == 1 ? "its look-up, and it is"
                                               : "the look-up of any of them, and they are") +
                                   " checked once the book can be searched",
                               "");
    }
    context.capture.take();
}

// What to do about a callbook file that cannot be opened: where it is there, what keeps it
// from opening, not a new one; else a prefix without its separator first.
std::string missingFileAdvice(CheckContext& context, std::string_view path,
                              std::string_view otherwise) {
    platform::SystemPath resolved;
    if (platform::resolveExisting(context.capture, path, resolved))
        return "it is there: mend what keeps it from opening";
    const std::string_view prefix = context.settings.cdRoot.view();
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') {
        return "end the callbook prefix " + quoted(prefix) +
               " (usable line 2) with \"/\": it is put directly before the file names";
    }
    return std::string(otherwise);
}

void readIndex(CheckContext& context, IndexEntries& index) {
    cbk::JoinedPath path;
    cbk::formUsIndexPath(context.settings, path);
    index.path = path.view();
    platform::RawFile file;
    if (const cbk::OpenResult opened =
            cbk::openUsIndex(file, context.capture, context.settings, context.callbook->tree, path);
        !opened) {
        const std::string runSays =
            "a run ends at its first US callsign with " +
            runLine({"cannot open callbook index ", path.view()}, opened.reason);
        if (toldUnreadable(context, path.view(), runSays)) return;
        context.report.problem(path.view(), 0, "the US callbook index cannot be opened: " + runSays,
                               missingFileAdvice(context, path.view(),
                                                 "write the book and its index with "
                                                 "cbkbuild us"));
        return;
    }
    cbk::UsIndexHeader& header = index.header;
    std::string_view why;
    switch (cbk::readIndexHeader(file, header, why)) {
        case cbk::IndexHeaderRead::unread:
            context.report.problem(path.view(), 0,
                                   std::string(why) +
                                       ": a run ends at its first US callsign with " +
                                       runLine({"cannot read callbook index ", path.view()}, why),
                                   "write it again with cbkbuild us");
            closeRawFile(file);
            return;
        case cbk::IndexHeaderRead::unusable:
            context.report.problem(
                path.view(), 0,
                "a run cannot use its header: " + std::string(why) + " (entry count " +
                    std::to_string(header.entryCount) + ", entry size " +
                    std::to_string(header.entrySize) + ", block size " +
                    std::to_string(header.blockSize) +
                    "); a run ends at its first US callsign with " +
                    runLine({"cannot use the header of callbook index ", path.view()}, why),
                "write it again with cbkbuild us");
            closeRawFile(file);
            return;
        case cbk::IndexHeaderRead::usable:
            break;
    }
    index.searchable = true;
    const std::size_t named = header.entryCount > 0 ? std::size_t(header.entryCount) : 1;
    const std::size_t size = std::size_t(header.entrySize);
    std::vector<char> bytes(named * size);
    const std::int64_t read = readRawAt(file, cbk::indexHeaderSize, bytes.data(), bytes.size());
    closeRawFile(file);
    const std::size_t whole = read < 0 ? 0 : std::size_t(read) / size;
    if (whole < named) {
        context.report.problem(path.view(), 0,
                               "it holds " + std::to_string(whole) + " entries, fewer than the " +
                                   std::to_string(named) +
                                   " its header names: a look-up that probes past them ends "
                                   "the run",
                               "write it again with cbkbuild us");
    }
    FaultCount order;
    for (std::size_t i = 0; i < whole; ++i) {
        index.keys.emplace_back(bytes.data() + i * size, usKeyLength);
        if (i > 0 && cbk::compareKey(CallbookKind::US, index.keys[i - 1], index.keys[i]) > 0 &&
            order.tell()) {
            context.report.problem(path.view(), 0,
                                   "entry " + std::to_string(i) + " (" + quoted(index.keys[i]) +
                                       ") sorts before entry " + std::to_string(i - 1) + " (" +
                                       quoted(index.keys[i - 1]) +
                                       "): the search can send a key to the wrong block",
                                   "write it again with cbkbuild us");
        }
    }
    index.usable = whole == named;
    context.report.note("US index: " + shownPath(context, index.path) + ", block size " +
                        std::to_string(header.blockSize) + ", " +
                        cbk::counted(std::size_t(header.entryCount), "entry", "entries"));
}

// Each entry must be the key of the first line a look-up in its block scans from.
void checkIndexAgainstBook(CheckContext& context, const IndexEntries& index,
                           const BookStream& book) {
    if (!index.usable) return;
    FaultCount mismatches;
    const std::size_t entries = std::size_t(index.header.entryCount);
    // Starts at 1, so entry 0 is not compared. Entry n stands for the block at n times the block
    // size: with blocks of 4096, entry 3 belongs to offset 12288.
    for (std::size_t n = 1; n < entries; ++n) {
        const std::int64_t offset = std::int64_t(n) * index.header.blockSize;
        std::string what;
        // Block keys were stored in order and without gaps, so a missing one means that the book
        // has no line beginning after that offset.
        if (n >= book.blockKeys.size()) {
            what = "entry " + std::to_string(n) + " (" + quoted(index.keys[n]) +
                   ") stands for the block at offset " + std::to_string(offset) +
                   ", but no line of the book begins after it: the look-ups sent there answer "
                   "nothing";
        } else if (book.blockKeys[n] != index.keys[n]) {
            what = "entry " + std::to_string(n) + " holds " + quoted(index.keys[n]) +
                   ", but the first line after offset " + std::to_string(offset) + " begins with " +
                   quoted(book.blockKeys[n]) + ": records between the two are out of reach";
        } else {
            continue;
        }
        if (mismatches.tell()) {
            context.report.problem(index.path, 0, what,
                                   "write the book and its index again with cbkbuild us");
        }
    }
    tellTotal(context.report, index.path, mismatches, "entries do not match the book");
    // Ten blocks of 4096 cover 40960 characters, which leaves 9040 of a book of 50000. This is a
    // warning, as look-ups still reach the rest, just more slowly.
    const std::int64_t covered = std::int64_t(index.header.blockSize) * std::int64_t(entries);
    if (covered < book.length) {
        context.report.warning(index.path, 0,
                               "its blocks cover " + std::to_string(covered) +
                                   " characters of the book's " + std::to_string(book.length) +
                                   ": a look-up past them reads the rest line by line",
                               "write the book and its index again with cbkbuild us");
    }
}

void checkBook(CheckContext& context, CallbookKind kind, const IndexEntries& index,
               const Unsearchable& unsearchable) {
    const cbk::BookName& name = cbk::bookName(kind);
    cbk::JoinedPath path;
    cbk::formBookPath(context.settings, kind, path);
    BookStream book;
    book.kind = kind;
    book.path = path.view();
    book.unsearchable = unsearchable;
    platform::TextFile file;
    if (const cbk::OpenResult opened = cbk::openInBookTree(file, context.capture, context.settings,
                                                           context.callbook->tree, path);
        !opened) {
        constexpr std::string_view firstLetters = " GIV";
        const std::string who =
            kind == CallbookKind::US
                ? "callsign that does not begin with G, I or V"
                : "callsign that begins with " +
                      std::string(1, firstLetters[std::size_t(static_cast<int>(kind))]);
        const std::string runSays = "a run ends at the first " + who + ", with " +
                                    runLine({"cannot open callbook ", path.view()}, opened.reason);
        if (toldUnreadable(context, path.view(), runSays)) return;
        context.report.problem(
            path.view(), 0, "the book cannot be opened: " + runSays,
            missingFileAdvice(context, path.view(), "put the book there (cbkbuild writes it)"));
        return;
    }
    book.length = textFileLength(file);
    streamBook(context, book, file, index);
    closeTextFile(file);
    if (book.length > cbk::furthestBookOffset) {
        context.report.problem(book.path, 0,
                               "it is " + std::to_string(book.length) +
                                   " bytes long, longer than the " +
                                   std::to_string(cbk::furthestBookOffset) +
                                   " bytes a look-up reaches (its offsets are 32-bit): the records "
                                   "after them are never found, and the check reads no further",
                               "split the book or leave out what is not needed (cbkbuild refuses "
                               "a book that long)");
    }
    tellCounts(context, book);
    context.report.note("book " + std::string(name.word) + ": " + shownPath(context, book.path) +
                        ", " + std::to_string(book.length) + " bytes, " +
                        cbk::counted(book.records, "record", "records") + ", " +
                        cbk::counted(book.aliasCount, "alias line", "alias lines"));
    if (kind == CallbookKind::US) checkIndexAgainstBook(context, index, book);
    checkAliases(context, book);
}

}  // namespace

void checkBooks(CheckContext& context) {
    IndexEntries index;
    readIndex(context, index);
    // Which books a look-up cannot search, before any alias line is followed into them.
    Unsearchable unsearchable{};
    unsearchable[static_cast<std::size_t>(CallbookKind::US)] = !index.searchable;
    for (const cbk::BookName& name : cbk::bookNames) {
        cbk::JoinedPath path;
        cbk::formBookPath(context.settings, name.kind, path);
        platform::TextFile file;
        if (cbk::openInBookTree(file, context.capture, context.settings, context.callbook->tree,
                                path)) {
            closeTextFile(file);
        } else {
            unsearchable[static_cast<std::size_t>(name.kind)] = true;
        }
    }
    for (const cbk::BookName& name : cbk::bookNames)
        checkBook(context, name.kind, index, unsearchable);
    context.capture.take();
}

}  // namespace cbkcheck
