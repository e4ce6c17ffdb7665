/*
 * Builds a throwaway folder holding the files the server reads, runs the server there as a child
 * process and returns its exit status and output. The Installation constructor lays out a standard
 * set from the byte builders here, and a test may overwrite parts of it afterwards. A run then
 * goes from run() through layOutRequest() and runWith() to runProgram(), which forks, redirects
 * the streams to files and reads them back once the child has ended. The builders touch no files,
 * so tests can also use them for expected or altered bytes.
 */
#include "support/installation.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "settings/user_record.h"
#include "whitepages/wp_files.h"

namespace cbk::testing {

// Output goes to files rather than pipes, so the child can't block on a full pipe while the parent
// waits for it. Everything the child needs as strings, the argument array included, is built
// before the fork.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& directory, const std::string& searchPath,
                     const std::optional<OtherUser>& user) {
    TempFolder outputs;
    const std::string outPath = (outputs / "out").string();
    const std::string errPath = (outputs / "err").string();
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execve finds the end of the list by this null pointer; the other entries point into
    // `arguments`, which outlives the call.
    argv.push_back(nullptr);
    const std::string pathVariable = "PATH=" + searchPath;

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard input is empty, so a program that reads it gets end of file at once instead of
        // waiting for a terminal.
        const int in = ::open("/dev/null", O_RDONLY);
        // The child must leave with _exit, which runs none of the exit handlers copied from the
        // test process. The codes tell the failures apart: 126 for files or folder, 125 for the
        // user change, 127 when execve returns.
        if (out < 0 || err < 0 || in < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Comes after the outputs are open and the folder is entered, because the other user may
        // lack the rights for either.
        if (user && !becomeUser(*user)) ::_exit(125);
        // The sanitizers' settings reach the server too, so that a report in it is seen.
        std::vector<char*> environment{const_cast<char*>(pathVariable.c_str())};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = ::getenv(name)) {
                // execve needs the text to outlive this loop pass, hence static storage. The
                // environment already holds PATH, so its size less one is the next free slot: 0
                // for the first variable found, 2 at most.
                static std::string kept[3];
                std::string& entry = kept[environment.size() - 1];
                entry = std::string(name) + "=" + value;
                environment.push_back(entry.data());
            }
        }
        environment.push_back(nullptr);
        ::execve(program.c_str(), argv.data(), environment.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child's status has been
    // collected.
    while (::waitpid(child, &status, 0) < 0) {
    }
    RunResult result;
    // A child killed by a signal is reported as a shell does it: signal 11 gives 139.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.console = readFile(outPath);
    result.diagnostics = readFile(errPath);
    return result;
}

// Each record starts as zero bytes and only the named fields are filled, so a short text stays
// zero-padded. Longer ones are cut, the callsign to 7 bytes and the first name to 13; "K1ABC"
// fills five bytes and leaves two zeros.
std::string userFileBytes(const std::vector<UserEntry>& users) {
    std::string bytes;
    for (const UserEntry& user : users) {
        std::string record(user_record::size, '\0');
        std::memcpy(&record[user_record::callsignOffset], user.callsign.data(),
                    std::min<std::size_t>(user.callsign.size(), 7));
        record[user_record::languageOffset] = char(user.language);
        std::memcpy(&record[user_record::firstNameOffset], user.firstName.data(),
                    std::min<std::size_t>(user.firstName.size(), 13));
        bytes += record;
    }
    return bytes;
}

// The position of a text is its number, so adding or dropping a line here shifts all that follow.
// A line starting with "#" separates the blocks.
std::string standardTexts(std::string_view language) {
    const std::string tag(language);
    std::string text = "# texts " + tag +
                       "\n"
                       "January\nFebruary\nMarch\nApril\nMay\nJune\nJuly\n"
                       "August\nSeptember\nOctober\nNovember\nDecember\n"
                       "Born:\nLicensed:\nExpires:\nPrevious call:\nPrevious class:\n"
                       "Home BBS:\n" +
                       tag + " Callbook answer for $I\n";
    // Blocks 2 to 10 follow the nineteen single-line texts (block 1); 5 and 6 are asked for.
    const char* blocks[] = {
        "spare two\n",       "spare three\n", "spare four\n",  "is not in the callbook.\n",
        "now look under:\n", "spare seven\n", "spare eight\n", "spare nine\n",
        "spare ten\n"};
    // The array starts at block 2, so index 3 is block 5, "is not in the callbook.", and index 4
    // is block 6.
    for (const char* block : blocks)
        text += std::string("#\n") + block;
    text += "# block 11: the introduction\n" + tag +
            " Hello $I ($U) from $O.\n"
            "Callbook data follow.\n";
    return text;
}

Installation::Installation() {
    std::filesystem::create_symlink(CBKSRV_BINARY, folder_ / "cbksrv");
    write("CBKSRV.CFG", standardSettings());
    write("bbs/system/server.cfg", standardHostConfig());
    writeUsers({{"K1ABC", 0, "John"}, {"DL1XYZ", 1, "Hans"}});
    write("texts/english.txt", standardTexts("EN"));
    write("texts/german.txt", standardTexts("DE"));
    write("help.txt", "Send callsigns in the title.\n");
    // Nothing is written to these two folders here, so they are made explicitly; the import file
    // itself does not exist until something creates it.
    std::filesystem::create_directories(folder_ / "bbs/mail");
    std::filesystem::create_directories(folder_ / "cd");
}

