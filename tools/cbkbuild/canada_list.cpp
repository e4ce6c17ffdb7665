/*
 * Turns a list of licences, one a line with fields split by semicolons, into the records of the
 * CANADA book. runCanadaFromList gives a CanadaListFeed to runBuild, which has it open the text or
 * zip and then feed it. ListReader finds the columns by their header names, checks and cleans row
 * after row, and passes each record through a sink to a SortedBook. A bad row is noted and left
 * out, while a failed reading or a list without a usable licence ends the feed before the book is
 * written.
 */
#include "cbkbuild/canada_list.h"

#include <array>
#include <cstdio>
#include <map>
#include <system_error>

#include "cbkbuild/build_run.h"
#include "cbkbuild/record_line_writer.h"
#include "cbkbuild/reporter.h"
#include "cbkbuild/root_update.h"
#include "cbkbuild/sorted_book.h"
#include "cbkbuild/tool_support.h"
#include "cbkbuild/zip_input.h"
#include "common/ascii.h"

namespace cbkbuild {

const char* const canadaListHelp =
    "Usage: cbkbuild dx --book canada --ised FILE|ZIP --root ROOT [--charset NAME] [--keep N]\n"
    "       [--quiet]\n"
    "Writes the DX book ROOT/DXBOOKS/CANADA.CBK from Canada's public amateur list: its\n"
    "amateur_delim.zip as downloaded, or the amateur_delim.txt it holds (UTF-8, a header line\n"
    "naming the fields, then one licence a line, fields separated by \";\"). A club's row shows\n"
    "the club's name and address, with the class CLUB; the other classes are made from the\n"
    "qualifications (see cbkbuild(1)). Call signs that the server does not look up in the\n"
    "CANADA book (beginning with V, 1 to 6 letters and digits) are reported and left out; of\n"
    "two lines with one call sign the first is kept. ROOT may be a symbolic link to the tree,\n"
    "as for us --uls.\n";

namespace {

// The list's fields as its header names them.
enum ListField {
    // The order counts twice: listFieldNames and column_ are indexed by these values, and lfQualA
    // to lfQualE must stay consecutive because takeRow makes the letter from the distance to
    // lfQualA.
    lfCallsign,
    lfFirstName,
    lfSurname,
    lfAddress,
    lfCity,
    lfProvince,
    lfPostalCode,
    lfQualA,
    lfQualB,
    lfQualC,
    lfQualD,
    lfQualE,
    lfClubName,
    lfClubName2,
    lfClubAddress,
    lfClubCity,
    lfClubProvince,
    lfClubPostalCode,
    lfCount,
};

// In the order of ListField, in lower case and without blanks, since readHeader compares them with
// names from lowerTrimmed. A missing entry would still compile and leave an empty name at the end.
constexpr std::array<std::string_view, lfCount> listFieldNames = {
    "callsign",  "first_name",   "surname",          "address_line", "city",
    "prov_cd",   "postal_code",  "qual_a",           "qual_b",       "qual_c",
    "qual_d",    "qual_e",       "club_name",        "club_name_2",  "club_address",
    "club_city", "club_prov_cd", "club_postal_code",
};

constexpr char separator = ';';
constexpr std::string_view clubClassWord = "CLUB";
constexpr std::string_view byteOrderMark = "\xef\xbb\xbf";

// The fields are views into `line` and last only as long as its bytes. Empty fields are kept, so
// "a;;b;" gives "a", "", "b" and "", and an empty line gives one empty field. Quotation marks have
// no special meaning.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t at = line.find(separator);
        fields.push_back(line.substr(0, at));
        if (at == std::string_view::npos) return fields;
        line.remove_prefix(at + 1);
    }
}

// Drops blanks and tabs everywhere, not just at the ends: " Prov_CD " becomes "prov_cd", but
// "first name" becomes "firstname" and does not match first_name.
std::string lowerTrimmed(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ' && c != '\t') out += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return out;
}

// The length and the choice of book are not enough: the loop also refuses signs with a slash, a
// blank inside or a byte outside ASCII. VE3ABC has the longest length allowed, 6.
bool isCanadaCallsign(std::string_view callsign) {
    if (callsign.empty() || callsign.size() > 6 ||
        cbk::chooseCallbook(callsign) != cbk::CallbookKind::CANADA)
        return false;
    for (const char c : callsign) {
        if (!cbk::isAsciiLetter(c) && !cbk::isAsciiDigit(c)) return false;
    }
    return true;
}

std::string joinedName(const std::string& first, const std::string& second) {
    if (first.empty() || second.empty()) return first + second;
    return first + " " + second;
}

