#include "cbkbuild/uls_command.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "cbkbuild/book_writer.h"
#include "cbkbuild/root_update.h"
#include "cbkbuild/tool_support.h"
#include "cbkbuild/uls_reader.h"
#include "cbkbuild/zip_input.h"

namespace cbkbuild {

const char* const usDumpHelp =
    "Usage: cbkbuild us --uls DIR|FILE.zip --root ROOT [--charset NAME] [--keep N]\n"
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
    "beside the old one and the link is then pointed at it.\n";

namespace {

// One line on a terminal that follows the reading, rewritten in place.
class ProgressLine {
  public:
    ProgressLine() : shown_(::isatty(STDERR_FILENO) == 1) {}

    DumpProgress function() {
        if (!shown_) return {};
        return [this](std::string_view file, std::uint64_t done, std::uint64_t total) {
            const int percent = total == 0 ? -1 : int(done * 100 / total);
            if (file == file_ && percent == percent_) return;
            file_ = std::string(file);
            percent_ = percent;
            if (percent < 0) {
                std::fprintf(stderr, "\rcbkbuild: reading %s: %llu MB   ", file_.c_str(),
                             static_cast<unsigned long long>(done >> 20));
            } else {
                std::fprintf(stderr, "\rcbkbuild: reading %s: %d%%   ", file_.c_str(), percent);
            }
            std::fflush(stderr);
            written_ = true;
        };
    }

    void finish() {
        if (written_) std::fputs("\r\033[K", stderr);
    }

  private:
    bool shown_;
    bool written_ = false;
    std::string file_;
    int percent_ = -2;
};

std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void addReason(std::string& reasons, std::size_t count, const std::string& reason) {
    if (count == 0) return;
    if (!reasons.empty()) reasons += ", ";
    reasons += std::to_string(count) + " " + reason;
}

void printSummary(const std::string& source, const DumpSummary& s) {
    std::printf("cbkbuild: read %s: %zu EN, %zu AM and %zu HD rows\n", source.c_str(), s.entityRows,
                s.amateurRows, s.headerRows);
    std::string notActive;
    std::size_t notActiveCount = 0;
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
    std::printf("cbkbuild: %s kept; left out: %s\n", counted(s.kept, "licence", "licences").c_str(),
                reasons.empty() ? "none" : reasons.c_str());
    if (s.malformedRows > 0)
        std::printf("cbkbuild: %s not in the dump's form, left out\n",
                    counted(s.malformedRows, "row", "rows").c_str());
    for (const auto& [file, joined] : s.joined) {
        if (joined.rows > 0)
            std::printf(
                "cbkbuild: %s: %s that ran over more than one line joined (the first at "
                "line %zu)\n",
                file.c_str(), counted(joined.rows, "row", "rows").c_str(), joined.firstLine);
    }
    if (s.strayBars > 0)
        std::printf(
            "cbkbuild: %s with more fields than the layout left out (a \"|\" inside a "
            "field)\n",
            counted(s.strayBars, "row", "rows").c_str());
    if (s.contactOnly > 0)
        std::printf("cbkbuild: %s kept from a licensee-contact row (no licensee row)\n",
                    counted(s.contactOnly, "licence", "licences").c_str());
    if (s.controlCharacterFields > 0)
        std::printf("cbkbuild: %s\n", controlCharactersCount(s.controlCharacterFields).c_str());
    if (s.withoutAmateur > 0)
        std::printf("cbkbuild: %s kept without operator class (no AM row)\n",
                    counted(s.withoutAmateur, "licence", "licences").c_str());
    if (s.activeWithoutEntity > 0)
        std::printf("cbkbuild: %s without an EN row, left out\n",
                    counted(s.activeWithoutEntity, "active licence", "active licences").c_str());
    std::string none;
    addReason(none, s.previousHeld, "held by an active licence now");
    addReason(none, s.previousNotUs, "not a call sign the callbook can hold");
    std::printf("cbkbuild: %s made for previous call signs%s%s\n",
                counted(s.aliases, "alias", "aliases").c_str(), none.empty() ? "" : "; none for ",
                none.c_str());
    if (s.previousClaimedTwice > 0)
        std::printf(
            "cbkbuild: %s by more than one licence lead to the latest grant\n",
            counted(s.previousClaimedTwice, "previous call sign named", "previous call signs named")
                .c_str());
    if (s.problemsNotShown > 0)
        std::printf("cbkbuild: %s more not shown\n",
                    counted(s.problemsNotShown, "problem", "problems").c_str());
}

}  // namespace

int runUsFromDump(Arguments arguments) {
    const auto source = optionValue(arguments, "--uls");
    const auto root = optionValue(arguments, "--root");
    if (!source || !root || !positionalWords(arguments).empty()) {
        std::fputs(usDumpHelp, stderr);
        return 2;
    }
    const auto charset = charsetOption(arguments);
    const auto keptTrees = keptTreesOption(arguments);
    if (!charset || !keptTrees) return 2;
    const std::filesystem::path sourcePath(*source);
    std::error_code error;
    if (!std::filesystem::exists(sourcePath, error)) {
        reportError("no such file or folder: " + sourcePath.string());
        return 1;
    }
    auto files = looksLikeZip(sourcePath) ? openDumpZip(sourcePath) : openDumpFolder(sourcePath);
    if (!files) return 1;

    ProgressLine progress;
    const DumpResult result = readUlsDump(*files, progress.function(), *charset);
    progress.finish();
    for (const DumpProblem& problem : result.problems)
        reportLineError(problem.file, problem.line, problem.message);
    if (!result.failure.empty()) {
        reportError(result.failure + "; nothing written");
        return 1;
    }
    if (result.summary.kept == 0) {
        reportError("no active licence in " + sourcePath.string() + "; nothing written");
        return 1;
    }
    printSummary(sourcePath.string(), result.summary);
    RootUpdate update{std::filesystem::path(*root), *keptTrees};
    if (!update.ready() || !writeUsBook(update.tree(), result.lines) || !update.commit()) return 1;
    return 0;
}

}  // namespace cbkbuild
