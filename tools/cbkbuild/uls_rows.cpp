#include "cbkbuild/uls_rows.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "cbkbuild/record_line_writer.h"
#include "cbkbuild/tool_support.h"
#include "cbkbuild/uls_values.h"
#include "common/ascii.h"

namespace cbkbuild {

namespace {

// The call sign stands in field 5 of every row.
constexpr std::size_t callSignField = 5;
// A row runs over a few lines at most; more would be a file of another kind, read as one row.
constexpr std::size_t maxLinesOfRow = 16;
constexpr std::string_view clubApplicant = "B";

// Blank lines, and the Ctrl-Z that old tools put at the end, are passed over.
bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t\x1a") == std::string_view::npos;
}

// The rows of one record file. A text field may hold a line break, so a line that does not
// begin with the file's record type and "|" goes on with the row before it, joined with one
// blank in place of the break.
class DumpLines {
  public:
    DumpLines(SourceInput& input, const ReadingProgress& progress, std::string_view recordType,
              JoinedRows& joined, std::function<void(std::size_t line)> tooLong)
        : lines_(input, progress),
          prefix_(std::string(recordType) + "|"),
          joined_(joined),
          tooLong_(std::move(tooLong)) {}

    /// The next row, valid until the next call; false at the end of the file or on a read
    /// error.
    bool next(std::string_view& row) {
        if (!pending_ && !nextLine()) return false;
        row_.swap(line_);
        rowNumber_ = lineNumber_;
        pending_ = false;
        std::size_t linesOfRow = 1;
        while (nextLine()) {
            if (std::string_view(line_).starts_with(prefix_) || linesOfRow == maxLinesOfRow ||
                row_.size() + 1 + line_.size() > longestInputLine) {
                pending_ = true;
                break;
            }
            if (linesOfRow++ == 1) {
                if (joined_.rows++ == 0) joined_.firstLine = rowNumber_;
            }
            row_ += ' ';
            row_ += line_;
        }
        row = row_;
        return true;
    }

    /// The line the row given last begins on.
    std::size_t number() const { return rowNumber_; }
    bool failed() const { return lines_.failed(); }
    std::string failure() const { return lines_.failure(); }

  private:
    // The next line that is not blank, into `line_`.
    bool nextLine() {
        std::string_view line;
        while (lines_.next(line)) {
            if (lines_.tooLong()) {
                tooLong_(lines_.number());
                continue;
            }
            if (isBlank(line)) continue;
            line_.assign(line);
            lineNumber_ = lines_.number();
            return true;
        }
        return false;
    }