// Good for one read(), which moves result_ out. The input, both sinks and the progress are held by
// reference, so the caller keeps them alive until read() returns.
class ListReader {
  public:
    ListReader(SourceInput& input, Charset charset, const CanadaRecordSink& sink,
               const ReadingProgress& progress, const CanadaProblemSink& problemSink)
        : input_(input),
          converter_(charset),
          sink_(sink),
          progress_(progress),
          problemSink_(problemSink) {}

    CanadaResult read() {
        InputLines lines(input_, progress_);
        std::string_view line;
        // next() returns false both for an empty file and for a read error; failed() tells which
        // message fits.
        if (!lines.next(line)) {
            result_.failure.fail(lines.failed() ? "cannot read " + input_.name
                                                : input_.name + " is empty: no header line");
            return std::move(result_);
        }
        if (lines.tooLong()) {
            result_.failure.fail(input_.name + ":1: the header line is longer than " +
                                 std::to_string(lines.longest()) +
                                 " bytes (is this Canada's amateur list amateur_delim.txt?)");
            return std::move(result_);
        }
        // Left in place, the mark would be part of the first field's name, and readHeader would
        // not find that field.
        if (line.starts_with(byteOrderMark)) line.remove_prefix(byteOrderMark.size());
        if (!readHeader(line)) return std::move(result_);
        while (lines.next(line)) {
            // An overlong line costs only itself: it counts as a row and as malformed, and the
            // reading goes on with the next line.
            if (lines.tooLong()) {
                ++result_.summary.rows;
                ++result_.summary.malformedRows;
                problem(lines.number(), "longer than " + std::to_string(lines.longest()) +
                                            " bytes, no licence of the list: left out");
                continue;
            }
            // A line of nothing but blanks, tabs and 0x1A, the Ctrl-Z that ends some DOS text
            // files, is passed over without counting as a row.
            if (line.find_first_not_of(" \t\x1a") == std::string_view::npos) continue;
            ++result_.summary.rows;
            takeRow(lines.number(), line);
        }
        // The loop also ends on a read error. The sink has had the earlier records by then, so a
        // caller must look at `failure` before using them.
        if (lines.failed()) result_.failure.fail(lines.failure());
        return std::move(result_);
    }

  private:
    // Fills column_ so that the list's fields may stand in any order and unknown ones are ignored.
    // With a header beginning "callsign;surname;first_name", column_[lfSurname] is 1 and
    // column_[lfFirstName] is 2. Of two columns with one name the first counts, as try_emplace
    // does not replace. A wanted name that is not there fails the whole reading.
    bool readHeader(std::string_view line) {
        const auto names = splitFields(line);
        headerCount_ = names.size();
        std::map<std::string, std::size_t> columnOf;
        for (std::size_t i = 0; i < names.size(); ++i)
            columnOf.try_emplace(lowerTrimmed(names[i]), i);
        for (std::size_t f = 0; f < lfCount; ++f) {
            const auto found = columnOf.find(std::string(listFieldNames[f]));
            if (found == columnOf.end()) {
                return result_.failure.fail(input_.name + ":1: the header line has no field " +
                                            std::string(listFieldNames[f]) +
                                            " (is this Canada's amateur list amateur_delim.txt?)");
            }
            column_[f] = found->second;
        }
        return true;
    }

    void problem(std::size_t line, std::string message) {
        if (problemSink_)
            problemSink_({line, std::move(message)});
        else
            result_.problems.push_back({line, std::move(message)});
    }

