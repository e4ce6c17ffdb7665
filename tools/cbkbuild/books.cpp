/*
 * Runs the `dx` and `us` commands: their options choose the source, and a record file is turned
 * into a book here. Each line read by `RecordListFeed::feed` passes through `checkedRecordLine`
 * for charset, control characters and dates, then gets its key form, and goes to a `SortedBook`,
 * which writes the book after the last line. Bad dates and lines that grow too long are told of
 * and the build goes on, while a callsign without a US key makes it fail once the whole file is
 * read. Wrong usage returns 2.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "callbook/record_fields.h"
#include "cbkbuild/book_lines.h"
#include "cbkbuild/build_run.h"
#include "cbkbuild/canada_list.h"
#include "cbkbuild/record_line_writer.h"
#include "cbkbuild/reporter.h"
#include "cbkbuild/root_update.h"
#include "cbkbuild/sorted_book.h"
#include "cbkbuild/source_file.h"
#include "cbkbuild/tool_support.h"
#include "cbkbuild/uls_command.h"
#include "common/ascii.h"

namespace cbkbuild {

namespace {

using cbk::CallbookKind;

// A macro, because only string literals standing side by side are joined at compile time; a
// constant could not be appended to the two help texts this way.
#define FIELDS_HELP                                                                         \
    "Fields 5, 6 and 7 hold dates: YYDDD (year, day of the year from 001 to 366) or\n"      \
    "YYYY-MM-DD, which is written as YYDDD; a field that holds neither is reported and\n"   \
    "left empty. A control character in another field of a record (a tab, an ESC, a\n"      \
    "byte 26; in latin1 and utf-8 also U+0080 to U+009F) is written as a blank, and the\n"  \
    "field reported. The text is read as UTF-8 and written in the charset of --charset\n"   \
    "(see cbkbuild(1)), each field on its own, so that a character written as a comma\n"    \
    "stays in its field (as a blank); a line that passes 254 characters only once\n"        \
    "converted is reported and left out. ROOT may be a symbolic link to the tree, as for\n" \
    "us --uls.\n"

constexpr const char* dxHelp =
    "Usage: cbkbuild dx --book uk|italy|canada --records FILE --root ROOT [--charset NAME]\n"
    "       [--keep N] [--no-wait] [--quiet]\n"
    "Writes the DX book ROOT/DXBOOKS/UK.CBK, ITALY.CBK or CANADA.CBK from record lines.\n"
    "FILE holds one line a record: the callsign, a comma and the other fields separated by\n"
    "commas; or an alias line, CALLSIGN,TARGET with exactly one comma, which sends the look-up\n"
    "on to TARGET (1 to 6 letters and digits, in any book). The callsign has 1 to 6 letters\n"
    "and digits and begins with the book's letter (G, I or V); it is stored in upper case.\n"
    "Blank lines and lines that begin with \"#\" are passed over; a line holds at most 254\n"
    "characters. The lines are sorted as the server searches them; of two lines with one\n"
    "callsign the first is kept.\n" FIELDS_HELP;

constexpr const char* usHelp =
    "Usage: cbkbuild us --records FILE --root ROOT [--charset NAME] [--keep N] [--no-wait]\n"
    "       [--quiet]\n"
    "Writes the US callbook ROOT/CALLBK/CALLBKC.DAT and its index ROOT/CALLBK/callbkc.idx\n"
    "from record lines.\n"
    "FILE holds one line a record: the callsign as written (K1ABC), a comma and the other\n"
    "fields separated by commas; or an alias line, CALLSIGN,TARGET with exactly one comma,\n"
    "which sends the look-up on to TARGET (1 to 6 letters and digits, in any book). The\n"
    "callsign is a prefix of one or two letters (not beginning with G, I or V, which go to\n"
    "the DX books), one digit and a suffix of one to three letters; the book holds it in its\n"
    "six-character key form (K 1ABC). Blank lines and lines that begin with \"#\" are passed\n"
    "over; a line holds at most 254 characters with the key. The lines are sorted as the\n"
    "server searches them; of two lines with one callsign the first is kept.\n" FIELDS_HELP;

// Whether the line is written as it stands: no control character in a text field and every
// date field empty or a date as the book writes it. Most lines are.
bool standsAsWritten(std::string_view line) {
    // Field 0, the callsign, is not judged here, since the caller of `checkedRecordLine` deals
    // with it. A line without a comma also counts as standing as written.
    std::size_t field = 0;
    for (std::size_t at = 0;; ++field) {
        const std::size_t comma = line.find(',', at);
        const std::string_view value =
            line.substr(at, comma == std::string_view::npos ? comma : comma - at);
        if (field == 1 && comma == std::string_view::npos) return true;  // an alias line
        if (field > 0) {
            if (cbk::isDateField(int(field))) {
                // A date must come back unchanged: 24065 does, but 2024-03-05 comes back as 24065
                // (31 + 29 + 5 = 65) and so needs rewriting. An invalid date gives nothing, which
                // differs from any value.
                if (!value.empty() && recordDate(value) != value) return false;
            } else if (holdsControlCharacter(value)) {
                return false;
            }
        }
        if (comma == std::string_view::npos) return true;
        at = comma + 1;
    }
}

// Eight bytes at a time: every record line is asked.
bool isPlainAscii(std::string_view text) {
    constexpr std::uint64_t highBits = 0x8080808080808080u;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        // ASCII bytes are below 0x80, so one high bit set in the word is enough to say no.
        if (word & highBits) return false;
    }
    for (; at < text.size(); ++at) {
        if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
    }
    return true;
}

// The fields of `line`, split at its commas first and then each converted to the book's
// charset on its own: a character that the charset writes as a comma („ ‚ ¸ ，) becomes a
// blank inside its field, and no later field moves.
std::vector<std::string> convertedFields(std::string_view line, TextConverter& converter) {
    // There is one field more than there are commas, empty ones included: "A,,B" gives three. With
    // the commas inside fields blanked, joining them gives the same number of commas again, so an
    // alias line stays one and a record does not become one.
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        const std::size_t comma = line.find(',', at);
        std::string value = converter.convert(
            line.substr(at, comma == std::string_view::npos ? comma : comma - at));
        std::replace(value.begin(), value.end(), ',', ' ');
        fields.push_back(std::move(value));
        if (comma == std::string_view::npos) return fields;
        at = comma + 1;
    }
}

// The record line of `line` in the book's charset, its fields checked: control characters in
// its text fields written as blanks (and told), the date fields checked and ISO dates turned
// into YYDDD, a bad one reported and left empty. An alias line is left to the book's check:
// its two fields are keys.
std::string checkedRecordLine(std::string_view line, TextConverter& converter,
                              const std::filesystem::path& file, std::size_t number,
                              CleanedFields& cleaned, FindingCap& badDates, Reporter& reporter) {
    // Plain ASCII is the same in every charset.
    if (isPlainAscii(line) && standsAsWritten(line)) return std::string(line);
    std::vector<std::string> fields = convertedFields(line, converter);
    // More than two fields means a record. An alias line or a line without a comma skips the
    // checks but is still converted.
    if (fields.size() > 2) {
        const Charset charset = converter.charset();
        for (std::size_t i = 1; i < fields.size(); ++i) {
            // Asked with the charset, as the fields now hold the book's bytes. Field 0 is left out
            // because it is the key.
            if (cbk::isDateField(int(i)) || !holdsControlCharacter(fields[i], charset)) continue;
            fields[i] = cleaned.cleaned(fields[i], number, "field " + std::to_string(i), fields[0]);
        }
        for (const cbk::RecordField field : cbk::dateFields) {
            // Relies on `dateFields` being in ascending order: when one lies past the end of the
            // line, so do the rest.
            if (std::size_t(field) >= fields.size()) break;
            std::string& value = fields[field];
            const std::size_t start = value.find_first_not_of(' ');
            // An empty or blank date is no error and stays as it is.
            if (start == std::string::npos) continue;
            const std::string date = value.substr(start, value.find_last_not_of(' ') - start + 1);
            const auto written = recordDate(date);
            // `tell` is asked only for a bad date, so good ones do not use up the cap.
            if (!written && badDates.tell()) {
                reporter.lineError(file, number,
                                   joined({"field ", std::to_string(int(field)), " '", date,
                                           "' is not a date YYDDD or YYYY-MM-DD: left empty"}));
            }
            // Runs whether or not the finding was printed, so a date past the cap is emptied too.
            value = written.value_or("");
        }
    }
    std::string out = fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i)
        out += "," + fields[i];
    return out;
}

std::string_view callsignOf(std::string_view line) {
    return line.substr(0, line.find(','));
}

// A record list: its lines checked, converted and sorted into the book.
class RecordListFeed final : public BuildFeed {
  public:
    // Keeps a reference to the options, which must outlive the feed; `buildFromRecords` holds both
    // in one scope, the options first.
    RecordListFeed(const BuildOptions& options, CallbookKind kind)
        : options_(options), kind_(kind) {}

    // Must have succeeded before `feed`, which uses `input_.file` without testing it.
    bool open() override { return openDiskInput(options_.source, input_); }
    bool feed(const RootUpdate& tree, Reporter& reporter) override;

  private:
    const BuildOptions& options_;
    CallbookKind kind_;
    SourceInput input_;
};

// Reads the whole file once, handing each usable line with its line number to the book. Lines are
// dropped one at a time with `continue`, so that one run shows the findings of the entire file.
bool RecordListFeed::feed(const RootUpdate& tree, Reporter& reporter) {
    const std::filesystem::path& file = options_.source;
    const CallbookKind kind = kind_;
    const Charset charset = options_.charset;
    SortedBook book(tree.folder(), kind, file, input_.file->size(), reporter);
    if (!book.ready()) return false;

    TextConverter converter(charset);
    CleanedFields cleaned(reporter, file, charset);
    FindingCap badDates(reporter, "dates left empty");
    FindingCap tooLong(reporter, "lines too long");
    FindingCap notUs(reporter, "callsigns the US callbook cannot hold");
    const ReadingProgress reading = reporter.reading();
    InputLines lines(input_, reading);
    std::string_view line;
    while (lines.next(line)) {
        if (lines.tooLong()) {
            if (tooLong.tell())
                reporter.lineError(file, lines.number(),
                                   joined({"longer than ", std::to_string(lines.longest()),
                                           " bytes, no record line: left out"}));
            continue;
        }
        // Checked before conversion, so a comment may hold text that would not do in a record.
        if (line.empty() || line.front() == '#') continue;
        std::string text =
            checkedRecordLine(line, converter, file, lines.number(), cleaned, badDates, reporter);
        if (kind == CallbookKind::US) {
            // Made from the converted text, since the key belongs to the line as the book will
            // hold it. A key can be longer than the callsign: k1abc has five characters, "K 1ABC"
            // six.
            auto keyed = withUsKey(text);
            if (!keyed) {
                if (notUs.tell())
                    reporter.lineError(file, lines.number(),
                                       joined({"'", callsignOf(text),
                                               "' is not a callsign the US callbook can hold"}));
                continue;
            }
            text = std::move(*keyed);
        } else {
            // Only the callsign is raised; an alias target after the comma keeps its case.
            for (std::size_t i = 0; i < text.size() && text[i] != ','; ++i)
                text[i] = cbk::toAsciiUpper(text[i]);
        }
        // A line that fits as written but not once converted is left out, not refused: the
        // file itself is sound, and the build goes on.
        const std::size_t asWritten =
            line.size() - callsignOf(line).size() + callsignOf(text).size();
        // `asWritten` is the unconverted length with the book's key in place. A line of 253
        // characters beginning with k1abc counts as 254 and fits; if conversion makes it 260, it
        // is left out here. A line too long even as written is passed on to `book.add` instead.
        if (text.size() + 1 > longestBookLine && asWritten + 1 <= longestBookLine) {
            if (tooLong.tell())
                reporter.lineError(
                    file, lines.number(),
                    joined({"line has ", std::to_string(text.size()),
                            " characters once converted to ", charsetName(charset), "; at most ",
                            std::to_string(longestBookLine - 1), " fit: left out"}));
            continue;
        }
        book.add(text, lines.number());
    }
    // A read that broke off returns before `book.write`, so half a file never becomes a book.
    if (lines.failed()) {
        reporter.error(lines.failure());
        return false;
    }
    badDates.printNotTold();
    tooLong.printNotTold();
    notUs.printNotTold();
    // Tested only after the loop, so that all such callsigns are counted and those within the cap
    // are told of before the build fails.
    if (notUs.count() > 0) return false;
    const bool written = book.write();
    reporter.clearLine();
    cleaned.printCount();
    return written;
}

int buildFromRecords(Arguments arguments, CallbookKind kind, const char* help,
                     std::string_view command) {
    BuildOptions options;
    // Both bad outcomes return 2, but only `usage` prints a message and the help here.
    switch (readBuildOptions(arguments, "--records", options)) {
        case OptionsRead::ready:
            break;
        case OptionsRead::usage:
            reportError(joined({command, ": give --records FILE and --root ROOT"}));
            std::fputs(help, stderr);
            return 2;
        case OptionsRead::refused:
            return 2;
    }
    RecordListFeed feed(options, kind);
    return runBuild(options, feed);
}

}  // namespace

int runDxCommand(Arguments arguments) {
    // Help comes first, so it works without any other option, and it goes to standard output;
    // after a mistake it goes to standard error.
    if (hasOption(arguments, "--help")) {
        std::fputs(dxHelp, stdout);
        std::printf("\n%s\n%s%s", canadaListHelp, charsetHelp, keepHelp);
        return 0;
    }
    const auto book = optionValue(arguments, "--book");
    // Must stand before the loop, which also matches "canada" and would treat the command as one
    // with a record file.
    if (book && *book == "canada" && hasOption(arguments, "--ised"))
        return runCanadaFromList(arguments);
    for (const cbk::BookName& dx : cbk::bookNames) {
        // The US book is passed over although it is in the table, so `dx --book us` ends in the
        // error below.
        if (dx.kind != CallbookKind::US && book && *book == dx.word)
            return buildFromRecords(arguments, dx.kind, dxHelp, "dx");
    }
    reportError("dx: give --book uk, italy or canada");
    std::fputs(dxHelp, stderr);
    return 2;
}

int runUsCommand(Arguments arguments) {
    if (hasOption(arguments, "--help")) {
        std::fputs(usHelp, stdout);
        std::printf("\n%s\n%s%s", usDumpHelp, charsetHelp, keepHelp);
        return 0;
    }
    // Tested before `--uls`, so with both options given the record file is used.
    if (hasOption(arguments, "--records")) {
        return buildFromRecords(arguments, CallbookKind::US, usHelp, "us");
    }
    if (hasOption(arguments, "--uls")) return runUsFromDump(arguments);
    reportError("us: give --records FILE");
    std::fputs(usHelp, stderr);
    std::fprintf(stderr, "\n%s", usDumpHelp);
    return 2;
}

}  // namespace cbkbuild
