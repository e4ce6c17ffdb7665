#include "cbkbuild/uls_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "callbook/book_order.h"
#include "cbkbuild/book_writer.h"
#include "cbkbuild/sorted_book.h"
#include "cbkbuild/spilled_sort.h"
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

// A dump row split at its "|" separators; fields are numbered from 1.
struct Row {
    // Only the first `count` are set: a row is filled again for each line, and most of its
    // fields are never read.
    std::array<std::string_view, maxFieldsKept> fields;
    std::size_t count = 0;
    std::size_t lastFilled = 0;  // the number of the last field that is not empty

    std::string_view field(std::size_t number) const {
        return number >= 1 && number <= count && number <= maxFieldsKept ? fields[number - 1]
                                                                         : std::string_view();
    }
};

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

// Values of a record spilled for sorting: each text a two-byte length and its bytes, each
// number eight bytes.
void putText(std::string& record, std::string_view text) {
    const std::size_t size = std::min<std::size_t>(text.size(), 0xffff);
    record += char(size >> 8);
    record += char(size & 0xff);
    record.append(text.substr(0, size));
}

std::string_view takeText(std::string_view& record) {
    if (record.size() < 2) return {};
    const std::size_t size = std::size_t(std::uint8_t(record[0])) << 8 | std::uint8_t(record[1]);
    const std::string_view text = record.substr(2, size);
    record.remove_prefix(std::min(record.size(), 2 + size));
    return text;
}

std::uint64_t takeNumber(std::string_view& record) {
    const std::uint64_t value = readBigEndian(record);
    record.remove_prefix(std::min<std::size_t>(record.size(), 8));
    return value;
}

// A dump this large is read by three threads and joined by more; a smaller one (in tests and
// fuzzing) by one, which starts faster.
constexpr std::uint64_t threadedFrom = std::uint64_t(1) << 20;

// Rows of the three files are sorted by system identifier, then line.
constexpr std::size_t rowKeyLength = 16;
// Licences by the book's order of their key, then the line that made each first.
constexpr std::size_t licenceKeyLength = bookSortKeyLength + 8;
// Book lines and claims of previous call signs: the key's order, whether a claim, the line.
constexpr std::size_t bookKeyLength = bookSortKeyLength + 1 + 8;
constexpr char lineTag = 0;
constexpr char claimTag = 1;

// A sorted stream and its current record.
struct SortedRows {
    SpilledSort& sort;
    std::string_view record;
    bool has = false;

    void advance() { has = sort.next(record); }
    std::uint64_t id() const { return readBigEndian(record); }
    std::string_view payload() const { return record.substr(rowKeyLength); }
    std::size_t line() const { return std::size_t(readBigEndian(record.substr(8))); }
};

struct HeaderRow {
    std::string status;
    std::string grantDate;
    std::string expiryDate;
    std::int64_t grantStamp = -1;  // full year and day as yyyyddd, to find the latest grant
    std::size_t line = 0;
};

struct AmateurRow {
    std::string operatorClass;
    std::string previousCall;
    std::string previousClass;
    std::size_t line = 0;
    ControlFields controls = 0;
};

struct EntityRow {
    std::string callsign;
    std::string entityType;
    bool club = false;
    UsLicence licence;  // the entity's values, without key, dates and class
    ControlFields controls = 0;
    std::size_t line = 0;
};

struct KeptLicence {
    std::string key;
    std::string callsign;
    std::string line;
    std::string previousCall;
    std::string entityType;
    std::int64_t grant = -1;
    std::size_t entityLine = 0;
    ControlFields entityControls = 0;
    std::size_t amateurLine = 0;
    ControlFields amateurControls = 0;
};

// Of each file's problems of a kind, the first by line are kept to be told and the rest
// counted.
class ProblemLog {
  public:
    explicit ProblemLog(std::size_t& notShown) : notShown_(notShown) {}

