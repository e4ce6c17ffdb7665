#include "cbkbuild/uls_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <system_error>
#include <unordered_map>

#include "callbook/book_order.h"
#include "cbkbuild/book_writer.h"
#include "cbkbuild/tool_support.h"
#include "cbkbuild/zip_input.h"
#include "common/ascii.h"

namespace cbkbuild {

namespace {

// Field numbers as the dump's documentation counts them, from 1.
enum EntityField {
    enRecordType = 1,
    enSystemId = 2,
    enCallSign = 5,
    enEntityType = 6,
    enEntityName = 8,
    enFirstName = 9,
    enMiddleInitial = 10,
    enLastName = 11,
    enSuffix = 12,
    enStreet = 16,
    enCity = 17,
    enState = 18,
    enZip = 19,
    enPoBox = 20,
    enFrn = 23,
    enApplicantType = 24,
    enFieldsRead = enApplicantType,
    enFieldCount = 30,
};

enum AmateurField {
    amRecordType = 1,
    amSystemId = 2,
    amCallSign = 5,
    amOperatorClass = 6,
    amPreviousCall = 16,
    amPreviousClass = 17,
    amFieldsRead = amPreviousClass,
    amFieldCount = 18,
};

enum HeaderField {
    hdRecordType = 1,
    hdSystemId = 2,
    hdCallSign = 5,
    hdStatus = 6,
    hdGrantDate = 8,
    hdExpiryDate = 9,
    hdFieldsRead = hdExpiryDate,
    hdFieldCount = 59,  // 51 and 55 in earlier versions of the layout
};

// The text fields a record takes, by name, for telling which of them held control characters.
struct NamedField {
    std::size_t number;
    std::string_view name;
};

constexpr NamedField entityTextFields[] = {
    {enEntityName, "entity name"},
    {enFirstName, "first name"},
    {enMiddleInitial, "middle initial"},
    {enLastName, "last name"},
    {enSuffix, "suffix"},
    {enStreet, "street"},
    {enCity, "city"},
    {enState, "state"},
    {enZip, "ZIP code"},
    {enPoBox, "PO box"},
};

constexpr NamedField amateurTextFields[] = {
    {amOperatorClass, "operator class"},
    {amPreviousCall, "previous call sign"},
    {amPreviousClass, "previous operator class"},
};

// The fields of one row that held control characters, one bit a field number.
using ControlFields = std::uint32_t;
static_assert(enFieldsRead < 32 && amFieldsRead < 32);

constexpr std::size_t maxFieldsKept = 64;
// The call sign stands in field 5 of every row.
constexpr std::size_t callSignField = 5;
// A row runs over a few lines at most; more would be a file of another kind, read as one row.
constexpr std::size_t maxLinesOfRow = 16;
constexpr std::string_view activeStatus = "A";
constexpr std::string_view licenseeEntity = "L";
constexpr std::string_view licenseeContactEntity = "CL";
constexpr std::string_view clubApplicant = "B";
constexpr std::string_view clubClassWord = "CLUB";

// Blank lines, and the Ctrl-Z that old tools put at the end, are passed over.
bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t\x1a") == std::string_view::npos;
}

// The rows of one record file. A text field may hold a line break, so a line that does not
// begin with the file's record type and "|" goes on with the row before it, joined with one
// blank in place of the break.
class DumpLines {
  public:
    DumpLines(DumpInput& input, const DumpProgress& progress, std::string_view recordType,
              JoinedRows& joined)
        : lines_(input, progress), prefix_(std::string(recordType) + "|"), joined_(joined) {}