    void takeRow(std::size_t number, std::string_view line) {
        const auto fields = splitFields(line);
        // One more than the index of the last field with text, or 0 when all are empty; it lets
        // surplus separators at the end of a line pass.
        std::size_t lastFilled = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!fields[i].empty()) lastFilled = i + 1;
        }
        // With 18 header fields, a line of 19 whose last is empty is accepted, since lastFilled is
        // at most 18. Text in the 19th field, or a line of only 17 fields, is refused.
        if (fields.size() < headerCount_ || lastFilled > headerCount_) {
            ++result_.summary.malformedRows;
            problem(number, "the header names " + std::to_string(headerCount_) +
                                " fields, this line has " + std::to_string(fields.size()) +
                                ": left out");
            return;
        }
        // Every index in column_ is below headerCount_, and the test above made sure of at least
        // that many fields, so this lookup stays in range.
        const auto field = [&](ListField f) { return fields[column_[f]]; };
        const std::string callsign = upperCased(cleanValue(field(lfCallsign)));
        if (!isCanadaCallsign(callsign)) {
            ++result_.summary.notCanadaCallsign;
            problem(number, "call sign \"" + callsign +
                                "\" is not one the CANADA book can hold (V, then at most 5 "
                                "letters and digits): left out");
            return;
        }
        // The fields that held control characters, told once the record is sure to be written.
        std::vector<ListField> withControls;
        // Looks for control characters in the converted text before cleanValue has worked on it.
        // Each call may add its field to withControls, so a field is read through this once per
        // record, or it would be told twice.
        const auto text = [&](ListField f) {
            const std::string converted = converter_.convert(field(f));
            if (holdsControlCharacter(converted, converter_.charset())) withControls.push_back(f);
            return cleanValue(converted, converter_.charset());
        };
        RecordValues values;
        values[cbk::keyField] = callsign;
        const std::string clubName = joinedName(text(lfClubName), text(lfClubName2));
        if (!clubName.empty()) {
            // The club's name alone on the name line, without the blank before a surname.
            values[cbk::firstNameField] = clubName;
            values[cbk::streetField] = text(lfClubAddress);
            values[cbk::cityField] = text(lfClubCity);
            values[cbk::countyField] = text(lfClubProvince);
            values[cbk::postcodeField] = text(lfClubPostalCode);
            values[cbk::classField] = std::string(clubClassWord);
            ++result_.summary.clubs;
        } else {
            // A name of only control characters and blanks is no club's name.
            withControls.clear();
            values[cbk::lastNameField] = text(lfSurname);
            values[cbk::firstNameField] = text(lfFirstName);
            values[cbk::streetField] = text(lfAddress);
            values[cbk::cityField] = text(lfCity);
            values[cbk::countyField] = text(lfProvince);
            values[cbk::postcodeField] = text(lfPostalCode);
            // Any text in a qualification field counts, whatever it says. With only qual_b and
            // qual_d filled this becomes "BD", which canadaClassWord turns into "ADV+CW".
            std::string qualifications;
            for (const ListField f : {lfQualA, lfQualB, lfQualC, lfQualD, lfQualE}) {
                if (!cleanValue(field(f)).empty()) qualifications += char('A' + (f - lfQualA));
            }
            values[cbk::classField] = canadaClassWord(qualifications);
        }
        auto record = recordLine(std::move(values),
                                 {cbk::streetField, cbk::firstNameField, cbk::lastNameField},
                                 converter_.charset());
        if (!record) {
            ++result_.summary.malformedRows;
            problem(number, "the record of " + callsign + " does not fit in a book line: left out");
            return;
        }
        record->pop_back();  // the newline: the book writer adds it
        if (sink_) {
            // The sink is handed text owned by `record`, which ends with this call, so a sink that
            // keeps it has to copy it.
            sink_(*record, number);
        } else {
            // Both lists grow together: the number at an index is the source line of the record at
            // the same index.
            result_.records.lines.push_back(std::move(*record));
            result_.records.numbers.push_back(number);
        }
        ++result_.summary.kept;
        for (const ListField f : withControls) {
            ++result_.summary.controlCharacterFields;
            problem(number,
                    controlCharactersMessage("field " + std::string(listFieldNames[f]), callsign));
        }
    }

    SourceInput& input_;
    TextConverter converter_;
    const CanadaRecordSink& sink_;
    const ReadingProgress& progress_;
    const CanadaProblemSink& problemSink_;
    CanadaResult result_;
    std::size_t headerCount_ = 0;
    std::array<std::size_t, lfCount> column_{};
};

// The name alone decides, in either case of letters: "list.Zip" is opened as a zip, and a file
// with another extension is read as plain text.
std::optional<SourceInput> openListSource(const std::filesystem::path& source) {
    std::string extension = source.extension().string();
    for (char& c : extension)
        c = cbk::toAsciiUpper(c);
    if (extension == ".ZIP") {
        auto inputs = openZipInputs(source, {std::string(canadaListName)},
                                    "Canada's amateur list amateur_delim.txt is needed");
        if (!inputs) return std::nullopt;
        // One name was asked for, so the first input is the list.
        return std::move((*inputs)[0]);
    }
    SourceInput input;
    if (!openDiskInput(source, input)) return std::nullopt;
    return input;
}

}  // namespace

// With an empty `sink` the records come back in the result, and with an empty `problemSink` the
// problems do; otherwise they go to the sinks as the rows are read.
CanadaResult readCanadaList(SourceInput& input, Charset charset, const CanadaRecordSink& sink,
                            const ReadingProgress& progress, const CanadaProblemSink& problemSink) {
    return ListReader(input, charset, sink, progress, problemSink).read();
}

// The highest class wins, tested in the order D, E, A, and B or C adds the Morse part: "AE" gives
// "HONS", "ABE" gives "HON+CW", "C" alone gives "CW" and no letters give an empty word. HONS and
// BASIC are shortened before "+CW", so no word is longer than six characters.
std::string canadaClassWord(std::string_view qualifications) {
    const auto holds = [&](char letter) {
        return qualifications.find(letter) != std::string_view::npos;
    };
    const bool morse = holds('B') || holds('C');
    if (holds('D')) return morse ? "ADV+CW" : "ADV";
    if (holds('E')) return morse ? "HON+CW" : "HONS";
    if (holds('A')) return morse ? "BAS+CW" : "BASIC";
    return morse ? "CW" : "";
}

