/*
 * Builds the US callbook from a licence dump and prints what was kept and left out. The command
 * reads its options and hands a feed to the common build run. The feed opens the dump's three
 * files, then lets the reader join and sort them, and receives the finished lines one at a time
 * through a sink that checks each and puts it into the book. A false from the sink stops the
 * reading, and the build then ends without a commit. Only after the commit has succeeded are the
 * summaries printed.
 */
#include "cbkbuild/uls_command.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "cbkbuild/book_file.h"
#include "cbkbuild/book_lines.h"
#include "cbkbuild/book_summary.h"
#include "cbkbuild/build_run.h"
#include "cbkbuild/reporter.h"
#include "cbkbuild/root_update.h"
#include "cbkbuild/sorted_book.h"
#include "cbkbuild/tool_support.h"
#include "cbkbuild/uls_reader.h"
#include "cbkbuild/zip_input.h"
#include "common/string_helpers.h"

namespace cbkbuild {

const char* const usDumpHelp =
    "Usage: cbkbuild us --uls DIR|FILE.zip --root ROOT [--charset NAME] [--keep N] [--no-wait]\n"
    "       [--quiet]\n"
    "Writes the US callbook ROOT/CALLBK/CALLBKC.DAT and its index ROOT/CALLBK/callbkc.idx\n"
    "from the US licensing authority's public licence dump: its zip as downloaded, or a\n"
    "folder holding its EN.dat, AM.dat and HD.dat (names in any case, CR LF or LF line ends).\n"
    "Only active licences (status A) are kept. A licence without an AM row is kept without\n"
    "operator class; one without an HD row is left out. A previous call sign that no active\n"
    "licence holds now gets an alias line to the call sign its holder has now.\n"
    "Bad rows, call signs the callbook cannot hold and duplicate call signs are reported with\n"
    "file and line and left out; a summary follows. A row that runs over more than one line\n"
    "(a line break inside a field) is joined; one with more fields than the layout has (a\n"
    "\"|\" inside a field) is left out. A club's name stands alone on the name line, with the\n"
    "class CLUB. The book is written under a temporary name and renamed into place only\n"
    "when it is complete; when ROOT is a symbolic link, the books are written into a new tree\n"
    "beside the old one and the link is then pointed at it. The dump is sorted in runs\n"
    "written beside the book, which need free space near the dump's size; memory stays\n"
    "within 128 MB. --quiet prints only problems.\n";

namespace {

// A count of zero adds nothing, so the caller can tell from an empty string that there was no
// reason at all. Counts of 3 and 2 give a list such as "3 without an HD row, 2 too long for a book
// line".
void addReason(std::string& reasons, std::size_t count, const std::string& reason) {
    if (count == 0) return;
    if (!reasons.empty()) reasons += ", ";
    reasons += std::to_string(count) + " " + reason;
}

void printSummary(Reporter& reporter, const std::string& source, const DumpSummary& s,
                  const FindingCap& problems) {
    // The lines below go straight to standard output, so the progress line has to be cleared
    // before the first of them.
    reporter.clearLine();
    std::printf("cbkbuild: read %s: %zu EN, %zu AM and %zu HD rows\n", source.c_str(), s.entityRows,
                s.amateurRows, s.headerRows);
    std::string notActive;
    std::size_t notActiveCount = 0;
    // Builds the detail and the total together: counts of 5 for C and 2 for E become "7 not active
    // (status C 5, E 2)". With no such licence the total is 0 and addReason drops the text.
    for (const auto& [status, count] : s.notActive) {
        notActive += (notActive.empty() ? "" : ", ") + status + " " + std::to_string(count);
        notActiveCount += count;
    }
    std::string reasons;
    addReason(reasons, notActiveCount, "not active (status " + notActive + ")");
    addReason(reasons, s.withoutHeader, "without an HD row");
    addReason(reasons, s.notUsCallsign, "with a call sign the callbook cannot hold");
    addReason(reasons, s.duplicates, "with a call sign already taken");
    addReason(reasons, s.tooLong, "too long for a book line");
    std::printf("cbkbuild: %s kept; left out: %s\n",
                cbk::counted(s.kept, "licence", "licences").c_str(),
                reasons.empty() ? "none" : reasons.c_str());
    // Rows with a stray "|" have their own line below.
    if (s.malformedRows > s.strayBars)
        std::printf("cbkbuild: %s not in the dump's form, left out\n",
                    cbk::counted(s.malformedRows - s.strayBars, "row", "rows").c_str());
    if (s.overlongLines > 0)
        std::printf("cbkbuild: %s longer than any row of the dump (%zu bytes) left out\n",
                    cbk::counted(s.overlongLines, "line", "lines").c_str(), longestInputLine);
    for (const auto& [file, joined] : s.joined) {
        if (joined.rows > 0)
            std::printf(
                "cbkbuild: %s: %s that ran over more than one line joined (the first at "
                "line %zu)\n",
                file.c_str(), cbk::counted(joined.rows, "row", "rows").c_str(), joined.firstLine);
    }
    if (s.strayBars > 0)
        std::printf(
            "cbkbuild: %s with more fields than the layout left out (a \"|\" inside a "
            "field)\n",
            cbk::counted(s.strayBars, "row", "rows").c_str());
    if (s.contactOnly > 0)
        std::printf("cbkbuild: %s kept from a licensee-contact row (no licensee row)\n",
                    cbk::counted(s.contactOnly, "licence", "licences").c_str());
    if (s.controlCharacterFields > 0)
        std::printf("cbkbuild: %s\n", controlCharactersCount(s.controlCharacterFields).c_str());
    if (s.withoutAmateur > 0)
        std::printf("cbkbuild: %s kept without operator class (no AM row)\n",
                    cbk::counted(s.withoutAmateur, "licence", "licences").c_str());
    if (s.activeWithoutEntity > 0)
        std::printf(
            "cbkbuild: %s without an EN row, left out\n",
            cbk::counted(s.activeWithoutEntity, "active licence", "active licences").c_str());
    // Collects why previous call signs got no alias. When it stays empty, the words "; none for "
    // are dropped as well.
    std::string none;
    addReason(none, s.previousHeld, "held by an active licence now");
    addReason(none, s.previousNotUs, "not a call sign the callbook can hold");
    std::printf("cbkbuild: %s made for previous call signs%s%s\n",
                cbk::counted(s.aliases, "alias", "aliases").c_str(),
                none.empty() ? "" : "; none for ", none.c_str());
    if (s.previousClaimedTwice > 0)
        std::printf("cbkbuild: %s by more than one licence lead to the latest grant\n",
                    cbk::counted(s.previousClaimedTwice, "previous call sign named",
                                 "previous call signs named")
                        .c_str());
    // On standard error, which --quiet keeps: the cron mail says there are more.
    problems.printNotTold();
}

}  // namespace

namespace {

// The licence dump, a folder or its zip: its rows joined into licences and the book's lines
// written as they come out of the reading, already in the book's order.
class UsDumpFeed final : public BuildFeed {
  public:
    // Keeps a reference, so the options must outlive the feed.
    explicit UsDumpFeed(const BuildOptions& options) : options_(options) {}

