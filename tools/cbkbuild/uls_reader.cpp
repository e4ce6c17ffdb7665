/*
 * Opens the dump's three record files from a folder or a zip and runs them through the stages that
 * make the book's lines. Each file's rows go into a sort by system identifier, the join turns them
 * into licences sorted by call sign, the first licence of each call sign goes on to a sort in book
 * order, and the result is written to the sink. A stage starts only if the one before succeeded.
 * Counts gather in the result's summary, and problems in one log that is emptied at the end.
 */
#include "cbkbuild/uls_reader.h"

#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "cbkbuild/tool_support.h"
#include "cbkbuild/uls_callsigns.h"
#include "cbkbuild/uls_join.h"
#include "cbkbuild/uls_rows.h"
#include "cbkbuild/zip_input.h"

namespace cbkbuild {

namespace {

// A dump this large is read by three threads and joined by more; a smaller one (in tests and
// fuzzing) by one, which starts faster.
constexpr std::uint64_t threadedFrom = std::uint64_t(1) << 20;

// Adds only what the reading of rows counts. The join and the later stages get the result's
// summary directly.
void addSummary(DumpSummary& into, const DumpSummary& s) {
    into.entityRows += s.entityRows;
    into.amateurRows += s.amateurRows;
    into.headerRows += s.headerRows;
    into.malformedRows += s.malformedRows;
    into.strayBars += s.strayBars;
    into.overlongLines += s.overlongLines;
    for (const auto& [file, joined] : s.joined)
        into.joined[file] = joined;
}

bool openFolderFile(const std::filesystem::path& folder, std::string_view name,
                    SourceInput& input) {
    std::error_code error;
    std::filesystem::path found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (upperCased(entry.path().filename().string()) == upperCased(name)) {
            found = entry.path();
            break;
        }
    }
    // Tested before `found`, so that a folder that cannot be read is not reported as one lacking
    // the file.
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

// Stops at the first file that fails, so one missing file is reported, not three.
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
    // The indexes follow the order of the names given to `openZipInputs`: EN, AM, HD.
    files.entities = std::move((*inputs)[0]);
    files.amateurs = std::move((*inputs)[1]);
    files.headers = std::move((*inputs)[2]);
    return files;
}

DumpResult readUlsDump(DumpFiles& files, const UlsReading& reading, Charset charset) {
    DumpResult result;
    ProblemLog problems(result.summary.problemsNotShown, reading.problemsShownPerFile);
    const DumpStages stages{files, charset, problems};
    // The reading threads report to one progress line.
    std::mutex progressMutex;
    ReadingProgress progress;
    // Without a callback `progress` stays empty. The wrapper refers to locals of this function,
    // which outlive the reading threads because these are joined below.
    if (reading.progress) {
        progress = [&](std::string_view file, std::uint64_t done, std::uint64_t total) {
            const std::lock_guard<std::mutex> lock(progressMutex);
            reading.progress(file, done, total);
        };
    }
    const auto phase = [&](std::string_view name) {
        if (reading.phase) reading.phase(name);
    };
    const auto sort = [&](std::size_t keyLength, std::size_t runBytes) {
        return SpilledSort(reading.spillFolder, keyLength, runBytes, reading.spillFolderDescriptor);
    };
    {
        // Each file's rows by system identifier: the three sorts share the memory of one.
        SpilledSort headers = sort(rowKeyLength, reading.runBytes / 3);
        SpilledSort amateurs = sort(rowKeyLength, reading.runBytes / 3);
        SpilledSort entities = sort(rowKeyLength, reading.runBytes / 3);
        // One reading for each file, so that the threads share neither counts nor failures.
        FileReading headerReading(charset);
        FileReading amateurReading(charset);
        FileReading entityReading(charset);
        bool headersRead = false;
        bool amateursRead = false;
        bool entitiesRead = false;
        const std::uint64_t size =
            files.headers.file->size() + files.amateurs.file->size() + files.entities.file->size();
        // The three sizes are added: files of 600,000, 300,000 and 200,000 bytes make 1,100,000,
        // above the limit of 1,048,576, and are read by threads.
        const bool threaded = size >= threadedFrom;
        // The rows: the three files are read at once, each by its own thread.
        if (threaded) {
            std::thread headerThread(
                [&] { headersRead = readHeaderRows(stages, progress, headerReading, headers); });
            std::thread amateurThread([&] {
                amateursRead = readAmateurRows(stages, progress, amateurReading, amateurs);
            });
            // The calling thread reads EN itself, so three files need only two extra threads.
            entitiesRead = readEntityRows(stages, progress, entityReading, entities);
            // Both joins must come before the flags, readings and sorts are used: until then the
            // other threads may still be writing them.
            headerThread.join();
            amateurThread.join();
        } else {
            headersRead = readHeaderRows(stages, progress, headerReading, headers);
            amateursRead = readAmateurRows(stages, progress, amateurReading, amateurs);
            entitiesRead = readEntityRows(stages, progress, entityReading, entities);
        }
        // Taken also after a failed reading, so the summary covers what was read. The fixed order
        // means that the order in which failures are handed over does not depend on which thread
        // ended first.
        for (FileReading* f : {&headerReading, &entityReading, &amateurReading}) {
            addSummary(result.summary, f->summary);
            result.failure.take(f->failure);
        }
        // The join by identifier into licences by call sign, the first of each call sign with
        // its claim on a previous one in the book's order, then the book's lines and aliases.
        if (headersRead && amateursRead && entitiesRead) {
            phase("sorting");
            // This sort gets the whole of `runBytes`, where the three before it were given a third
            // each.
            SpilledSort licences = sort(licenceKeyLength, reading.runBytes);
            if (joinDump(stages, threaded, headers, amateurs, entities, licences, result.summary,
                         result.failure)) {
                SpilledSort book = sort(bookKeyLength, reading.runBytes);
                if (keepFirstOfEachCallsign(stages, licences, book, result.summary,
                                            result.failure)) {
                    phase("writing");
                    writeBookLines(book, reading.sink, result.summary, result.failure);
                }
            }
        }
    }
    // Taken last, because the join also reports problems through `stages`.
    result.problems = problems.take({files.headers.name, files.entities.name, files.amateurs.name});
    return result;
}

// Runs the other overload with a sink that gathers the lines in memory, and spills into the
// system's temporary folder. No phase callback is set, which the other overload allows for.
DumpResult readUlsDump(DumpFiles& files, const ReadingProgress& progress, Charset charset) {
    std::vector<std::string> lines;
    UlsReading reading;
    reading.spillFolder = std::filesystem::temp_directory_path();
    reading.progress = progress;
    reading.sink = [&lines](std::string_view line) {
        // The sink is given lines without their newline, while `DumpResult::lines` promises one on
        // each.
        lines.push_back(std::string(line) + "\n");
        return true;
    };
    DumpResult result = readUlsDump(files, reading, charset);
    // Only now are the lines complete; the reading itself leaves `result.lines` empty.
    result.lines = std::move(lines);
    return result;
}

}  // namespace cbkbuild
