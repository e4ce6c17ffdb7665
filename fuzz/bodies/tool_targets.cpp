/*
 * Runs the licence dump, Canadian list and record list readers of cbkbuild on arbitrary bytes and
 * checks what they return. The dump body splits the input into three record files and the Canadian
 * body takes it whole; both read it from memory, once per checked charset. The record list body
 * goes through a real temporary file, since its reader is given a path. The checks never compare
 * with an expected output: they hold the lines to the book's format and the summaries to the lines
 * and to their own counts.
 */
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cbkbuild/book_lines.h"
#include "cbkbuild/canada_list.h"
#include "cbkbuild/tool_support.h"
#include "cbkbuild/uls_reader.h"
#include "common/ascii.h"
#include "fuzz/bodies/fuzz_check.h"
#include "fuzz/bodies/fuzz_targets.h"
#include "fuzz/bodies/input_parts.h"

namespace cbk::fuzz {

namespace {

// A record file of the dump held in memory, handed out in pieces so that rows cross the
// reader's fills.
class PieceDumpFile : public cbkbuild::SourceFile {
  public:
    // Keeps only a view, so the bytes have to outlive this object; here they are the fuzzer's
    // input, which lasts for the whole call.
    explicit PieceDumpFile(std::string_view bytes) : bytes_(bytes) {}

    // Gives at most 4096 bytes a call, however large the buffer: 10000 bytes come as 4096, 4096
    // and 1808, then 0 for the end. `at_` never passes the end, so the subtraction cannot wrap.
    std::int64_t read(char* buffer, std::size_t size) override {
        const std::size_t count = std::min({size, piece, bytes_.size() - at_});
        if (count == 0) return 0;
        std::memcpy(buffer, bytes_.data() + at_, count);
        at_ += count;
        return std::int64_t(count);
    }
    std::uint64_t size() const override { return bytes_.size(); }