    bool open() override;
    bool feed(const RootUpdate& tree, Reporter& reporter) override;

  private:
    const BuildOptions& options_;
    // Filled by open() and used by feed() without a test, so feed() may run only after open() has
    // returned true.
    std::optional<DumpFiles> files_;
};

bool UsDumpFeed::open() {
    const std::filesystem::path& sourcePath = options_.source;
    std::error_code error;
    if (!std::filesystem::exists(sourcePath, error)) {
        reportError("no such file or folder: " + sourcePath.string());
        return false;
    }
    // Both ways give the same DumpFiles, so feed() need not know whether the rows come from a zip
    // or a folder.
    files_ = looksLikeZip(sourcePath) ? openDumpZip(sourcePath) : openDumpFolder(sourcePath);
    return files_.has_value();
}

bool UsDumpFeed::feed(const RootUpdate& update, Reporter& reporter) {
    const std::filesystem::path& sourcePath = options_.source;
    DumpFiles* files = &*files_;
    // The book's folder inside the tree being built. It is made before the reading because the
    // sorts put their runs there, on the same file system as the book, so one check of free space
    // serves both.
    const auto folder =
        makeFolders(update.folder(), bookPathUnder({}, cbk::CallbookKind::US).parent_path());
    if (!folder) return false;
    // The sizes of all three files count, since the rows of each go through the sorting.
    const std::uint64_t inputBytes =
        files->entities.file->size() + files->amateurs.file->size() + files->headers.file->size();
    // The runs of the rows, then of the licences, hold about the input's size at most.
    if (!enoughFreeSpace(*folder, inputBytes, "sorting the dump and writing the book"))
        return false;

    // Opened when its first line comes, after the reading and sorting.
    BookFile book(update.folder(), cbk::CallbookKind::US, reporter);
    bool opened = false;
    BookReport report;
    // A line refused or a book that could not be opened or written is told where it is met;
    // the reading's failure then only ends the build.
    bool told = false;
    // Of each file's problems of a kind, the first by line are told, the rest only counted.
    FindingCap problems(reporter, "problems", shown::dumpProblemsPerFile, "problem");
    UlsReading reading;
    reading.problemsShownPerFile = problems.shown();
    reading.spillFolder = folder->path();
    // The descriptor makes the runs go into the very folder opened above; the path beside it then
    // only names that folder.
    reading.spillFolderDescriptor = folder->descriptor();
    reading.progress = reporter.reading();
    reading.phase = [&reporter](std::string_view phase) { reporter.phase(phase); };
    // Called for each line while readUlsDump runs, so the locals it captures by reference must
    // stay alive until that call returns. The order inside matters: a line is checked before the
    // book is opened, and the book is opened before the first put.
    reading.sink = [&](std::string_view line) {
        // Raised before the check, while linesWritten waits until the line has passed and the book
        // is open. As a refusal ends the build, the two agree in a report that reaches the
        // summary.
        ++report.linesGiven;
        if (auto problem = lineProblem(cbk::CallbookKind::US, line)) {
            reporter.error("book line '" + std::string(line) + "': " + *problem);
            told = true;
            // Returning false makes the reading end with a failure of its own. `told` keeps that
            // second, more general message from being printed.
            return false;
        }
        if (!opened) {
            // Set before the attempt, so the book is opened once at most.
            opened = true;
            if (!book.open()) {
                told = true;
                return false;
            }
        }
        ++report.linesWritten;
        if (!book.put(line)) {
            told = true;
            return false;
        }
        reporter.kept(1);
        return true;
    };
    // The problems come back with the result and are told once the reading is over. That happens
    // before the failure is looked at, so a build that fails still shows the rows it complained
    // about.
    const DumpResult result = readUlsDump(*files, reading, options_.charset);
    for (const DumpProblem& problem : result.problems)
        reporter.lineError(problem.file, problem.line, problem.message);
    // The reader held back what went over the limit, so its number is handed to the cap, which
    // mentions it at the end of the summary.
    problems.countNotTold(result.summary.problemsNotShown);
    if (result.failure.failed()) {
        // A sort that fails has not been reported by the sink, so its reason is given here.
        if (!told) reporter.error(result.failure.why() + "; nothing written");
        return false;
    }
    // Tested before the commit: without a kept licence no line has opened the book, and a callbook
    // already in place must not give way to an empty one.
    if (result.summary.kept == 0) {
        reporter.error("no active licence in " + sourcePath.string() + "; nothing written");
        return false;
    }
    // From here on the book is in place; a failed commit returns before a summary could claim
    // otherwise.
    if (!book.commit(report)) return false;
    printSummary(reporter, sourcePath.string(), result.summary, problems);
    reporter.bookSummary(update.tree(), cbk::CallbookKind::US, report);
    return true;
}

}  // namespace

int runUsFromDump(Arguments arguments) {
    BuildOptions options;
    // Both bad outcomes end with status 2, but only a usage error prints the whole help.
    switch (readBuildOptions(arguments, "--uls", options)) {
        case OptionsRead::ready:
            break;
        case OptionsRead::usage:
            std::fputs(usDumpHelp, stderr);
            return 2;
        case OptionsRead::refused:
            return 2;
    }
    // The feed and the run both refer to `options`, which lives in this function until runBuild
    // has returned.
    UsDumpFeed feed(options);
    return runBuild(options, feed);
}

}  // namespace cbkbuild