namespace {

// Canada's list, as published or in its zip: its rows made into records, sorted into the book.
class CanadaListFeed final : public BuildFeed {
  public:
    explicit CanadaListFeed(const BuildOptions& options) : options_(options) {}

    bool open() override;
    bool feed(const RootUpdate& tree, Reporter& reporter) override;

  private:
    // A reference: the options must outlive the feed, as they do in runCanadaFromList, where they
    // are declared first.
    const BuildOptions& options_;
    // Empty until open() succeeds; feed() uses it without a test and so must not be called before
    // that.
    std::optional<SourceInput> input_;
};

bool CanadaListFeed::open() {
    std::error_code error;
    // With an error_code the test returns false instead of throwing, so a folder, a missing name
    // and a path that cannot be reached all get this message.
    if (!std::filesystem::is_regular_file(options_.source, error)) {
        reportError("no such file: " + options_.source.string());
        return false;
    }
    input_ = openListSource(options_.source);
    return input_.has_value();
}

bool CanadaListFeed::feed(const RootUpdate& tree, Reporter& reporter) {
    SourceInput* input = &*input_;
    SortedBook book(tree.folder(), cbk::CallbookKind::CANADA, input->name, input->file->size(),
                    reporter);
    if (!book.ready()) return false;
    const CanadaRecordSink sink = [&](std::string_view record, std::size_t number) {
        book.add(record, number);
    };
    // The first problems are told after the reading, the rest only counted.
    FindingCap problems(reporter, "problems", shown::listProblems, "problem");
    std::vector<CanadaProblem> toTell;
    const CanadaProblemSink problemSink = [&](CanadaProblem problem) {
        // Every problem goes through tell(), which decides whether it is kept for printing, so a
        // list full of bad rows does not fill memory with messages.
        if (problems.tell()) toTell.push_back(std::move(problem));
    };
    // Named rather than passed as a temporary because ListReader keeps a reference to it for the
    // whole reading.
    const ReadingProgress reading = reporter.reading();
    const CanadaResult result =
        readCanadaList(*input, options_.charset, sink, reading, problemSink);
    // Told before the failure is looked at, so the bad rows met so far are shown even when the
    // reading broke off.
    for (const CanadaProblem& problem : toTell)
        reporter.lineError(input->name, problem.line, problem.message);
    if (result.failure.failed()) {
        reporter.error(result.failure.why() + "; nothing written");
        return false;
    }
    const CanadaSummary& s = result.summary;
    // A list with only a header, or one whose rows were all left out, is no failure to ListReader;
    // this test keeps it from being written as a book without records.
    if (s.kept == 0) {
        reporter.error("no licence in " + input->name + "; nothing written");
        return false;
    }
    reporter.clearLine();
    // `rows` leaves out the header and blank lines. ListReader does not look for repeated call
    // signs, so two lines with one sign both count in `kept`.
    std::printf("cbkbuild: read %s: %zu rows, %zu kept (%zu %s)", input->name.c_str(), s.rows,
                s.kept, s.clubs, s.clubs == 1 ? "club" : "clubs");
    if (s.notCanadaCallsign > 0)
        std::printf("; left out: %zu with a call sign the CANADA book cannot hold",
                    s.notCanadaCallsign);
    if (s.malformedRows > 0) std::printf("; %zu not in the list's form", s.malformedRows);
    std::printf("\n");
    if (s.controlCharacterFields > 0)
        std::printf("cbkbuild: %s\n", controlCharactersCount(s.controlCharacterFields).c_str());
    // On standard error, which --quiet keeps: the cron mail says there are more.
    problems.printNotTold();
    // Standard output is buffered when it goes to a file or pipe; flushing here puts the summary
    // ahead of whatever is printed during the writing.
    std::fflush(stdout);
    return book.write();
}

}  // namespace

int runCanadaFromList(Arguments arguments) {
    BuildOptions options;
    // Wrong words give status 2, apart from the 1 that runBuild returns for a build that failed. A
    // refused value has been reported already, so the usage is not shown for it.
    switch (readBuildOptions(arguments, "--ised", options)) {
        case OptionsRead::ready:
            break;
        case OptionsRead::usage:
            reportError("dx: give --ised FILE|ZIP and --root ROOT");
            std::fputs(canadaListHelp, stderr);
            return 2;
        case OptionsRead::refused:
            return 2;
    }
    CanadaListFeed feed(options);
    return runBuild(options, feed);
}

}  // namespace cbkbuild
