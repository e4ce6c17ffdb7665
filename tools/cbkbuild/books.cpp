#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "callbook/book_order.h"
#include "callbook/record_fields.h"
#include "cbkbuild/book_writer.h"
#include "cbkbuild/canada_list.h"
#include "cbkbuild/record_line_writer.h"
#include "cbkbuild/root_update.h"
#include "cbkbuild/tool_support.h"
#include "cbkbuild/uls_command.h"
#include "common/ascii.h"

namespace cbkbuild {

namespace {

using cbk::CallbookKind;

#define FIELDS_HELP                                                                       \
    "Fields 5, 6 and 7 hold dates: YYDDD (year, day of the year from 001 to 366) or\n"    \
    "YYYY-MM-DD, which is written as YYDDD; a field that holds neither is reported and\n" \
    "left empty. A control character in another field of a record (a tab, an ESC, a\n"    \
    "byte 26) is written as a blank, and the field reported. The text is read as UTF-8\n" \
    "and written in the charset of --charset (see cbkbuild(1)); ROOT may be a symbolic\n" \
    "link to the tree, as for us --uls.\n"

constexpr const char* dxHelp =
    "Usage: cbkbuild dx --book uk|italy|canada --records FILE --root ROOT [--charset NAME]\n"
    "       [--keep N]\n"
    "Writes the DX book ROOT/DXBOOKS/UK.CBK, ITALY.CBK or CANADA.CBK from record lines.\n"
    "FILE holds one line a record: the callsign, a comma and the other fields separated by\n"
    "commas; or an alias line, CALLSIGN,TARGET with exactly one comma, which sends the look-up\n"
    "on to TARGET (1 to 6 letters and digits, in any book). The callsign has 1 to 6 letters\n"
    "and digits and begins with the book's letter (G, I or V); it is stored in upper case.\n"
    "Blank lines and lines that begin with \"#\" are passed over; a line holds at most 254\n"
    "characters. The lines are sorted as the server searches them; of two lines with one\n"
    "callsign the first is kept.\n" FIELDS_HELP;

constexpr const char* usHelp =
    "Usage: cbkbuild us --records FILE --root ROOT [--charset NAME] [--keep N]\n"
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

// The pieces of a message, one after the other.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces)
        text += piece;
    return text;
}

// The fields of a record line checked: control characters in its text fields written as
// blanks (and told), the date fields checked and ISO dates turned into YYDDD, a bad one
// reported and left empty. An alias line is left to the book's check: its two fields are keys.
std::string checkedRecordLine(const std::string& line, const std::filesystem::path& file,
                              std::size_t number, CleanedFields& cleaned) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        const std::size_t comma = line.find(',', at);
        fields.push_back(line.substr(at, comma == std::string::npos ? comma : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (fields.size() <= 2) return line;
    bool changed = false;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        if (cbk::isDateField(int(i)) || !holdsControlCharacter(fields[i])) continue;
        fields[i] = cleaned.cleaned(fields[i], number, "field " + std::to_string(i), fields[0]);
        changed = true;
    }
    for (const cbk::RecordField field : cbk::dateFields) {
        if (std::size_t(field) >= fields.size()) break;
        std::string& value = fields[field];
        const std::size_t start = value.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        const std::string date = value.substr(start, value.find_last_not_of(' ') - start + 1);
        const auto written = recordDate(date);
        if (!written) {
            reportLineError(file, number,
                            joined({"field ", std::to_string(int(field)), " '", date,
                                    "' is not a date YYDDD or YYYY-MM-DD: left empty"}));
        }
        value = written.value_or("");
        changed = true;
    }
    if (!changed) return line;
    std::string out = fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i)
        out += "," + fields[i];
    return out;
}

std::optional<NumberedLines> readNumberedLines(const std::filesystem::path& path, Charset charset) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reportError(joined({"cannot open ", path.string()}));
        return std::nullopt;
    }
    NumberedLines records;
    TextConverter converter(charset);
    CleanedFields cleaned(path);
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        records.lines.push_back(checkedRecordLine(converter.convert(line), path, number, cleaned));
        records.numbers.push_back(number);
    }
    if (in.bad()) {
        reportError(joined({"cannot read ", path.string()}));
        return std::nullopt;
    }
    cleaned.printCount();
    return records;
}

void upperCaseCallsigns(NumberedLines& records) {
    for (std::string& line : records.lines) {
        for (std::size_t i = 0; i < line.size() && line[i] != ','; ++i)
            line[i] = cbk::toAsciiUpper(line[i]);
    }
}

// Field 0 of each line turned from the callsign into its key; false when one has none.
bool keyUsCallsigns(NumberedLines& records, const std::filesystem::path& file) {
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

// Alias lines whose target belongs in this book but is none of its lines: a look-up of the
// alias answers nothing. Told as the book is written, the first few one by one, then their
// number; targets in other books are left to cbkcheck, which looks them up.
void reportAliasesLeadingNowhere(CallbookKind kind, const NumberedLines& records,
                                 const std::filesystem::path& file) {
    std::set<std::string, std::less<>> keys;
    for (const std::string& line : records.lines)
        keys.insert(line.substr(0, line.find(',')));
    constexpr std::size_t told = 5;
    std::size_t nowhere = 0;
    for (std::size_t i = 0; i < records.lines.size(); ++i) {
        const std::string& line = records.lines[i];
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) continue;
        std::string target = line.substr(comma + 1);
        for (char& c : target)
            c = cbk::toAsciiUpper(c);
        if (cbk::chooseCallbook(target) != kind) continue;
        cbk::CallsignText usKey;
        if (kind == CallbookKind::US && cbk::makeUsKey(usKey, target)) target = usKey.view();
        if (keys.contains(target)) continue;
        if (++nowhere > told) continue;
        reportLineError(file, records.numbers[i],
                        joined({"the alias line leads to ", line.substr(comma + 1),
                                ", which the book does not hold: its look-up finds no "
                                "record"}));
    }
    if (nowhere > told) {
        reportError(joined({file.string(), ": in all ", std::to_string(nowhere),
                            " alias lines lead nowhere (the first ", std::to_string(told),
                            " are told above)"}));
    }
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
    const auto charset = charsetOption(arguments);
    const auto keptTrees = keptTreesOption(arguments);
    if (!charset || !keptTrees) return 2;
    const std::filesystem::path file(*records);
    auto lines = readNumberedLines(file, *charset);
    if (!lines) return 1;
    if (kind == CallbookKind::US) {
        if (!keyUsCallsigns(*lines, file)) return 1;
    } else {
        upperCaseCallsigns(*lines);
    }
    reportAliasesLeadingNowhere(kind, *lines, file);
    return writeNumberedBook(std::filesystem::path(*root), kind, *lines, file, *keptTrees) ? 0 : 1;
}

}  // namespace

int runDxCommand(Arguments arguments) {
    if (hasOption(arguments, "--help")) {
        std::fputs(dxHelp, stdout);
        std::printf("\n%s\n%s%s", canadaListHelp, charsetHelp, keepHelp);
        return 0;
    }
    const auto book = optionValue(arguments, "--book");
    if (book && *book == "canada" && hasOption(arguments, "--ised"))
        return runCanadaFromList(arguments);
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
        std::printf("\n%s\n%s%s", usDumpHelp, charsetHelp, keepHelp);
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