    InputLines lines_;
    std::string prefix_;
    JoinedRows& joined_;
    std::function<void(std::size_t line)> tooLong_;
    std::string line_;
    std::string row_;
    std::size_t lineNumber_ = 0;
    std::size_t rowNumber_ = 0;
    bool pending_ = false;
};

std::optional<std::uint64_t> systemId(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!cbk::isAsciiDigit(c)) return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

bool isCode(std::string_view text, std::size_t length, bool (*allowed)(char)) {
    return text.empty() ||
           (text.size() <= length && std::all_of(text.begin(), text.end(), allowed));
}

bool isLetter(char c) {
    return cbk::isAsciiLetter(c);
}
bool isZipCharacter(char c) {
    return cbk::isAsciiDigit(c) || c == '-';
}
bool isDigit(char c) {
    return cbk::isAsciiDigit(c);
}

// A row that ends in empty fields past the layout's last either has a "|" after its last
// field, or a "|" inside a text field that pushed its last fields out: then the codes after
// the address no longer stand where they belong.
bool entityFieldsInPlace(const Row& row) {
    return isCode(row.field(enState), 2, isLetter) &&
           isCode(row.field(enZip), 10, isZipCharacter) && isCode(row.field(enFrn), 10, isDigit) &&
           isCode(row.field(enApplicantType), 1, isLetter);
}

// A text field of `row` as the book takes it; `controls` notes whether it held control
// characters.
std::string text(FileReading& f, const Row& row, std::size_t number, ControlFields& controls) {
    const std::string_view field = row.field(number);
    // Nearly every field is plain ASCII, which no charset changes: no copy to convert.
    bool plain = true;
    bool control = false;
    for (const char c : field) {
        plain &= static_cast<unsigned char>(c) < 0x80;
        control |= cbk::isControlCharacter(c);
    }
    if (plain) {
        if (control) controls |= ControlFields(1) << number;
        return cleanValue(field);
    }
    const std::string converted = f.converter.convert(field);
    const Charset charset = f.converter.charset();
    if (holdsControlCharacter(converted, charset)) controls |= ControlFields(1) << number;
    return cleanValue(converted, charset);
}

// Reports a line too long for the file, and leaves it out.
std::function<void(std::size_t)> tooLongIn(const DumpStages& stages, FileReading& f,
                                           const SourceInput& input) {
    return [&stages, &f, &input](std::size_t line) {
        ++f.summary.overlongLines;
        stages.problem(input, line,
                       "longer than " + std::to_string(longestInputLine) +
                           " bytes, no row of the dump: left out",
                       ProblemLog::overlongLine);
    };
}

// Splits the row into `f.row`; false (reported) when it is not a row of the file's kind.
// Fields after the layout's last are taken only when all of them are empty: a "|" inside
// a field would otherwise shift every field after it.
bool rowOf(const DumpStages& stages, FileReading& f, const SourceInput& input,
           const DumpLines& lines, std::string_view line, std::string_view recordType,
           std::size_t fieldsRead, std::size_t fieldCount) {
    Row& row = f.row;
    splitRow(line, row);
    std::string wrong;
    if (row.field(1) != recordType) {
        wrong = "not an " + std::string(recordType) + " row (it begins with " +
                inQuotes(line.substr(0, 12)) + ")";
    } else if (row.count < fieldsRead) {
        wrong = "an " + std::string(recordType) + " row has at least " +
                std::to_string(fieldsRead) + " fields, this one " + std::to_string(row.count);
    } else if (row.lastFilled > fieldCount ||
               (row.count > fieldCount && recordType == "EN" && !entityFieldsInPlace(row))) {
        ++f.summary.strayBars;
        wrong = "an " + std::string(recordType) + " row has " + std::to_string(fieldCount) +
                " fields, this one " + std::to_string(row.count) +
                " (a \"|\" inside a field?), call sign " +
                inQuotes(cleanValue(row.field(callSignField)));
    } else if (!systemId(row.field(2))) {
        wrong = "unique system identifier " + inQuotes(row.field(2)) + " is not a number";
    }
    if (wrong.empty()) return true;
    ++f.summary.malformedRows;
    stages.problem(input, lines.number(), wrong + ": left out");
    return false;
}

bool failed(FileReading& f, const DumpLines& lines) {
    if (!lines.failed()) return false;
    f.failure.fail(lines.failure());
    return true;
}

bool failed(FileReading& f, const SpilledSort& sort) {
    return f.failure.take(sort.failure());
}

// The end of a file's reading: false when it or its sort failed.
bool ended(FileReading& f, const DumpLines& lines, SpilledSort& sorted) {
    return !failed(f, lines) && !failed(f, sorted) && (sorted.finish() || !failed(f, sorted));
}

// A date of the header row, already cleaned, and its day when it is a date: as the book shows
// it, or (reported) empty when it is not a date.
std::string headerDate(const DumpStages& stages, const SourceInput& input, const DumpLines& lines,
                       std::string_view cleaned, std::optional<int> day, std::string_view what) {
    if (cleaned.empty()) return {};
    if (day) return yydddText(*day / 1000, *day % 1000);
    stages.problem(
        input, lines.number(),
        std::string(what) + " " + inQuotes(cleaned) + " is not a date mm/dd/yyyy: left empty");
    return {};
}

}  // namespace

// The bars are found eight bytes at a time: most fields are short or empty, where a search
// call for each would cost more than the field.
void splitRow(std::string_view line, Row& row) {
    row.count = 0;
    row.lastFilled = 0;
    const char* const data = line.data();
    std::size_t start = 0;
    const auto endField = [&](std::size_t end) {
        const std::size_t length = end - start;
        if (row.count < maxFieldsKept)
            row.fields[row.count] = std::string_view(data + start, length);
        ++row.count;
        if (length > 0) row.lastFilled = row.count;
        start = end + 1;
    };
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
        constexpr std::uint64_t bars = 0x7c7c7c7c7c7c7c7cULL;  // '|' in each byte
        for (; at + 8 <= line.size(); at += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + at, 8);
            const std::uint64_t x = word ^ bars;
            // The high bit of each byte that was a bar, and of no other.
            std::uint64_t found = ~(((x & low7) + low7) | x | low7);
            for (; found != 0; found &= found - 1)
                endField(at + std::size_t(std::countr_zero(found)) / 8);
        }
    }
    for (; at < line.size(); ++at) {
        if (data[at] == '|') endField(at);
    }
    endField(line.size());
}