std::string Installation::standardSettings(std::string_view maxLookups) const {
    return "; cbksrv settings\n" + hostConfigFile() + "\n" + cdRoot() + "\n" + helpFile() + "\n" +
           std::string(maxLookups) + "\n" + path("texts/english.txt") + "\n" +
           path("texts/german.txt") + "\n";
}

// Line order carries the meaning: a comment, the callsign, twelve lines from the table, then the
// import file as the fifteenth line.
std::string Installation::standardHostConfig() const {
    std::string text = "# host configuration\nn0bbs-1 ; the BBS\n";
    const char* filler[] = {"line 1", "line 2", "HostC",  "",      "line 5",  "line 6",
                            "line 7", "line 8", "line 9", "HostV", "line 11", "line 12"};
    for (std::size_t i = 0; i < std::size(filler); ++i) {
        // The fourth table entry only holds the place of the system folder, whose path is known at
        // run time.
        text += (i == 3 ? systemDir() : std::string(filler[i])) + "\n";
    }
    text += importFile() + "\n";
    return text;
}

void Installation::writeEmptyBooks() {
    write("cd/CALLBK/CALLBKC.DAT", "");
    // The index still has one key, although the data file it belongs to is empty.
    write("cd/CALLBK/callbkc.idx", usIndexBytes(1000, {"K 1AAA"}));
    write("cd/DXBOOKS/UK.CBK", "");
    write("cd/DXBOOKS/ITALY.CBK", "");
    write("cd/DXBOOKS/CANADA.CBK", "");
}

// A station's place in the list is its record number, and the index refers to it by that number,
// so only the index is sorted. Callsign and home BBS are copied uncut and must fit their fields.
WhitePagesBytes whitePagesBytes(const std::vector<Station>& stations) {
    WhitePagesBytes bytes;
    std::vector<std::pair<std::string, std::int32_t>> entries;
    for (std::size_t n = 0; n < stations.size(); ++n) {
        std::string record(wpRecordSize, '\0');
        std::memcpy(&record[wpCallsignOffset], stations[n].callsign.data(),
                    stations[n].callsign.size());
        std::memcpy(&record[wpHomeBbsOffset], stations[n].homeBbs.data(),
                    stations[n].homeBbs.size());
        bytes.records += record;
        std::string key = stations[n].callsign.substr(0, wpKeySize);
        // Padding before the sort makes the order that of the stored keys; equal keys are ordered
        // by record number.
        key.resize(wpKeySize, '\0');
        entries.emplace_back(key, std::int32_t(n));
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& [key, number] : entries) {
        std::string entry(wpIndexEntrySize, '\0');
        key.copy(entry.data(), wpKeySize);
        // The number is stored lowest byte first: record 258 becomes 02 01, followed by zeros.
        for (std::size_t byte = 0; byte < wpIndexEntrySize - wpRecordNumberOffset; ++byte)
            entry[wpRecordNumberOffset + byte] = char((number >> (8 * byte)) & 0xff);
        bytes.index += entry;
    }
    return bytes;
}

std::string usIndexBytes(int blockSize, const std::vector<std::string>& keys) {
    // Numbers are left-aligned text padded with spaces to 8 characters, so 1000 is stored as
    // "1000" and four spaces.
    auto field = [](long value) {
        std::string text = std::to_string(value);
        text.resize(8, ' ');
        return text;
    };
    std::string bytes(16, ' ');
    // Sixteen spaces and four 8-character fields make the 48 bytes of the header. With two keys
    // the whole index is 64 bytes long.
    bytes += field(blockSize) + field(long(keys.size())) + field(8) + std::string(8, ' ');
    for (const std::string& key : keys) {
        std::string entry = key;
        entry.resize(8, ' ');
        bytes += entry;
    }
    return bytes;
}

// The request is restored first, so one installation can be run repeatedly. runWith() skips that
// step, and its caller must supply the program name as the first argument.
RunResult Installation::run() const {
    layOutRequest();
    return runWith({path("cbksrv"), requestFile()});
}

// Does nothing when writeRequest() was never called, and leaves an existing file alone even if its
// content has changed since.
void Installation::layOutRequest() const {
    if (request_ && !std::filesystem::exists(requestFile()))
        folder_.write("request.txt", *request_);
}

RunResult Installation::runWith(const std::vector<std::string>& arguments) const {
    return runProgram(path("cbksrv"), arguments, folder_.path().string());
}

std::string keptRequestLine(std::string_view requestPath, int answered) {
    return "cbksrv: kept the request file " + std::string(requestPath) + ": " +
           std::to_string(answered) + " of its messages answered\n";
}

// Adds a carriage return before every newline without looking at what precedes it, so text that
// already has "\r\n" ends up with "\r\r\n".
std::string crlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace cbk::testing