    /// The next row, valid until the next call; false at the end of the file or on a read
    /// error.
    bool next(std::string_view& row) {
        if (!pending_ && !nextLine()) return false;
        row_.swap(line_);
        rowNumber_ = lineNumber_;
        pending_ = false;
        std::size_t linesOfRow = 1;
        while (nextLine()) {
            if (std::string_view(line_).starts_with(prefix_) || linesOfRow == maxLinesOfRow) {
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

  private:
    // The next line that is not blank, into `line_`.
    bool nextLine() {
        std::string_view line;
        while (lines_.next(line)) {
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
    std::string line_;
    std::string row_;
    std::size_t lineNumber_ = 0;
    std::size_t rowNumber_ = 0;
    bool pending_ = false;
};

// A dump row split at its "|" separators; fields are numbered from 1.
struct Row {
    std::array<std::string_view, maxFieldsKept> fields;
    std::size_t count = 0;
    std::size_t lastFilled = 0;  // the number of the last field that is not empty

    std::string_view field(std::size_t number) const {
        return number >= 1 && number <= count && number <= maxFieldsKept ? fields[number - 1]
                                                                         : std::string_view();
    }
};

Row splitRow(std::string_view line) {
    Row row;
    for (;;) {
        const std::size_t bar = line.find('|');
        const std::string_view field = line.substr(0, bar);
        if (row.count < maxFieldsKept) row.fields[row.count] = field;
        ++row.count;
        if (!field.empty()) row.lastFilled = row.count;
        if (bar == std::string_view::npos) break;
        line.remove_prefix(bar + 1);
    }
    return row;
}

std::string inQuotes(std::string_view text) {
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

std::optional<std::uint64_t> systemId(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!cbk::isAsciiDigit(c)) return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

struct HeaderRow {
    std::string status;
    std::string grantDate;
    std::string expiryDate;
    std::int32_t grantStamp = -1;  // full year and day as yyyyddd, to find the latest grant
    std::size_t line = 0;
    bool matched = false;
};

struct AmateurRow {
    std::string operatorClass;
    std::string previousCall;
    std::string previousClass;
    std::size_t line = 0;
    ControlFields controls = 0;
};

struct KeptLicence {
    std::string key;
    std::string callsign;
    std::string line;
    std::string previousCall;
    std::string entityType;
    std::int32_t grant = -1;
    std::size_t entityLine = 0;
    ControlFields entityControls = 0;
    std::size_t amateurLine = 0;
    ControlFields amateurControls = 0;
};

std::optional<int> number(std::string_view text, std::size_t minDigits, std::size_t maxDigits) {
    if (text.size() < minDigits || text.size() > maxDigits) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (!cbk::isAsciiDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// yyyy * 1000 + day of the year, or nothing.
std::optional<int> dayStamp(std::string_view date) {
    const std::size_t first = date.find('/');
    const std::size_t second = first == std::string_view::npos ? first : date.find('/', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto month = number(date.substr(0, first), 1, 2);
    const auto day = number(date.substr(first + 1, second - first - 1), 1, 2);
    const auto year = number(date.substr(second + 1), 4, 4);
    if (!month || !day || !year) return std::nullopt;
    const auto days = dayOfYear(*year, *month, *day);
    if (!days) return std::nullopt;
    return *year * 1000 + *days;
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

class DumpReader {
  public:
    DumpReader(DumpFiles& files, const DumpProgress& progress, Charset charset)
        : files_(files), progress_(progress), converter_(charset) {}

    DumpResult read() {
        if (readHeaders() && readAmateurs() && readEntities()) {
            keepFirstOfEachCallsign();
            makeAliases();
        }
        return std::move(result_);
    }

  private:
    // A text field of `row` as the book takes it; `controls` notes whether it held control
    // characters.
    std::string text(const Row& row, std::size_t number, ControlFields& controls) {
        const std::string converted = converter_.convert(row.field(number));
        if (holdsControlCharacter(converted)) controls |= ControlFields(1) << number;
        return cleanValue(converted);
    }

    // The fields of a licence that reaches the book and held control characters, told as its
    // other problems are.
    void tellControls(const DumpInput& input, std::size_t line, std::string_view callsign,
                      ControlFields controls, std::span<const NamedField> fields) {
        for (const NamedField& field : fields) {
            if ((controls & (ControlFields(1) << field.number)) == 0) continue;
            ++result_.summary.controlCharacterFields;
            problem(input, line,
                    controlCharactersMessage("field " + std::to_string(field.number) + " (" +
                                                 std::string(field.name) + ")",
                                             callsign));
        }
    }

    void problem(const DumpInput& input, std::size_t line, std::string message) {
        std::size_t& shown = shownPerFile_[input.name];
        if (shown == maxProblemsShownPerFile) {
            ++result_.summary.problemsNotShown;
            return;
        }
        ++shown;
        result_.problems.push_back({input.name, line, std::move(message)});
    }

    // The row split into fields, or nothing (reported) when it is not a row of the file's kind.
    // Fields after the layout's last are taken only when all of them are empty: a "|" inside
    // a field would otherwise shift every field after it.
    std::optional<Row> rowOf(const DumpInput& input, const DumpLines& lines, std::string_view line,
                             std::string_view recordType, std::size_t fieldsRead,
                             std::size_t fieldCount) {
        const Row row = splitRow(line);
        std::string wrong;
        if (row.field(1) != recordType) {
            wrong = "not an " + std::string(recordType) + " row (it begins with " +
                    inQuotes(line.substr(0, 12)) + ")";
        } else if (row.count < fieldsRead) {
            wrong = "an " + std::string(recordType) + " row has at least " +
                    std::to_string(fieldsRead) + " fields, this one " + std::to_string(row.count);
        } else if (row.lastFilled > fieldCount ||
                   (row.count > fieldCount && recordType == "EN" && !entityFieldsInPlace(row))) {
            ++result_.summary.strayBars;
            wrong = "an " + std::string(recordType) + " row has " + std::to_string(fieldCount) +
                    " fields, this one " + std::to_string(row.count) +
                    " (a \"|\" inside a field?), call sign " +
                    inQuotes(cleanValue(row.field(callSignField)));
        } else if (!systemId(row.field(2))) {
            wrong = "unique system identifier " + inQuotes(row.field(2)) + " is not a number";
        }
        if (wrong.empty()) return row;
        ++result_.summary.malformedRows;
        problem(input, lines.number(), wrong + ": left out");
        return std::nullopt;
    }

    bool failed(const DumpInput& input, const DumpLines& lines) {
        if (!lines.failed()) return false;
        result_.failure =
            "cannot read " + input.name + " after line " + std::to_string(lines.number());
        return true;
    }

    // A date of the header row, checked; empty when absent or not a date.
    std::string headerDate(const DumpInput& input, const DumpLines& lines, std::string_view date,
                           std::string_view what) {
        const std::string cleaned = cleanValue(date);
        if (cleaned.empty()) return cleaned;
        if (const auto converted = yyddd(cleaned)) return *converted;
        problem(
            input, lines.number(),
            std::string(what) + " " + inQuotes(cleaned) + " is not a date mm/dd/yyyy: left empty");
        return {};
    }

    bool readHeaders() {
        DumpInput& input = files_.headers;
        DumpLines lines(input, progress_, "HD", result_.summary.joined[input.name]);
        std::string_view line;
        while (lines.next(line)) {
            ++result_.summary.headerRows;
            const auto row = rowOf(input, lines, line, "HD", hdFieldsRead, hdFieldCount);
            if (!row) continue;
            const std::uint64_t id = *systemId(row->field(hdSystemId));
            HeaderRow header;
            header.status = upperCased(cleanValue(row->field(hdStatus)));
            header.line = lines.number();
            if (header.status == activeStatus) {
                header.grantDate = headerDate(input, lines, row->field(hdGrantDate), "grant date");
                header.expiryDate =
                    headerDate(input, lines, row->field(hdExpiryDate), "expiry date");
                if (const auto stamp = dayStamp(cleanValue(row->field(hdGrantDate))))
                    header.grantStamp = *stamp;
            }
            const auto [place, added] = headers_.try_emplace(id, std::move(header));
            if (!added) {
                ++result_.summary.malformedRows;
                problem(input, lines.number(),
                        "a second HD row for unique system identifier " +
                            std::string(row->field(hdSystemId)) + " (the first is at line " +
                            std::to_string(place->second.line) + "): left out");
            }
        }
        return !failed(input, lines);
    }

    bool readAmateurs() {
        DumpInput& input = files_.amateurs;
        DumpLines lines(input, progress_, "AM", result_.summary.joined[input.name]);
        std::string_view line;
        while (lines.next(line)) {
            ++result_.summary.amateurRows;
            const auto row = rowOf(input, lines, line, "AM", amFieldsRead, amFieldCount);
            if (!row) continue;
            const std::uint64_t id = *systemId(row->field(amSystemId));
            const auto header = headers_.find(id);
            // Only the rows of active licences are needed; the others would only take memory.
            if (header == headers_.end() || header->second.status != activeStatus) continue;
            AmateurRow amateur;
            amateur.line = lines.number();
            amateur.operatorClass = classWord(text(*row, amOperatorClass, amateur.controls));
            amateur.previousCall = upperCased(text(*row, amPreviousCall, amateur.controls));
            amateur.previousClass = classWord(text(*row, amPreviousClass, amateur.controls));
            amateurs_.try_emplace(id, std::move(amateur));
        }
        return !failed(input, lines);
    }

    bool readEntities() {
        DumpInput& input = files_.entities;
        DumpLines lines(input, progress_, "EN", result_.summary.joined[input.name]);
        std::string_view line;
        while (lines.next(line)) {
            ++result_.summary.entityRows;
            const auto row = rowOf(input, lines, line, "EN", enFieldsRead, enFieldCount);
            if (row) takeEntity(input, lines.number(), *row);
        }
        for (const auto& [id, header] : headers_) {
            if (header.status == activeStatus && !header.matched)
                ++result_.summary.activeWithoutEntity;
        }
        headers_.clear();
        amateurs_.clear();
        return !failed(input, lines);
    }

    void takeEntity(const DumpInput& input, std::size_t lineNumber, const Row& row) {
        DumpSummary& summary = result_.summary;
        const std::uint64_t id = *systemId(row.field(enSystemId));
        const std::string callsign = upperCased(cleanValue(row.field(enCallSign)));
        const auto header = headers_.find(id);
        if (header == headers_.end()) {
            ++summary.withoutHeader;
            problem(input, lineNumber,
                    "no HD row for call sign " + inQuotes(callsign) + ": left out");
            return;
        }
        if (header->second.status != activeStatus) {
            ++summary.notActive[header->second.status];
            return;
        }
        const std::string entityType = upperCased(cleanValue(row.field(enEntityType)));
        // A licence may have more entities than its licensee; the licensee's row is the one
        // the callbook shows.
        header->second.matched = true;
        const auto earlier = licenceOfId_.find(id);
        const bool replacing = earlier != licenceOfId_.end();
        if (replacing &&
            (entityType != licenseeEntity || kept_[earlier->second].entityType == licenseeEntity))
            return;
        const auto key = usCallbookKey(callsign);
        if (!key) {
            ++summary.notUsCallsign;
            problem(input, lineNumber,
                    "call sign " + inQuotes(callsign) +
                        " is not one the US callbook can hold: left out");
            return;
        }
        UsLicence licence;
        licence.key = *key;
        ControlFields controls = 0;
        const auto field = [&](std::size_t number) { return text(row, number, controls); };
        const bool club = upperCased(cleanValue(row.field(enApplicantType))) == clubApplicant;
        if (club) {
            // The club's name alone on the name line, without the blank before a surname.
            licence.firstName = field(enEntityName);
        } else {
            licence.lastName = field(enLastName);
            if (licence.lastName.empty()) licence.lastName = field(enEntityName);
            licence.suffix = field(enSuffix);
            licence.firstName = field(enFirstName);
            licence.middleInitial = field(enMiddleInitial);
        }
        licence.grantDate = header->second.grantDate;
        licence.expiryDate = header->second.expiryDate;
        licence.street = field(enStreet);
        if (licence.street.empty()) licence.street = poBoxLine(field(enPoBox));
        licence.city = field(enCity);
        licence.state = field(enState);
        licence.zip = zipCode(field(enZip));
        const auto amateur = amateurs_.find(id);
        if (amateur != amateurs_.end()) {
            licence.operatorClass = amateur->second.operatorClass;
            licence.previousCall = amateur->second.previousCall;
            licence.previousClass = amateur->second.previousClass;
        }
        if (club) licence.operatorClass = std::string(clubClassWord);
        auto line = usRecordLine(licence, converter_.charset());
        if (!line) {
            ++summary.tooLong;
            problem(input, lineNumber,
                    "the record of " + callsign + " does not fit in " +
                        std::to_string(longestBookLine) + " characters: left out");
            return;
        }
        KeptLicence kept{*key,
                         callsign,
                         std::move(*line),
                         licence.previousCall,
                         entityType,
                         header->second.grantStamp,
                         lineNumber,
                         controls};
        if (amateur != amateurs_.end()) {
            kept.amateurLine = amateur->second.line;
            kept.amateurControls = amateur->second.controls;
        }
        if (replacing) {
            kept_[earlier->second] = std::move(kept);
            return;
        }
        if (amateur == amateurs_.end()) {
            ++summary.withoutAmateur;
            problem(input, lineNumber,
                    "no AM row for call sign " + callsign +
                        ": kept without operator class and previous call sign");
        }
        licenceOfId_[id] = kept_.size();
        kept_.push_back(std::move(kept));
    }

    void keepFirstOfEachCallsign() {
        for (std::size_t i = 0; i < kept_.size(); ++i) {
            const auto [first, added] = licenceOfKey_.try_emplace(kept_[i].key, i);
            if (added) continue;
            ++result_.summary.duplicates;
            problem(files_.entities, kept_[i].entityLine,
                    "call sign " + kept_[i].callsign + " again (first at line " +
                        std::to_string(kept_[first->second].entityLine) + "): left out");
            kept_[i].line.clear();
        }
        for (KeptLicence& licence : kept_) {
            if (licence.line.empty()) continue;
            tellControls(files_.entities, licence.entityLine, licence.callsign,
                         licence.entityControls, entityTextFields);
            tellControls(files_.amateurs, licence.amateurLine, licence.callsign,
                         licence.amateurControls, amateurTextFields);
            ++result_.summary.kept;
            if (licence.entityType == licenseeContactEntity) ++result_.summary.contactOnly;
            result_.lines.push_back(std::move(licence.line));
        }
    }

    void makeAliases() {
        DumpSummary& summary = result_.summary;
        struct Claim {
            std::size_t holder;
            std::size_t claims;
        };
        std::unordered_map<std::string, Claim> claimOfPrevious;
        std::vector<std::string> order;
        for (std::size_t i = 0; i < kept_.size(); ++i) {
            const KeptLicence& licence = kept_[i];
            if (licence.previousCall.empty() || licenceOfKey_.at(licence.key) != i) continue;
            const auto key = usCallbookKey(licence.previousCall);
            if (!key) {
                ++summary.previousNotUs;
                problem(files_.entities, licence.entityLine,
                        "previous call sign " + inQuotes(licence.previousCall) + " of " +
                            licence.callsign + " is not one the US callbook can hold: no alias");
                continue;
            }
            if (licenceOfKey_.contains(*key)) {
                if (*key != licence.key) ++summary.previousHeld;
                continue;
            }
            const auto [claim, added] = claimOfPrevious.try_emplace(*key, Claim{i, 1});
            if (added) {
                order.push_back(*key);
                continue;
            }
            if (++claim->second.claims == 2) ++summary.previousClaimedTwice;
            // The one who gave the call sign up last is the one it leads to.
            if (licence.grant > kept_[claim->second.holder].grant) claim->second.holder = i;
        }
        for (const std::string& key : order) {
            result_.lines.push_back(key + "," + kept_[claimOfPrevious[key].holder].callsign + "\n");
            ++summary.aliases;
        }
    }

    DumpFiles& files_;
    const DumpProgress& progress_;
    TextConverter converter_;
    DumpResult result_;
    std::map<std::string, std::size_t> shownPerFile_;
    std::unordered_map<std::uint64_t, HeaderRow> headers_;
    std::unordered_map<std::uint64_t, AmateurRow> amateurs_;
    std::unordered_map<std::uint64_t, std::size_t> licenceOfId_;
    std::unordered_map<std::string, std::size_t> licenceOfKey_;
    std::vector<KeptLicence> kept_;
};

bool openFolderFile(const std::filesystem::path& folder, std::string_view name, DumpInput& input) {
    std::error_code error;
    std::filesystem::path found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (upperCased(entry.path().filename().string()) == upperCased(name)) {
            found = entry.path();
            break;
        }
    }
    if (error) {
        reportError("cannot read the folder " + folder.string() + ": " + error.message());
        return false;
    }
    if (found.empty()) {
        reportError(folder.string() + " holds no " + std::string(name) +
                    " (the dump's EN.dat, AM.dat and HD.dat are needed)");
        return false;
    }
    return openDiskInput(found, input);
}

}  // namespace

std::optional<DumpFiles> openDumpFolder(const std::filesystem::path& folder) {
    DumpFiles files;
    if (!openFolderFile(folder, "EN.dat", files.entities) ||
        !openFolderFile(folder, "AM.dat", files.amateurs) ||
        !openFolderFile(folder, "HD.dat", files.headers))
        return std::nullopt;
    return files;
}

std::optional<DumpFiles> openDumpZip(const std::filesystem::path& zip) {
    auto inputs = openZipInputs(zip, {"EN.dat", "AM.dat", "HD.dat"},
                                "the dump's EN.dat, AM.dat and HD.dat are needed");
    if (!inputs) return std::nullopt;
    DumpFiles files;
    files.entities = std::move((*inputs)[0]);
    files.amateurs = std::move((*inputs)[1]);
    files.headers = std::move((*inputs)[2]);
    return files;
}

DumpResult readUlsDump(DumpFiles& files, const DumpProgress& progress, Charset charset) {
    return DumpReader(files, progress, charset).read();
}

std::optional<std::string> usRecordLine(UsLicence licence, Charset charset) {
    RecordValues values;
    values[cbk::keyField] = std::move(licence.key);
    values[cbk::lastNameField] = std::move(licence.lastName);
    values[cbk::suffixField] = std::move(licence.suffix);
    values[cbk::firstNameField] = std::move(licence.firstName);
    values[cbk::middleInitialField] = std::move(licence.middleInitial);
    values[cbk::licensedField] = std::move(licence.grantDate);
    values[cbk::expiresField] = std::move(licence.expiryDate);
    values[cbk::streetField] = std::move(licence.street);
    values[cbk::cityField] = std::move(licence.city);
    values[cbk::countyField] = std::move(licence.state);
    values[cbk::postcodeField] = std::move(licence.zip);
    values[cbk::classField] = std::move(licence.operatorClass);
    values[cbk::previousCallField] = std::move(licence.previousCall);
    values[cbk::previousClassField] = std::move(licence.previousClass);
    // The surname, or a club's name, is what identifies the holder; it goes last.
    return recordLine(std::move(values),
                      {cbk::streetField, cbk::suffixField, cbk::middleInitialField,
                       cbk::firstNameField, cbk::lastNameField},
                      charset);
}

std::string poBoxLine(std::string_view poBox) {
    if (poBox.empty() || !cbk::isAsciiDigit(poBox.front())) return std::string(poBox);
    return "PO BOX " + std::string(poBox);
}

std::optional<std::string> usCallbookKey(std::string_view callsign) {
    cbk::CallsignText key;
    if (callsign.size() > 6 || cbk::chooseCallbook(callsign) != cbk::CallbookKind::US ||
        !cbk::makeUsKey(key, callsign))
        return std::nullopt;
    // The server's key takes no more than three suffix letters and ignores what follows; a
    // call sign the key does not spell out whole would be found under another one.
    std::string spelled;
    for (const char c : key.view()) {
        if (c != ' ') spelled += c;
    }
    if (spelled != callsign) return std::nullopt;
    return std::string(key.view());
}

std::optional<std::string> yyddd(std::string_view date) {
    const auto stamp = dayStamp(date);
    if (!stamp) return std::nullopt;
    char text[8];
    std::snprintf(text, sizeof text, "%02d%03d", (*stamp / 1000) % 100, *stamp % 1000);
    return std::string(text);
}

std::string classWord(std::string_view code) {
    struct ClassName {
        std::string_view code;
        std::string_view word;
    };
    static constexpr ClassName names[] = {
        {"E", "EXTRA"}, {"A", "ADV"}, {"G", "GEN"}, {"T", "TECH"}, {"P", "TECH+"}, {"N", "NOVICE"},
    };
    for (const ClassName& name : names) {
        if (code == name.code) return std::string(name.word);
    }
    return std::string(code);
}

std::string zipCode(std::string_view zip) {
    if (zip.size() != 9) return std::string(zip);
    for (const char c : zip) {
        if (!cbk::isAsciiDigit(c)) return std::string(zip);
    }
    return std::string(zip.substr(0, 5)) + "-" + std::string(zip.substr(5));
}

}  // namespace cbkbuild