    void add(const std::string& file, std::size_t line, std::string message, int kind) {
        std::vector<Entry>& kept = byFile_[{file, kind}];
        Entry entry{line, sequence_++, std::move(message)};
        if (kept.size() < maxProblemsShownPerFile) {
            kept.push_back(std::move(entry));
            std::push_heap(kept.begin(), kept.end(), before);
            return;
        }
        ++notShown_;
        if (!before(entry, kept.front())) return;
        std::pop_heap(kept.begin(), kept.end(), before);
        kept.back() = std::move(entry);
        std::push_heap(kept.begin(), kept.end(), before);
    }

    /// The problems kept, the files in the order given, each by line.
    std::vector<DumpProblem> take(std::initializer_list<std::string_view> files) {
        std::vector<DumpProblem> problems;
        for (const std::string_view file : files) {
            std::vector<Entry> kept;
            for (auto at = byFile_.begin(); at != byFile_.end();) {
                if (at->first.first != file) {
                    ++at;
                    continue;
                }
                std::move(at->second.begin(), at->second.end(), std::back_inserter(kept));
                at = byFile_.erase(at);
            }
            std::sort(kept.begin(), kept.end(), before);
            for (Entry& entry : kept)
                problems.push_back({std::string(file), entry.line, std::move(entry.message)});
        }
        return problems;
    }

  private:
    struct Entry {
        std::size_t line;
        std::uint64_t sequence;
        std::string message;
    };
    static bool before(const Entry& a, const Entry& b) {
        return a.line != b.line ? a.line < b.line : a.sequence < b.sequence;
    }

    std::size_t& notShown_;
    std::map<std::pair<std::string, int>, std::vector<Entry>> byFile_;
    std::uint64_t sequence_ = 0;
};

class DumpReader {
  public:
    DumpReader(DumpFiles& files, const UlsReading& reading, Charset charset)
        : files_(files),
          reading_(reading),
          charset_(charset),
          log_(result_.summary.problemsNotShown) {
        if (reading_.progress) {
            progress_ = [this](std::string_view file, std::uint64_t done, std::uint64_t total) {
                const std::lock_guard<std::mutex> lock(progressMutex_);
                reading_.progress(file, done, total);
            };
        }
    }

    DumpResult read() {
        const std::size_t runBytes = reading_.runBytes;
        {
            // Each file's rows by identifier: the three sorts share the memory of one.
            SpilledSort headers(reading_.spillFolder, rowKeyLength, runBytes / 3,
                                reading_.spillFolderDescriptor);
            SpilledSort amateurs(reading_.spillFolder, rowKeyLength, runBytes / 3,
                                 reading_.spillFolderDescriptor);
            SpilledSort entities(reading_.spillFolder, rowKeyLength, runBytes / 3,
                                 reading_.spillFolderDescriptor);
            SpilledSort licences(reading_.spillFolder, licenceKeyLength, runBytes,
                                 reading_.spillFolderDescriptor);
            // The three files are read at once, each by its own thread.
            FileReading headerReading(charset_);
            FileReading amateurReading(charset_);
            FileReading entityReading(charset_);
            bool headersRead = false;
            bool amateursRead = false;
            bool entitiesRead = false;
            const std::uint64_t size = files_.headers.file->size() + files_.amateurs.file->size() +
                                       files_.entities.file->size();
            threaded_ = size >= threadedFrom;
            if (threaded_) {
                std::thread headerThread(
                    [&] { headersRead = readHeaders(headers, headerReading); });
                std::thread amateurThread(
                    [&] { amateursRead = readAmateurs(amateurs, amateurReading); });
                entitiesRead = readEntities(entities, entityReading);
                headerThread.join();
                amateurThread.join();
            } else {
                headersRead = readHeaders(headers, headerReading);
                amateursRead = readAmateurs(amateurs, amateurReading);
                entitiesRead = readEntities(entities, entityReading);
            }
            for (FileReading* f : {&headerReading, &entityReading, &amateurReading}) {
                addSummary(f->summary);
                if (result_.failure.empty()) result_.failure = f->failure;
            }
            if (headersRead && amateursRead && entitiesRead) {
                phase("sorting");
                if (join(headers, amateurs, entities, licences)) {
                    SpilledSort book(reading_.spillFolder, bookKeyLength, runBytes,
                                     reading_.spillFolderDescriptor);
                    if (keepFirstOfEachCallsign(licences, book)) {
                        phase("writing");
                        writeBookLines(book);
                    }
                }
            }
        }
        result_.problems =
            log_.take({files_.headers.name, files_.entities.name, files_.amateurs.name});
        return std::move(result_);
    }

