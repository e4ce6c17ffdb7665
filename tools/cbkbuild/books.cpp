#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "cbkbuild/book_writer.h"
#include "cbkbuild/tool_support.h"
#include "cbkbuild/uls_command.h"
#include "common/ascii.h"

namespace cbkbuild {

namespace {

using cbk::CallbookKind;

constexpr const char* dxHelp =
    "Usage: cbkbuild dx --book uk|italy|canada --records FILE --root ROOT\n"
    "Writes the DX book ROOT/DXBOOKS/UK.CBK, ITALY.CBK or CANADA.CBK from record lines.\n"
    "FILE holds one line a record: the callsign, a comma and the other fields separated by\n"
    "commas; or an alias line, CALLSIGN,TARGET with exactly one comma, which sends the look-up\n"
    "on to TARGET (1 to 6 letters and digits, in any book). The callsign has 1 to 6 letters\n"
    "and digits and begins with the book's letter (G, I or V); it is stored in upper case.\n"
    "Blank lines and lines that begin with \"#\" are passed over; a line holds at most 254\n"
    "characters. The lines are sorted as the server searches them; of two lines with one\n"
    "callsign the first is kept.\n";

constexpr const char* usHelp =
    "Usage: cbkbuild us --records FILE --root ROOT\n"
    "Writes the US callbook ROOT/CALLBK/CALLBKC.DAT and its index ROOT/CALLBK/callbkc.idx\n"
    "from record lines.\n"
    "FILE holds one line a record: the callsign as written (K1ABC), a comma and the other\n"
    "fields separated by commas; or an alias line, CALLSIGN,TARGET with exactly one comma,\n"
    "which sends the look-up on to TARGET (1 to 6 letters and digits, in any book). The\n"
    "callsign is a prefix of one or two letters (not beginning with G, I or V, which go to\n"
    "the DX books), one digit and a suffix of one to three letters; the book holds it in its\n"
    "six-character key form (K 1ABC). Blank lines and lines that begin with \"#\" are passed\n"
    "over; a line holds at most 254 characters with the key. The lines are sorted as the\n"
    "server searches them; of two lines with one callsign the first is kept.\n";

// The pieces of a message, one after the other.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces)
        text += piece;
    return text;
}

// The record lines of a file, each with its line number.
struct RecordLines {
    std::vector<std::string> lines;
    std::vector<std::size_t> numbers;
};

std::optional<RecordLines> readRecordLines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reportError(joined({"cannot open ", path.string()}));
        return std::nullopt;
    }
    RecordLines records;
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        records.lines.push_back(line);
        records.numbers.push_back(number);
    }
    if (in.bad()) {
        reportError(joined({"cannot read ", path.string()}));
        return std::nullopt;
    }
    return records;
}

void upperCaseCallsigns(RecordLines& records) {
    for (std::string& line : records.lines) {
        for (std::size_t i = 0; i < line.size() && line[i] != ','; ++i)
            line[i] = cbk::toAsciiUpper(line[i]);
    }
}

// Field 0 of each line turned from the callsign into its key; false when one has none.
bool keyUsCallsigns(RecordLines& records, const std::filesystem::path& file) {
    bool valid = true;
    for (std::size_t i = 0; i < records.lines.size(); ++i) {
        const auto keyed = withUsKey(records.lines[i]);
        if (!keyed) {
            const std::string& line = records.lines[i];
            reportLineError(file, records.numbers[i],
                            joined({"'", std::string_view(line).substr(0, line.find(',')),
                                    "' is not a callsign the US callbook can hold"}));
            valid = false;
            continue;
        }
        records.lines[i] = *keyed;
    }
    return valid;
}

bool writeAndReport(const std::filesystem::path& root, CallbookKind kind,
                    const RecordLines& records, const std::filesystem::path& file) {
    BookReport report;
    const bool written = writeBook(root, kind, records.lines, report);
    for (const BookProblem& problem : report.errors)
        reportLineError(file, records.numbers[problem.index], problem.message);
    for (const BookDuplicate& duplicate : report.duplicates) {
        reportLineError(
            file, records.numbers[duplicate.index],
            joined({"same key as line ", std::to_string(records.numbers[duplicate.keptIndex]),
                    ": left out"}));
    }
    if (!report.failure.empty()) reportError(joined({file.string(), ": ", report.failure}));
    if (written) printBookSummary(root, kind, report);
    return written;
}

int buildFromRecords(Arguments arguments, CallbookKind kind, const char* help,
                     std::string_view command) {
    const auto records = optionValue(arguments, "--records");
    const auto root = optionValue(arguments, "--root");
    if (!records || !root || !positionalWords(arguments).empty()) {
        reportError(joined({command, ": give --records FILE and --root ROOT"}));
        std::fputs(help, stderr);
        return 2;
    }
    const std::filesystem::path file(*records);
    auto lines = readRecordLines(file);
    if (!lines) return 1;
    if (kind == CallbookKind::US) {
        if (!keyUsCallsigns(*lines, file)) return 1;
    } else {
        upperCaseCallsigns(*lines);
    }
    return writeAndReport(std::filesystem::path(*root), kind, *lines, file) ? 0 : 1;
}

}  // namespace

int runDxCommand(Arguments arguments) {
    if (hasOption(arguments, "--help")) {
        std::fputs(dxHelp, stdout);
        return 0;
    }
    const auto book = optionValue(arguments, "--book");
    for (const cbk::BookName& dx : cbk::bookNames) {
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
        std::printf("\n%s", usDumpHelp);
        return 0;
    }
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