  private:
    static constexpr std::size_t piece = 4096;
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The position starts at 0 in each new input, so every charset's run needs inputs of its own. The
// dump's names come back as keys of `summary.joined`.
cbkbuild::SourceInput dumpInput(std::string name, std::string_view bytes) {
    return {std::move(name), std::make_unique<PieceDumpFile>(bytes)};
}

std::size_t countOf(std::string_view text, char c) {
    return std::size_t(std::count(text.begin(), text.end(), c));
}

// The charsets the readers are run in: the default, and the one that keeps every character.
constexpr cbkbuild::Charset checkedCharsets[] = {cbkbuild::Charset::ascii, cbkbuild::Charset::utf8};

// Book text as each charset writes it, whatever bytes came in: printable ASCII by default;
// well-formed UTF-8 without a control character in utf-8, neither an ASCII one nor a C1
// control U+0080 to U+009F (C2 80 to C2 9F).
void checkText(const std::string& line, cbkbuild::Charset charset) {
    // Stops before the last byte, which is taken to be the newline and would fail as a control
    // character. The same bound keeps `line[i + 1]` inside the line and makes an empty line pass.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (charset == cbkbuild::Charset::utf8) {
            check(c >= 0x20 && c != 0x7f, "a control character in a book line: " + line);
            const auto next = static_cast<unsigned char>(line[i + 1]);
            // A C1 control in UTF-8 is C2 followed by 80 to 9F: C2 85 is refused, while C2 A9, a
            // printable sign, passes.
            check(c != 0xc2 || next < 0x80 || next > 0x9f,
                  "a C1 control character in a book line: " + line);
        } else {
            check(c >= 0x20 && c < 0x7f,
                  "a byte that is not printable ASCII in a book line: " + line);
        }
    }
    if (charset == cbkbuild::Charset::utf8)
        check(cbkbuild::isValidUtf8(line), "a book line that is not UTF-8: " + line);
}

// What every line the reader gives must be: a book line the server can read whole, beginning
// with the six-character key of a callsign the US callbook holds, a record of 15 fields or an
// alias line of two, and no control character before its newline.
void checkBookLine(const std::string& line, cbkbuild::Charset charset, std::set<std::string>& keys,
                   std::set<std::string>& aliasTargets, std::set<std::string>& callsigns) {
    check(!line.empty() && line.back() == '\n' && countOf(line, '\n') == 1,
          "a book line without exactly one newline at its end: " + line);
    check(line.size() <= cbkbuild::longestBookLine, "a book line longer than 255: " + line);
    checkText(line, charset);
    // More than seven characters are needed before `line[6]` is read, and so that `line.size() -
    // 8` below cannot wrap.
    check(line.size() > 7 && line[6] == ',', "a book line without its key field: " + line);
    const std::string key = line.substr(0, 6);
    std::string spelled;
    for (const char c : key) {
        if (c != ' ') spelled += c;
    }
    // The key without its blanks is turned into a key again and must come out identical, so a
    // blank in the wrong place is caught as well as an impossible callsign.
    check(cbkbuild::usCallbookKey(spelled) == key, "a key that no callsign spells: " + line);
    // `keys` is shared by all lines of one dump, so a record and an alias under the same key clash
    // too.
    check(keys.insert(key).second, "two lines for one key: " + line);
    const std::size_t commas = countOf(line, ',');
    if (commas == 1) {
        // Drops the key, its comma and the newline: a line of 13 characters leaves a target of 5.
        // The target is only collected here, because its record may come in a later line.
        const std::string target = line.substr(7, line.size() - 8);
        check(cbkbuild::usCallbookKey(target).has_value(),
              "an alias line that leads outside the US callbook: " + line);
        aliasTargets.insert(target);
    } else {
        check(commas == 14, "a record line without 15 fields: " + line);
        // Alias lines add nothing here, so an alias that leads to another alias fails the caller's
        // check.
        callsigns.insert(spelled);
    }
}

// The list the tool reads its users and stations from, in a file of this process.
const std::string& listPath() {
    // Made on the first call and kept for the process, so successive inputs overwrite one file.
    static const std::string path = [] {
        char name[] = "/tmp/cbkfuzzlistXXXXXX";
        // `mkstemp` writes the unique name over the X's, hence the writable array. Its descriptor
        // is closed because the file is opened again by name.
        const int descriptor = ::mkstemp(name);
        if (descriptor >= 0) ::close(descriptor);
        std::atexit([] { ::unlink(listPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

namespace {

void checkLicenceDump(const std::vector<std::string_view>& parts, cbkbuild::Charset charset) {
    cbkbuild::DumpFiles files;
    files.headers = dumpInput("HD.dat", parts[0]);
    files.amateurs = dumpInput("AM.dat", parts[1]);
    files.entities = dumpInput("EN.dat", parts[2]);
    const cbkbuild::DumpResult result =
        cbkbuild::readUlsDump(files, cbkbuild::ReadingProgress{}, charset);

    // Reads from memory cannot fail, so even nonsense input must end in a result, with bad rows
    // counted in the summary.
    check(!result.failure.failed(), "a dump in memory cannot be read: " + result.failure.why());
    std::set<std::string> keys;
    std::set<std::string> aliasTargets;
    std::set<std::string> callsigns;
    for (const std::string& line : result.lines)
        checkBookLine(line, charset, keys, aliasTargets, callsigns);
    // Waits until every line has been seen, since only then is `callsigns` complete.
    for (const std::string& target : aliasTargets)
        check(callsigns.count(target) == 1, "an alias line leads to no record: " + target);
    check(result.summary.kept + result.summary.aliases == result.lines.size(),
          "the summary does not count the lines written");
    const std::size_t rows[] = {result.summary.headerRows, result.summary.amateurRows,
                                result.summary.entityRows};
    const char* const names[] = {"HD.dat", "AM.dat", "EN.dat"};
    for (std::size_t i = 0; i < 3; ++i) {
        // `names` and `rows` run in parallel. A file with no joined rows is passed over, as it has
        // no first line to check.
        const auto joined = result.summary.joined.find(names[i]);
        if (joined == result.summary.joined.end() || joined->second.rows == 0) continue;
        check(joined->second.rows <= rows[i], "more rows joined than read");
        check(joined->second.firstLine >= 1, "a joined row without its line");
    }
    check(result.summary.strayBars <= result.summary.malformedRows,
          "a row with a stray bar not counted as left out");
    check(result.summary.contactOnly <= result.summary.kept,
          "more licences from contact rows than kept");
}

void checkCanadaList(std::string_view bytes, cbkbuild::Charset charset) {
    cbkbuild::SourceInput input{"amateur_delim.txt", std::make_unique<PieceDumpFile>(bytes)};
    const cbkbuild::CanadaResult result = cbkbuild::readCanadaList(input, charset);
    const cbkbuild::CanadaSummary& summary = result.summary;
    // A refused header must leave no records and no counted rows; the remaining checks apply only
    // to a list that was read.
    if (result.failure.failed()) {
        check(result.records.lines.empty() && summary.rows == 0,
              "a list whose header is refused gave records");
        return;
    }
    check(result.records.lines.size() == result.records.numbers.size(),
          "records and their line numbers differ in count");
    check(summary.kept == result.records.lines.size(), "the summary does not count the records");
    // Each row falls under exactly one count: 10 rows may be 7 kept, 2 with other callsigns and 1
    // malformed.
    check(summary.rows == summary.kept + summary.notCanadaCallsign + summary.malformedRows,
          "a row neither kept nor reported");
    check(summary.clubs <= summary.kept, "more clubs than records");
    std::size_t previous = 1;  // the header's line
    for (std::size_t i = 0; i < result.records.lines.size(); ++i) {
        const std::string& line = result.records.lines[i];
        check(result.records.numbers[i] > previous, "records out of line order");
        previous = result.records.numbers[i];
        // Strictly less, because the record has no newline yet: 254 characters and a newline fill
        // the 255 of a book line.
        check(line.size() < cbkbuild::longestBookLine, "a record longer than a book line: " + line);
        // `checkText` skips the last byte, so without the added newline the record's own last
        // character would go unchecked.
        checkText(line + "\n", charset);
        check(countOf(line, ',') == 14, "a record without 15 fields: " + line);
        check(!cbkbuild::lineProblem(cbk::CallbookKind::CANADA, line).has_value(),
              "a record the CANADA book refuses: " + line);
        const std::string callsign = line.substr(0, line.find(','));
        check(callsign.size() <= 6, "a call sign longer than 6: " + line);
        for (const char c : callsign)
            check(cbk::isAsciiDigit(c) || (c >= 'A' && c <= 'Z'),
                  "a call sign not in upper-case letters and digits: " + line);
    }
}

}  // namespace

int fuzzLicenceDump(const std::uint8_t* data, std::size_t size) {
    // The parts are views into `data`, split once so that both charsets read the same three files.
    const auto parts = inputParts(data, size, 3);
    for (const cbkbuild::Charset charset : checkedCharsets)
        checkLicenceDump(parts, charset);
    return 0;
}

int fuzzCanadaList(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const cbkbuild::Charset charset : checkedCharsets)
        checkCanadaList(bytes, charset);
    return 0;
}

int fuzzRecordList(const std::uint8_t* data, std::size_t size) {
    {
        // The inner block closes the stream, and so flushes it, before the list is read.
        // Truncation removes what a longer earlier input left behind, and binary mode keeps the
        // bytes as they came.
        std::ofstream out(listPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const auto lines = cbkbuild::readList(listPath());
    // Must hold for an empty file too: no lines is a valid list, and the loop below dereferences
    // the result.
    check(lines.has_value(), "a list file that was just written cannot be read");
    std::size_t previous = 0;
    for (const cbkbuild::ListLine& line : *lines) {
        // Numbers may have gaps, since comment lines are left out, but may not repeat or go back.
        check(line.number > previous, "list lines out of order");
        previous = line.number;
        check(!line.fields.empty(), "a list line without fields");
        check(line.fields[0].empty() || line.fields[0][0] != '#', "a comment line was taken");
        for (const std::string& field : line.fields) {
            check(field.find('\n') == std::string::npos, "a field holds a newline");
            check(field.find(',') == std::string::npos, "a field holds a comma");
            // Emptiness is tested first because `front` and `back` need a character. Only spaces
            // and tabs count as blanks here.
            const bool trimmed = field.empty() || (field.front() != ' ' && field.front() != '\t' &&
                                                   field.back() != ' ' && field.back() != '\t');
            check(trimmed, "a field keeps the blanks around it: \"" + field + "\"");
        }
    }
    return 0;
}

}  // namespace cbk::fuzz