  private:
    // What one file's reading counts and needs, apart from the others'.
    struct FileReading {
        explicit FileReading(Charset charset) : converter(charset) {}
        DumpSummary summary;
        TextConverter converter;
        Row row;
        std::string record;
        std::string failure;
    };

    void addSummary(const DumpSummary& s) {
        DumpSummary& into = result_.summary;
        into.entityRows += s.entityRows;
        into.amateurRows += s.amateurRows;
        into.headerRows += s.headerRows;
        into.malformedRows += s.malformedRows;
        into.strayBars += s.strayBars;
        into.overlongLines += s.overlongLines;
        for (const auto& [file, joined] : s.joined)
            into.joined[file] = joined;
    }

    void phase(std::string_view name) {
        if (reading_.phase) reading_.phase(name);
    }

    // A text field of `row` as the book takes it; `controls` notes whether it held control
    // characters.
    static std::string text(FileReading& f, const Row& row, std::size_t number,
                            ControlFields& controls) {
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

    // Kinds of problem capped apart from the others.
    static constexpr int rowProblem = 0;
    static constexpr int overlongLine = 1;

    void problem(const DumpInput& input, std::size_t line, std::string message,
                 int kind = rowProblem) {
        const std::lock_guard<std::mutex> lock(logMutex_);
        log_.add(input.name, line, std::move(message), kind);
    }

    // Reports a line too long for the file, and leaves it out.
    std::function<void(std::size_t)> tooLongIn(FileReading& f, const DumpInput& input) {
        return [this, &f, &input](std::size_t line) {
            ++f.summary.overlongLines;
            problem(input, line,
                    "longer than " + std::to_string(longestInputLine) +
                        " bytes, no row of the dump: left out",
                    overlongLine);
        };
    }

    // Splits the row into `f.row`; false (reported) when it is not a row of the file's kind.
    // Fields after the layout's last are taken only when all of them are empty: a "|" inside
    // a field would otherwise shift every field after it.
    bool rowOf(FileReading& f, const DumpInput& input, const DumpLines& lines,
               std::string_view line, std::string_view recordType, std::size_t fieldsRead,
               std::size_t fieldCount) {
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
        problem(input, lines.number(), wrong + ": left out");
        return false;
    }

    static bool failed(FileReading& f, const DumpLines& lines) {
        if (!lines.failed()) return false;
        f.failure = lines.failure();
        return true;
    }

    static bool failed(FileReading& f, const SpilledSort& sort) {
        if (sort.failure().empty()) return false;
        if (f.failure.empty()) f.failure = sort.failure();
        return true;
    }

    // The end of a file's reading: false when it or its sort failed.
    static bool ended(FileReading& f, const DumpLines& lines, SpilledSort& sorted) {
        return !failed(f, lines) && !failed(f, sorted) && (sorted.finish() || !failed(f, sorted));
    }

    bool sortFailed(const SpilledSort& sort) {
        if (sort.failure().empty()) return false;
        if (result_.failure.empty()) result_.failure = sort.failure();
        return true;
    }

    // The row's key in the sort of its file: system identifier, then line.
    static std::string& rowRecord(FileReading& f, std::uint64_t id, std::size_t line) {
        f.record.clear();
        appendBigEndian(f.record, id);
        appendBigEndian(f.record, line);
        return f.record;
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

    bool readHeaders(SpilledSort& sorted, FileReading& f) {
        DumpInput& input = files_.headers;
        DumpLines lines(input, progress_, "HD", f.summary.joined[input.name], tooLongIn(f, input));
        std::string_view line;
        while (lines.next(line)) {
            ++f.summary.headerRows;
            if (!rowOf(f, input, lines, line, "HD", hdFieldsRead, hdFieldCount)) continue;
            const Row& row = f.row;
            std::string& record = rowRecord(f, *systemId(row.field(hdSystemId)), lines.number());
            const std::string status = upperCased(cleanValue(row.field(hdStatus)));
            putText(record, status);
            std::int64_t stamp = -1;
            if (status == activeStatus) {
                putText(record, headerDate(input, lines, row.field(hdGrantDate), "grant date"));
                putText(record, headerDate(input, lines, row.field(hdExpiryDate), "expiry date"));
                if (const auto day = dayStamp(cleanValue(row.field(hdGrantDate)))) stamp = *day;
            } else {
                putText(record, {});
                putText(record, {});
            }
            appendBigEndian(record, std::uint64_t(stamp));
            putText(record, row.field(hdSystemId));
            if (!sorted.add(record)) break;
        }
        return ended(f, lines, sorted);
    }

    bool readAmateurs(SpilledSort& sorted, FileReading& f) {
        DumpInput& input = files_.amateurs;
        DumpLines lines(input, progress_, "AM", f.summary.joined[input.name], tooLongIn(f, input));
        std::string_view line;
        while (lines.next(line)) {
            ++f.summary.amateurRows;
            if (!rowOf(f, input, lines, line, "AM", amFieldsRead, amFieldCount)) continue;
            const Row& row = f.row;
            std::string& record = rowRecord(f, *systemId(row.field(amSystemId)), lines.number());
            ControlFields controls = 0;
            putText(record, classWord(text(f, row, amOperatorClass, controls)));
            putText(record, upperCased(text(f, row, amPreviousCall, controls)));
            putText(record, classWord(text(f, row, amPreviousClass, controls)));
            appendBigEndian(record, controls);
            if (!sorted.add(record)) break;
        }
        return ended(f, lines, sorted);
    }

    bool readEntities(SpilledSort& sorted, FileReading& f) {
        DumpInput& input = files_.entities;
        DumpLines lines(input, progress_, "EN", f.summary.joined[input.name], tooLongIn(f, input));
        std::string_view line;
        while (lines.next(line)) {
            ++f.summary.entityRows;
            if (!rowOf(f, input, lines, line, "EN", enFieldsRead, enFieldCount)) continue;
            const Row& row = f.row;
            std::string& record = rowRecord(f, *systemId(row.field(enSystemId)), lines.number());
            ControlFields controls = 0;
            const auto field = [&](std::size_t number) { return text(f, row, number, controls); };
            const bool club = upperCased(cleanValue(row.field(enApplicantType))) == clubApplicant;
            UsLicence licence;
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
            licence.street = field(enStreet);
            if (licence.street.empty()) licence.street = poBoxLine(field(enPoBox));
            licence.city = field(enCity);
            licence.state = field(enState);
            licence.zip = zipCode(field(enZip));
            putText(record, upperCased(cleanValue(row.field(enCallSign))));
            putText(record, upperCased(cleanValue(row.field(enEntityType))));
            record += club ? '1' : '0';
            for (const std::string* value :
                 {&licence.lastName, &licence.suffix, &licence.firstName, &licence.middleInitial,
                  &licence.street, &licence.city, &licence.state, &licence.zip})
                putText(record, *value);
            appendBigEndian(record, controls);
            if (!sorted.add(record)) break;
            if (reading_.kept && (f.summary.entityRows & 0xfff) == 0) {
                const std::lock_guard<std::mutex> lock(progressMutex_);
                reading_.kept(0x1000);
            }
        }
        return ended(f, lines, sorted);
    }

    static std::string_view payloadOf(std::string_view record) {
        return record.substr(rowKeyLength);
    }
    static std::size_t lineOf(std::string_view record) {
        return std::size_t(readBigEndian(record.substr(8)));
    }

    static HeaderRow headerOf(std::string_view rows) {
        std::string_view values = payloadOf(rows);
        HeaderRow header;
        header.line = lineOf(rows);
        header.status = takeText(values);
        header.grantDate = takeText(values);
        header.expiryDate = takeText(values);
        header.grantStamp = std::int64_t(takeNumber(values));
        return header;
    }

    static AmateurRow amateurOf(std::string_view rows) {
        std::string_view values = payloadOf(rows);
        AmateurRow amateur;
        amateur.line = lineOf(rows);
        amateur.operatorClass = takeText(values);
        amateur.previousCall = takeText(values);
        amateur.previousClass = takeText(values);
        amateur.controls = ControlFields(takeNumber(values));
        return amateur;
    }

    static EntityRow entityOf(std::string_view rows) {
        std::string_view values = payloadOf(rows);
        EntityRow entity;
        entity.line = lineOf(rows);
        entity.callsign = takeText(values);
        entity.entityType = takeText(values);
        entity.club = !values.empty() && values.front() == '1';
        values.remove_prefix(std::min<std::size_t>(values.size(), 1));
        for (std::string* value :
             {&entity.licence.lastName, &entity.licence.suffix, &entity.licence.firstName,
              &entity.licence.middleInitial, &entity.licence.street, &entity.licence.city,
              &entity.licence.state, &entity.licence.zip})
            *value = takeText(values);
        entity.controls = ControlFields(takeNumber(values));
        return entity;
    }

    // The rows of a run of system identifiers, each whole as sorted, in one piece of memory.
    struct IdBatch {
        struct Rows {
            std::size_t first;  // of `spans`
            std::size_t headers;
            std::size_t amateurs;
            std::size_t entities;
        };
        std::string bytes;
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        std::vector<Rows> ids;

        void clear() {
            bytes.clear();
            spans.clear();
            ids.clear();
        }
        std::size_t add(std::string_view record) {
            spans.emplace_back(bytes.size(), record.size());
            bytes += record;
            return 1;
        }
        std::string_view row(std::size_t i) const {
            return std::string_view(bytes).substr(spans[i].first, spans[i].second);
        }
    };

    // What one thread of the join counts, apart from the others.
    struct JoinCounts {
        DumpSummary summary;
        std::string record;
        // The licences of a batch, added to the sort by call sign at once under one lock.
        std::string licences;
        std::vector<std::size_t> licenceEnds;
    };

    static bool addLicences(JoinCounts& counts, SpilledSort& licences, std::mutex& licencesMutex) {
        bool added = true;
        {
            const std::lock_guard<std::mutex> lock(licencesMutex);
            std::size_t start = 0;
            for (const std::size_t end : counts.licenceEnds) {
                if (added)
                    added =
                        licences.add(std::string_view(counts.licences).substr(start, end - start));
                start = end;
            }
        }
        counts.licences.clear();
        counts.licenceEnds.clear();
        return added;
    }

    // The rows of each system identifier together: its licence, if one is kept, goes on to
    // the sort by call sign. One thread gathers the rows of each identifier from the three
    // sorts, others make the licences of a batch of identifiers at a time.
    bool join(SpilledSort& headerSort, SpilledSort& amateurSort, SpilledSort& entitySort,
              SpilledSort& licences) {
        constexpr std::size_t idsPerBatch = 4096;
        // A small dump is joined by this thread alone.
        const std::size_t workers =
            threaded_ ? std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4) : 0;
        std::mutex queueMutex;
        std::condition_variable queueChanged;
        std::deque<IdBatch> queue;
        bool ended = false;
        std::mutex licencesMutex;
        std::vector<JoinCounts> counts(std::max<std::size_t>(workers, 1));
        std::vector<std::thread> threads;
        for (std::size_t w = 0; w < workers; ++w) {
            threads.emplace_back([&, w] {
                for (;;) {
                    IdBatch batch;
                    {
                        std::unique_lock<std::mutex> lock(queueMutex);
                        queueChanged.wait(lock, [&] { return !queue.empty() || ended; });
                        if (queue.empty()) return;
                        batch = std::move(queue.front());
                        queue.pop_front();
                    }
                    queueChanged.notify_all();
                    for (const IdBatch::Rows& rows : batch.ids)
                        joinRows(batch, rows, counts[w]);
                    addLicences(counts[w], licences, licencesMutex);
                }
            });
        }
        SortedRows headers{headerSort, {}, false};
        SortedRows amateurs{amateurSort, {}, false};
        SortedRows entities{entitySort, {}, false};
        headers.advance();
        amateurs.advance();
        entities.advance();
        IdBatch batch;
        const auto send = [&] {
            if (workers == 0) {
                for (const IdBatch::Rows& rows : batch.ids)
                    joinRows(batch, rows, counts[0]);
                addLicences(counts[0], licences, licencesMutex);
                batch.clear();
                return;
            }
            std::unique_lock<std::mutex> lock(queueMutex);
            // Bounded: a few batches wait at most.
            queueChanged.wait(lock, [&] { return queue.size() < 2 * workers; });
            queue.push_back(std::move(batch));
            lock.unlock();
            queueChanged.notify_all();
            batch = IdBatch();
        };
        while (headers.has || amateurs.has || entities.has) {
            std::uint64_t id = UINT64_MAX;
            for (const SortedRows* rows : {&headers, &amateurs, &entities}) {
                if (rows->has) id = std::min(id, rows->id());
            }
            IdBatch::Rows& rows =
                batch.ids.emplace_back(IdBatch::Rows{batch.spans.size(), 0, 0, 0});
            for (; headers.has && headers.id() == id; headers.advance())
                rows.headers += batch.add(headers.record);
            for (; amateurs.has && amateurs.id() == id; amateurs.advance())
                rows.amateurs += batch.add(amateurs.record);
            for (; entities.has && entities.id() == id; entities.advance())
                rows.entities += batch.add(entities.record);
            if (batch.ids.size() == idsPerBatch) send();
        }
        if (!batch.ids.empty()) send();
        {
            const std::lock_guard<std::mutex> lock(queueMutex);
            ended = true;
        }
        queueChanged.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        for (const JoinCounts& c : counts) {
            DumpSummary& into = result_.summary;
            into.malformedRows += c.summary.malformedRows;
            into.activeWithoutEntity += c.summary.activeWithoutEntity;
            into.withoutHeader += c.summary.withoutHeader;
            into.notUsCallsign += c.summary.notUsCallsign;
            into.tooLong += c.summary.tooLong;
            into.withoutAmateur += c.summary.withoutAmateur;
            for (const auto& [status, count] : c.summary.notActive)
                into.notActive[status] += count;
        }
        return !sortFailed(headerSort) && !sortFailed(amateurSort) && !sortFailed(entitySort) &&
               (licences.finish() || !sortFailed(licences));
    }

    void joinRows(const IdBatch& batch, const IdBatch::Rows& rows, JoinCounts& counts) {
        std::optional<HeaderRow> header;
        std::size_t at = rows.first;
        for (const std::size_t end = at + rows.headers; at < end; ++at) {
            const std::string_view row = batch.row(at);
            if (!header) {
                header = headerOf(row);
                continue;
            }
            std::string_view values = payloadOf(row);
            for (int skip = 0; skip < 3; ++skip)
                takeText(values);
            takeNumber(values);
            ++counts.summary.malformedRows;
            problem(files_.headers, lineOf(row),
                    "a second HD row for unique system identifier " +
                        std::string(takeText(values)) + " (the first is at line " +
                        std::to_string(header->line) + "): left out");
        }
        const bool active = header && header->status == activeStatus;
        std::optional<AmateurRow> amateur;
        if (active && rows.amateurs > 0) amateur = amateurOf(batch.row(at));
        at += rows.amateurs;
        std::optional<KeptLicence> kept;
        std::size_t order = 0;
        bool matched = false;
        for (const std::size_t end = at + rows.entities; at < end; ++at)
            takeEntity(entityOf(batch.row(at)), header, amateur, kept, order, matched,
                       counts.summary);
        if (active && !matched) ++counts.summary.activeWithoutEntity;
        if (!kept) return;
        std::string& record = counts.record;
        record = bookSortKey(cbk::CallbookKind::US, kept->key);
        appendBigEndian(record, order);
        for (const std::string* value :
             {&kept->key, &kept->callsign, &kept->line, &kept->previousCall, &kept->entityType})
            putText(record, *value);
        for (const std::uint64_t value :
             {std::uint64_t(kept->grant), std::uint64_t(kept->entityLine),
              std::uint64_t(kept->entityControls), std::uint64_t(kept->amateurLine),
              std::uint64_t(kept->amateurControls)})
            appendBigEndian(record, value);
        counts.licences += record;
        counts.licenceEnds.push_back(counts.licences.size());
    }

    static KeptLicence licenceOf(std::string_view record) {
        std::string_view values = record.substr(licenceKeyLength);
        KeptLicence kept;
        for (std::string* value :
             {&kept.key, &kept.callsign, &kept.line, &kept.previousCall, &kept.entityType})
            *value = takeText(values);
        kept.grant = std::int64_t(takeNumber(values));
        kept.entityLine = std::size_t(takeNumber(values));
        kept.entityControls = ControlFields(takeNumber(values));
        kept.amateurLine = std::size_t(takeNumber(values));
        kept.amateurControls = ControlFields(takeNumber(values));
        return kept;
    }

    // One EN row of a licence. A licence may have more entities than its licensee; the
    // licensee's row is the one the callbook shows.
    void takeEntity(EntityRow row, const std::optional<HeaderRow>& header,
                    const std::optional<AmateurRow>& amateur, std::optional<KeptLicence>& kept,
                    std::size_t& order, bool& matched, DumpSummary& summary) {
        const DumpInput& input = files_.entities;
        if (!header) {
            ++summary.withoutHeader;
            problem(input, row.line,
                    "no HD row for call sign " + inQuotes(row.callsign) + ": left out");
            return;
        }
        if (header->status != activeStatus) {
            ++summary.notActive[header->status];
            return;
        }
        matched = true;
        const bool replacing = kept.has_value();
        if (replacing && (row.entityType != licenseeEntity || kept->entityType == licenseeEntity))
            return;
        const auto key = usCallbookKey(row.callsign);
        if (!key) {
            ++summary.notUsCallsign;
            problem(input, row.line,
                    "call sign " + inQuotes(row.callsign) +
                        " is not one the US callbook can hold: left out");
            return;
        }
        UsLicence& licence = row.licence;
        licence.key = *key;
        licence.grantDate = header->grantDate;
        licence.expiryDate = header->expiryDate;
        if (amateur) {
            licence.operatorClass = amateur->operatorClass;
            licence.previousCall = amateur->previousCall;
            licence.previousClass = amateur->previousClass;
        }
        if (row.club) licence.operatorClass = std::string(clubClassWord);
        const std::string previousCall = licence.previousCall;
        auto line = usRecordLine(std::move(licence), charset_);
        if (!line) {
            ++summary.tooLong;
            problem(input, row.line,
                    "the record of " + row.callsign + " does not fit in " +
                        std::to_string(longestBookLine) + " characters: left out");
            return;
        }
        KeptLicence taken{*key,           row.callsign,       std::move(*line), previousCall,
                          row.entityType, header->grantStamp, row.line,         row.controls};
        if (amateur) {
            taken.amateurLine = amateur->line;
            taken.amateurControls = amateur->controls;
        }
        if (replacing) {
            *kept = std::move(taken);
            return;
        }
        if (!amateur) {
            ++summary.withoutAmateur;
            problem(input, row.line,
                    "no AM row for call sign " + row.callsign +
                        ": kept without operator class and previous call sign");
        }
        kept = std::move(taken);
        order = row.line;
    }

    // Of the licences with one call sign, the first is kept. Its record line goes to the book's
    // sort, and so does its claim on a previous call sign.
    bool keepFirstOfEachCallsign(SpilledSort& licences, SpilledSort& book) {
        DumpSummary& summary = result_.summary;
        std::string keyOfFirst;
        std::size_t lineOfFirst = 0;
        bool any = false;
        std::string_view record;
        while (licences.next(record)) {
            const std::string_view sortKey = record.substr(0, bookSortKeyLength);
            const std::uint64_t order = readBigEndian(record.substr(bookSortKeyLength));
            const KeptLicence licence = licenceOf(record);
            if (any && sortKey == keyOfFirst) {
                ++summary.duplicates;
                problem(files_.entities, licence.entityLine,
                        "call sign " + licence.callsign + " again (first at line " +
                            std::to_string(lineOfFirst) + "): left out");
                continue;
            }
            any = true;
            keyOfFirst.assign(sortKey);
            lineOfFirst = licence.entityLine;
            tellControls(files_.entities, licence.entityLine, licence.callsign,
                         licence.entityControls, entityTextFields);
            tellControls(files_.amateurs, licence.amateurLine, licence.callsign,
                         licence.amateurControls, amateurTextFields);
            ++summary.kept;
            if (licence.entityType == licenseeContactEntity) ++summary.contactOnly;
            record_ = keyOfFirst;
            record_ += lineTag;
            appendBigEndian(record_, order);
            putText(record_, licence.line);
            if (!book.add(record_)) break;
            if (licence.previousCall.empty()) continue;
            const auto previous = usCallbookKey(licence.previousCall);
            if (!previous) {
                ++summary.previousNotUs;
                problem(files_.entities, licence.entityLine,
                        "previous call sign " + inQuotes(licence.previousCall) + " of " +
                            licence.callsign + " is not one the US callbook can hold: no alias");
                continue;
            }
            record_ = bookSortKey(cbk::CallbookKind::US, *previous);
            record_ += claimTag;
            appendBigEndian(record_, order);
            putText(record_, *previous);
            putText(record_, licence.callsign);
            appendBigEndian(record_, std::uint64_t(licence.grant));
            record_ += *previous == licence.key ? '1' : '0';
            if (!book.add(record_)) break;
        }
        return !sortFailed(licences) && !sortFailed(book) && (book.finish() || !sortFailed(book));
    }

    // The book's lines in its order: each licence's record line, and an alias line for each
    // previous call sign that no licence holds, to the claimant granted last.
    void writeBookLines(SpilledSort& book) {
        DumpSummary& summary = result_.summary;
        std::string group;
        bool held = false;
        std::size_t claims = 0;
        std::string aliasKey;
        std::string holder;
        std::int64_t holderGrant = -1;
        bool sinkFailed = false;
        const auto endGroup = [&] {
            if (held || claims == 0 || sinkFailed) return;
            ++summary.aliases;
            sinkFailed = !reading_.sink(aliasKey + "," + holder);
        };
        std::string_view record;
        while (!sinkFailed && book.next(record)) {
            const std::string_view sortKey = record.substr(0, bookSortKeyLength);
            if (sortKey != group) {
                endGroup();
                group.assign(sortKey);
                held = false;
                claims = 0;
            }
            std::string_view values = record.substr(bookKeyLength);
            if (record[bookSortKeyLength] == lineTag) {
                held = true;
                std::string_view line = takeText(values);
                if (line.ends_with('\n')) line.remove_suffix(1);
                sinkFailed = !reading_.sink(line);
                continue;
            }
            const std::string_view previous = takeText(values);
            const std::string_view callsign = takeText(values);
            const auto grant = std::int64_t(takeNumber(values));
            const bool self = !values.empty() && values.front() == '1';
            if (held) {
                if (!self) ++summary.previousHeld;
                continue;
            }
            if (claims++ == 0) {
                aliasKey.assign(previous);
                holder.assign(callsign);
                holderGrant = grant;
                continue;
            }
            if (claims == 2) ++summary.previousClaimedTwice;
            // The one who gave the call sign up last is the one it leads to.
            if (grant > holderGrant) {
                holder.assign(callsign);
                holderGrant = grant;
            }
        }
        endGroup();
        if (sinkFailed && result_.failure.empty())
            result_.failure = "the book could not be written";
        sortFailed(book);
    }

    DumpFiles& files_;
    const UlsReading& reading_;
    Charset charset_;
    bool threaded_ = false;
    DumpProgress progress_;
    std::mutex progressMutex_;
    std::mutex logMutex_;
    DumpResult result_;
    ProblemLog log_;
    std::string record_;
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

DumpResult readUlsDump(DumpFiles& files, const UlsReading& reading, Charset charset) {
    return DumpReader(files, reading, charset).read();
}

DumpResult readUlsDump(DumpFiles& files, const DumpProgress& progress, Charset charset) {
    std::vector<std::string> lines;
    UlsReading reading;
    reading.spillFolder = std::filesystem::temp_directory_path();
    reading.progress = progress;
    reading.sink = [&lines](std::string_view line) {
        lines.push_back(std::string(line) + "\n");
        return true;
    };
    DumpResult result = readUlsDump(files, reading, charset);
    result.lines = std::move(lines);
    return result;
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
    return yydddText(*stamp / 1000, *stamp % 1000);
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