namespace {

// The layout of a record file's rows.
struct RowLayout {
    std::string_view recordType;
    std::size_t fieldsRead;
    std::size_t fieldCount;
};

// Reads the rows of one record file into `sorted`, counting them in `rowsRead`: each row in
// the layout's form is made into its record (`f.record`) by `recordOf(row, line)`.
template <typename RecordOf>
bool readRows(const DumpStages& stages, const ReadingProgress& progress, FileReading& f,
              SpilledSort& sorted, SourceInput& input, const RowLayout& layout,
              std::size_t& rowsRead, RecordOf recordOf) {
    DumpLines lines(input, progress, layout.recordType, f.summary.joined[input.name],
                    tooLongIn(stages, f, input));
    std::string_view line;
    while (lines.next(line)) {
        ++rowsRead;
        if (!rowOf(stages, f, input, lines, line, layout.recordType, layout.fieldsRead,
                   layout.fieldCount))
            continue;
        recordOf(f.row, lines);
        if (!sorted.add(f.record)) break;
    }
    return ended(f, lines, sorted);
}

}  // namespace

bool readHeaderRows(const DumpStages& stages, const ReadingProgress& progress, FileReading& f,
                    SpilledSort& sorted) {
    SourceInput& input = stages.files.headers;
    const RowLayout layout{"HD", hdFieldsRead, hdFieldCount};
    return readRows(stages, progress, f, sorted, input, layout, f.summary.headerRows,
                    [&](const Row& row, const DumpLines& lines) {
                        HeaderRow header;
                        header.line = lines.number();
                        header.systemId = row.field(hdSystemId);
                        const std::string status = upperCased(cleanValue(row.field(hdStatus)));
                        header.status = status;
                        std::string grantDate;
                        std::string expiryDate;
                        if (status == activeStatus) {
                            // Each date is cleaned and its day found once.
                            const std::string grant = cleanValue(row.field(hdGrantDate));
                            const std::optional<int> grantDay = dayStamp(grant);
                            grantDate =
                                headerDate(stages, input, lines, grant, grantDay, "grant date");
                            const std::string expiry = cleanValue(row.field(hdExpiryDate));
                            expiryDate = headerDate(stages, input, lines, expiry, dayStamp(expiry),
                                                    "expiry date");
                            if (grantDay) header.grantStamp = *grantDay;
                        }
                        header.grantDate = grantDate;
                        header.expiryDate = expiryDate;
                        putHeaderRow(f.record, *systemId(header.systemId), header);
                    });
}

bool readAmateurRows(const DumpStages& stages, const ReadingProgress& progress, FileReading& f,
                     SpilledSort& sorted) {
    const RowLayout layout{"AM", amFieldsRead, amFieldCount};
    return readRows(
        stages, progress, f, sorted, stages.files.amateurs, layout, f.summary.amateurRows,
        [&](const Row& row, const DumpLines& lines) {
            AmateurRow amateur;
            amateur.line = lines.number();
            ControlFields& controls = amateur.controls;
            const std::string operatorClass = classWord(text(f, row, amOperatorClass, controls));
            const std::string previousCall = upperCased(text(f, row, amPreviousCall, controls));
            const std::string previousClass = classWord(text(f, row, amPreviousClass, controls));
            amateur.operatorClass = operatorClass;
            amateur.previousCall = previousCall;
            amateur.previousClass = previousClass;
            putAmateurRow(f.record, *systemId(row.field(amSystemId)), amateur);
        });
}

bool readEntityRows(const DumpStages& stages, const ReadingProgress& progress, FileReading& f,
                    SpilledSort& sorted) {
    const RowLayout layout{"EN", enFieldsRead, enFieldCount};
    EntityRow entity;
    return readRows(stages, progress, f, sorted, stages.files.entities, layout,
                    f.summary.entityRows, [&](const Row& row, const DumpLines& lines) {
                        entity.line = lines.number();
                        entity.controls = 0;
                        const auto field = [&](std::size_t number) {
                            return text(f, row, number, entity.controls);
                        };
                        entity.club =
                            upperCased(cleanValue(row.field(enApplicantType))) == clubApplicant;
                        UsLicence& licence = entity.licence;
                        licence = UsLicence{};
                        if (entity.club) {
                            // The club's name alone on the name line, without the blank before a
                            // surname.
                            licence.firstName = field(enEntityName);
                        } else {
                            licence.lastName = field(enLastName);
                            if (licence.lastName.empty()) licence.lastName = field(enEntityName);
                            licence.suffix = field(enSuffix);
                            licence.firstName = field(enFirstName);
                            licence.middleInitial = field(enMiddleInitial);
                        }
                        licence.street = field(enStreet);
                        if (licence.street.empty()) licence.street = poBoxLine(field(enPoBox));
                        licence.city = field(enCity);
                        licence.state = field(enState);
                        licence.zip = zipCode(field(enZip));
                        entity.callsign = upperCased(cleanValue(row.field(enCallSign)));
                        entity.entityType = upperCased(cleanValue(row.field(enEntityType)));
                        putEntityRow(f.record, *systemId(row.field(enSystemId)), entity);
                    });
}

}  // namespace cbkbuild
