/*
 * Puts fuzzer-made records through cbkbuild's book command on the real disk, then tests the result
 * twice: the written lines against the writer's own rules, and the whole book by asking the server
 * for callsigns from it. fuzzRecordFile drives these steps in order, and a record file the tool
 * refuses ends the run early. The tool works in a folder of this process, while the server reads
 * the same bytes from a platform held in memory. Folder and platform both outlive one input, so
 * the root is deleted and the platform laid out anew before they are used again.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "callbook/book_order.h"
#include "cbkbuild/book_lines.h"
#include "cbkbuild/cbkbuild_commands.h"
#include "common/ascii.h"
#include "fuzz/bodies/fuzz_check.h"
#include "fuzz/bodies/fuzz_targets.h"
#include "fuzz/bodies/input_parts.h"
#include "fuzz/bodies/standard_installation.h"
#include "support/memory_platform.h"

namespace cbk::fuzz {

namespace {

namespace fs = std::filesystem;

// At most this many lines of a written book are asked for, spread over the book.
constexpr std::size_t askedLines = 12;

// The part must equal a book's word exactly; otherwise its first byte modulo the number of books
// picks one, so "uk\n" is chosen by its "u" (117) and not by the word. An empty part counts as
// byte 0 and gives the first book. The cast to unsigned char keeps bytes above 127 from becoming
// huge indexes.
const BookName& chosenBook(std::string_view part) {
    for (const BookName& choice : bookNames) {
        if (part == choice.word) return choice;
    }
    const auto byte = part.empty() ? 0u : unsigned(static_cast<unsigned char>(part[0]));
    return bookNames[byte % std::size(bookNames)];
}

// A folder of this process (its path without "."), removed at the end.
const fs::path& workFolder() {
    static const fs::path folder = [] {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/cbkfuzzbooksXXXXXX";
        const char* made = ::mkdtemp(name);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(workFolder(), ignored);
        });
        return fs::path(made ? made : "/tmp");
    }();
    return folder;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The tool's summary and its lines about refused records go nowhere while it runs.
class QuietStreams {
  public:
    QuietStreams() {
        // Text still buffered from before has to reach the real streams; without the flush it
        // would come out after the switch and be lost.
        std::fflush(stdout);
        std::fflush(stderr);
        const int nowhere = ::open("/dev/null", O_WRONLY);
        for (int stream = 1; stream <= 2; ++stream) {
            saved_[stream - 1] = ::dup(stream);
            ::dup2(nowhere, stream);
        }
        ::close(nowhere);
    }
    ~QuietStreams() {
        // The same in reverse: what the tool left in the buffers must go to /dev/null before the
        // saved descriptors are put back.
        std::fflush(stdout);
        std::fflush(stderr);
        for (int stream = 1; stream <= 2; ++stream) {
            if (saved_[stream - 1] < 0) {
                ::close(stream);
                continue;
            }
            ::dup2(saved_[stream - 1], stream);
            ::close(saved_[stream - 1]);
        }
    }
    // A copy would restore and close the same saved descriptors a second time.
    QuietStreams(const QuietStreams&) = delete;
    QuietStreams& operator=(const QuietStreams&) = delete;

  private:
    int saved_[2] = {-1, -1};
};

int runBookCommand(const BookName& book, const fs::path& records, const fs::path& root) {
    // The words are views, so both strings need names that live until the command has returned.
    const std::string recordsPath = records.string();
    const std::string rootPath = root.string();
    std::vector<std::string_view> words = {"--records", recordsPath, "--root", rootPath};
    if (book.kind != CallbookKind::US) {
        words.push_back("--book");
        words.push_back(book.word);
    }
    // The return expression is evaluated before this object is destroyed, so the whole command
    // runs with its output silenced.
    const QuietStreams quiet;
    return book.kind == CallbookKind::US ? cbkbuild::runUsCommand(words)
                                         : cbkbuild::runDxCommand(words);
}

// A callsign the server takes from a request line: 4 to 6 letters and digits, 1 or 2 digits.
bool isAskable(std::string_view callsign) {
    // "K1ABC" passes with five characters and one digit; "W9A" is too short and "G4ABCDE" too
    // long.
    const auto digits = std::count_if(callsign.begin(), callsign.end(), isAsciiDigit);
    return callsign.size() >= 4 && callsign.size() <= 6 && (digits == 1 || digits == 2) &&
           std::all_of(callsign.begin(), callsign.end(), isAsciiAlnum);
}

std::vector<std::string> linesOf(const std::string& book) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // The loop stops when `at` reaches the end, so "a\nb\n" gives two lines and no empty third.
    // The lines are stored without their LF, which the length check in checkWrittenBook adds back.
    while (at < book.size()) {
        const std::size_t end = book.find('\n', at);
        check(end != std::string::npos, "a written book line without its LF");
        lines.push_back(book.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// What the written book must be: lines the server can read, in its order, one a key.
void checkWrittenBook(CallbookKind kind, const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        check(lines[i].size() + 1 <= cbkbuild::longestBookLine,
              "a written line longer than 255 with its LF: " + lines[i]);
        check(!cbkbuild::lineProblem(kind, lines[i]), "a written line the writer refuses");
        if (i > 0) {
            const std::string_view key =
                std::string_view(lines[i - 1]).substr(0, lines[i - 1].find(','));
            // Strictly below zero, so two neighbours with the same key fail as well as two in the
            // wrong order. Comparing neighbours is enough to order the whole book.
            check(compareKey(kind, key, lines[i]) < 0,
                  "written lines out of the server's order: " + lines[i - 1] + " / " + lines[i]);
        }
    }
}

// The server, on the standard installation with the written book, asked for each askable
// line's callsign in a message of its own, answers it from that line.
void checkServerFindsLines(CallbookKind kind, const std::string& book, const std::string& index,
                           const std::vector<std::string>& lines) {
    // A callsign to ask for, and the text that its reply has to contain.
    struct Asked {
        std::string callsign;
        std::string mustHold;
    };
    std::vector<Asked> asked;
    const std::size_t step = std::max<std::size_t>(1, lines.size() / askedLines);
    for (std::size_t i = 0; i < lines.size() && asked.size() < askedLines; i += step) {
        const std::string_view key = std::string_view(lines[i]).substr(0, lines[i].find(','));
        std::string callsign;
        for (const char c : key) {
            if (c != ' ') callsign += c;
        }
        if (!isAskable(callsign)) continue;
        // One comma means two fields, which is an alias line: its reply shows the standard texts'
        // alias wording instead of a record.
        const bool alias = std::count(lines[i].begin(), lines[i].end(), ',') == 1;
        std::string shown = callsign;
        // A US callsign is expected padded to six characters, so K1ABC must stand at the start of
        // a line with four spaces after it, and W1AW with five.
        if (kind == CallbookKind::US) shown.resize(6, ' ');
        asked.push_back({callsign, alias ? "now look under:" : "\r\n" + shown + "   "});
    }
    if (asked.empty()) return;

    static testing::MemoryPlatform memory;
    layOutStandard(memory);
    const std::string bookPath(kind == CallbookKind::US      ? paths::usBook
                               : kind == CallbookKind::UK    ? paths::ukBook
                               : kind == CallbookKind::ITALY ? paths::italyBook
                                                             : paths::canadaBook);
    memory.put(bookPath, book);
    // The index was made for this very book; the standard one would describe other lines.
    if (kind == CallbookKind::US) memory.put(paths::usIndex, index);
    std::string request;
    // Giving each callsign its own message makes the replies come one by one, so that they can be
    // matched to `asked` by position.
    for (const Asked& a : asked)
        request += "SP CBKSRV < K1ABC\n" + a.callsign + "\n/EX\n";
    memory.put(paths::request, request);
    // The standard earlier reply is taken away; checkFiles accepts an import file that the run
    // itself creates.
    memory.remove(paths::importFile);
    runAndCheck(memory);

    // The import file's writes: the lock file beside it takes one for each too.
    std::vector<testing::MemoryPlatform::Write> replies;
    for (const testing::MemoryPlatform::Write& write : memory.writes()) {
        if (write.path.ends_with(paths::importFile)) replies.push_back(write);
    }
    // This must come before the loop below, which indexes `replies` by the positions of `asked`.
    check(replies.size() == asked.size(), "not every message of the round trip was answered");
    for (std::size_t i = 0; i < asked.size(); ++i) {
        check(replies[i].bytes.find(asked[i].mustHold) != std::string::npos,
              "the server does not find " + asked[i].callsign + " in the book cbkbuild wrote:\n" +
                  replies[i].bytes);
    }
}

}  // namespace

int fuzzRecordFile(const std::uint8_t* data, std::size_t size) {
    const auto parts = inputParts(data, size, 2);
    const BookName& book = chosenBook(parts[0]);
    const fs::path records = workFolder() / "records";
    const fs::path root = workFolder() / "root";
    std::error_code ignored;
    // A book left by an earlier input must not be read as the result of this one.
    fs::remove_all(root, ignored);
    {
        // The inner block closes the stream, and so flushes it, before the tool opens the file.
        std::ofstream out(records, std::ios::binary | std::ios::trunc);
        out.write(parts[1].data(), std::streamsize(parts[1].size()));
    }
    // Refusing the records is a valid outcome for arbitrary bytes, so there is no book to judge.
    if (runBookCommand(book, records, root) != 0) return 0;

    const std::string bytes = fileBytes(cbkbuild::bookPathUnder(root, book.kind));
    const std::string index =
        book.kind == CallbookKind::US ? fileBytes(cbkbuild::usIndexPathUnder(root)) : std::string();
    const std::vector<std::string> lines = linesOf(bytes);
    checkWrittenBook(book.kind, lines);
    checkServerFindsLines(book.kind, bytes, index, lines);
    return 0;
}

}  // namespace cbk::fuzz
